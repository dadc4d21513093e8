/*
 * Keeps one TCP connection to the push server logged in and reconnects after a close. Control runs
 * from setup() through the address lookup, the TCP connect and registration or login to the
 * logged-in state; a failure on the way ends in close(), which arms the timer that calls setup()
 * again. Requests pass between four containers: tcpBlockedQueue_ and tcpReceiptQueue_ hold what
 * waits to be sent, handedToSocket_ what the socket has taken but not yet reported written,
 * tcpSendingQueue_ what awaits an answer. Closing moves unfinished work that may be kept back to
 * the waiting queues.
 */
#include "pushclient/network/PSHSession.h"

#include <algorithm>
#include <iterator>

#include "platform/foundation/clock/random.h"
#include "platform/foundation/text/format.h"
#include "pushclient/model/PSHMessageCenter.h"
#include "pushclient/model/PSHTagAlias.h"
#include "pushclient/protocol/PSHTcpRequests.h"
#include "pushclient/protocol/PSHTcpResponses.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/PSHNotifications.h"
#include "pushclient/utilities/PSHUserDefaults.h"

namespace {

std::string describe(const PSHRequest& request) {
  return plat::format("command %u version %u flags %u", request.protocolType(), request.version(),
                      request.controlFlag());
}

// Whether `newer` may take the place of the waiting `queued`: a set-tags
// request only when it sets every field the waiting one sets, so that no
// tags or alias the application gave are lost.
bool setsEveryFieldOf(const PSHRequest& newer, const PSHRequest& queued) {
  // Example: the waiting request sets tags and alias and the newer only tags. The alias would be
  // lost, so the answer is false and both stay queued. For other request types the equality test
  // in enqueueRequest() decides alone.
  const auto* replacement = dynamic_cast<const PSHSetTagAlias*>(&newer);
  const auto* waiting = dynamic_cast<const PSHSetTagAlias*>(&queued);
  if (!replacement || !waiting) return true;
  if (waiting->tags() && !replacement->tags()) return false;
  if (waiting->alias() && !replacement->alias()) return false;
  return true;
}

}  // namespace

// Request ids start at a random 16-bit value and getRId() counts up from there, wrapping from
// 65535 to 0.
PSHSession::PSHSession(std::weak_ptr<PSHSessionClient> client, NetworkStatusProvider networkStatus)
    : client_(std::move(client)),
      networkStatus_(std::move(networkStatus)),
      rId_(static_cast<uint16_t>(plat::Random::shared().next() & 0xFFFF)) {}

std::shared_ptr<PSHSession> PSHSession::create(std::weak_ptr<PSHSessionClient> client,
                                               NetworkStatusProvider networkStatus) {
  std::shared_ptr<PSHSessionClient> owner = client.lock();
  std::shared_ptr<PSHSession> session(new PSHSession(client, networkStatus));
  session->addressController_ =
      PSHAddressController::create(owner ? owner->userDefaults() : nullptr,
                                   owner ? owner->serverEndpoints() : PSHServerEndpoints(), std::move(networkStatus));
  // The session must already be held by a shared_ptr here, since the controller keeps only a weak
  // reference to its delegate.
  session->addressController_->setDelegate(session);
  return session;
}

// close() is not used: it would post a notice, re-queue requests and arm a timer on an object that
// is going away.
PSHSession::~PSHSession() {
  // Nobody is told: the owner let go of the session.
  for (const auto& request : tcpSendingQueue_) request->stopAckTimeoutTimer();
  if (tcpConnectionSocket_) tcpConnectionSocket_->close();
  if (udpReportSocket_) udpReportSocket_->close();
}

std::shared_ptr<PSHUserDefaults> PSHSession::store() const {
  std::shared_ptr<PSHSessionClient> client = client_.lock();
  return client ? client->userDefaults() : nullptr;
}

// Set-up and connection.

void PSHSession::setup() {
  threadChecker_.assertOnValidThread("PSHSession::setup");
  if (isSetup_) return;
  // Set before the network check because close() returns at once while it is false. In this order
  // the failure below still gets through close() and arms the timer for another try.
  isSetup_ = true;
  stopDelaySetupTimer();
  if (networkStatus() == 0) {
    PSHClassLogger<"PSHSession">()->logInternal(
        plat::format("set up session failed due to network unreachable,info:%@", PSH_TRACE_TEXT()), PSHLevel::error());
    return close();
  }
  addressController_->updateAddresses();
}

void PSHSession::addressControllerDidUpdated(PSHAddressController& controller) {
  // Without the first test, an address notice after close() would open a connection for a session
  // no longer set up.
  if (!isSetup_ || &controller != addressController_.get()) return;
  connectWithCoreAddress(controller.coreAddress(), controller.reportAddress());
}

void PSHSession::connectWithCoreAddress(const std::optional<PSHAddress>& coreAddress,
                                        const std::optional<PSHAddress>& reportAddress) {
  dropSockets();
  if (coreAddress) {
    tcpConnectionSocket_ = PSHTcpSocket::create(coreAddress->host(), coreAddress->port(), weak_from_this());
  }
  // A missing core address and a socket that cannot start are handled alike: close() schedules
  // another set-up, which begins with a fresh address lookup.
  if (!tcpConnectionSocket_ || !tcpConnectionSocket_->setup()) {
    PSHClassLogger<"PSHSession">()->log("连接服务器失败", PSHLevel::error());
    return close();
  }
  // Nothing is ever sent on the report socket, so an address it cannot use
  // (a host name, no address at all) costs a log line, not the connection.
  udpReportSocket_ = PSHUdpSocket::create(weak_from_this());
  if (!reportAddress || !udpReportSocket_->connectToHost(reportAddress->host(), reportAddress->port())) {
    PSHClassLogger<"PSHSession">()->logInternal(
        plat::format("udp report socket connect failed: %@,info:%@",
                     reportAddress ? reportAddress->description() : std::string("(null)"), PSH_TRACE_TEXT()),
        PSHLevel::error());
  }
}

void PSHSession::dropSockets() {
  // Must run while tcpConnectionSocket_ is still set, because the number of unwritten packets is
  // read from that socket.
  requeueUnwrittenReceipts();
  // A dropped socket's late notices find it is no longer the current one.
  if (std::shared_ptr<PSHTcpSocket> socket = std::move(tcpConnectionSocket_)) socket->close();
  if (std::shared_ptr<PSHUdpSocket> socket = std::move(udpReportSocket_)) socket->close();
}

void PSHSession::connectionDidSetup(PSHTcpSocket& socket) {
  if (!isCurrentSocket(socket)) return;
  isConnected_ = true;
  PSHPostNotification(kPSHNetworkDidSetupNotification);
  doRegisterOrLogin();
}

void PSHSession::connectionDidClose(PSHTcpSocket& socket) {
  if (!isCurrentSocket(socket)) return;
  PSHClassLogger<"PSHSession">()->log("连接被关闭", PSHLevel::error());
  close();
}

void PSHSession::connectionDidReceiveElement(PSHTcpSocket& socket, const std::shared_ptr<PSHReceivedPacket>& element) {
  if (!isCurrentSocket(socket) || !element) return;
  element->handleReceipt(*this);
}

void PSHSession::connectionDidSendData(PSHTcpSocket& socket, const plat::Data& data) {
  if (!isCurrentSocket(socket)) return;
  forgetWrittenRequests();
  PSHClassLogger<"PSHSession">()->logInternal(
      plat::format("tcp data sent: %zu bytes,info:%@", data.size(), PSH_TRACE_TEXT()), PSHLevel::debug());
}

void PSHSession::connectionSendQueueEmpty(PSHTcpSocket& socket) {
  if (!isCurrentSocket(socket)) return;
  // One request at a time: the next goes once this one is written. A
  // request that cannot be built is dropped and the next one tried.
  while (isLogin_ && !tcpBlockedQueue_.empty() && tcpConnectionSocket_ && tcpConnectionSocket_->isConnected()) {
    std::shared_ptr<PSHRequest> request = tcpBlockedQueue_.front();
    // Removed before sending: a refused send runs close(), which inserts re-queued requests at the
    // front of this same deque, and a later pop_front() would take one of those.
    tcpBlockedQueue_.pop_front();
    // Stops after one accepted request and leaves the notices on, so the next one goes when the
    // socket reports its queue empty again.
    if (doSendTcpRequest(request)) return;
  }
  if (tcpConnectionSocket_) tcpConnectionSocket_->setCareAllDataSent(false);
}

// Registration and login.

void PSHSession::doRegisterOrLogin() {
  const std::shared_ptr<PSHUserDefaults> identity = store();
  // Login needs all three parts of the identity: a non-zero uid, a password and a non-empty
  // registration ID. If one is missing the device registers, but only when the client reports an
  // updated device token; otherwise close() leaves it to the delay timer to try again.
  if (identity && identity->uid() != 0 && identity->password() && identity->registrationID() &&
      !identity->registrationID()->empty()) {
    return doLogin();
  }
  const std::shared_ptr<PSHSessionClient> client = client_.lock();
  if (client && client->deviceTokenUpdated()) {
    std::make_shared<PSHRegistrationRequest>(weak_from_this())->send();
    return;
  }
  close();
}

void PSHSession::onRegisterRespond(const PSHRegistrationResponse& response) {
  if (isLogin_) return;
  const std::shared_ptr<PSHUserDefaults> identity = store();
  if (response.statusCode() != 0 || response.uid() == 0 || !response.password() || !response.registrationID() ||
      !identity) {
    PSHClassLogger<"PSHSession">()->logInternal(
        plat::format("register failed with status %u,info:%@", response.statusCode(), PSH_TRACE_TEXT()),
        PSHLevel::error());
    return close();
  }
  PSHPostNotificationWithUserInfo(kPSHNetworkDidRegisterNotification,
                                  plat::Value::dictionary({{"RegistrationID", *response.registrationID()}}));
  identity->setUid(response.uid(), response.password(), response.registrationID());
  const std::string token = identity->currentDeviceToken();
  identity->setUploadedDeviceToken(token.empty() ? std::nullopt : std::optional<std::string>(token));
  doLogin();
}

void PSHSession::doLogin() {
  // One login request for the session's whole life: every login sends it
  // again with its first rid.
  if (!loginRequest_) loginRequest_ = std::make_shared<PSHLoginRequest>(weak_from_this());
  loginRequest_->send();
}

void PSHSession::onLoginRespond(const PSHLoginResponse& response) {
  if (isLogin_) return;
  if (response.statusCode() != 0) {
    PSHClassLogger<"PSHSession">()->logInternal(
        plat::format("login failed with status %u,info:%@", response.statusCode(), PSH_TRACE_TEXT()),
        PSHLevel::error());
    // A refused login discards the stored identity, so the next connection finds uid 0 and does
    // not repeat the same login.
    if (const std::shared_ptr<PSHUserDefaults> identity = store()) identity->setUid(0, std::nullopt, std::nullopt);
    return close();
  }
  // The order matters. The session id comes first because packets built from here on carry it;
  // isLogin_ comes before sendWaitingReceipts(), whose loop runs only when logged in. Receipts
  // thus go ahead of the requests in tcpBlockedQueue_, which start moving with the last line.
  sessionID_ = response.sessionID();
  serverVersion_ = response.serverVersion();
  PSHPostNotification(kPSHNetworkDidLoginNotification);
  isLogin_ = true;
  // The back-off restarts at login and not at connect; a connection that opens but fails to log in
  // keeps moving along the interval table.
  delaySetupTimeIntervalIndex_ = 0;
  startHeartbeatTimer();
  sendWaitingReceipts();
  if (tcpConnectionSocket_) tcpConnectionSocket_->setCareAllDataSent(true);
}

// Sending and acknowledgements.

uint16_t PSHSession::getRId() { return rId_++; }

void PSHSession::sendRequest(const std::shared_ptr<PSHRequest>& request) {
  threadChecker_.assertOnValidThread("PSHSession::sendRequest");
  if (!request) return;
  if (request->isReceipt()) return sendReceipt(request);
  if (!request->loginRequired()) {
    doSendTcpRequest(request);
  } else if (isLogin_) {
    // High priority means handing the packet to the socket without waiting for the queue-empty
    // notice; an ordinary request goes through the queue even when that is empty.
    if (request->hasHighPriority()) {
      doSendTcpRequest(request);
    } else {
      enqueueRequest(request);
    }
  } else if (request->canBeQueuedIfNotLogin()) {
    enqueueRequest(request);
  } else {
    PSHClassLogger<"PSHSession">()->logInternal(
        plat::format("request will be DROP due to can not be queued when not login: rid %u,info:%@", request->rid(),
                     PSH_TRACE_TEXT()),
        PSHLevel::warn());
  }
}

// False covers two outcomes: a packet that could not be built leaves the connection open, while a
// refused send has already run close() by the time this returns. The loop in
// connectionSendQueueEmpty() therefore tests isLogin_ and the socket again before it tries the
// next request.
bool PSHSession::doSendTcpRequest(const std::shared_ptr<PSHRequest>& request) {
  // Built now, so the header carries the session id of this moment.
  const std::optional<plat::Data> packet = request->packetData();
  if (!packet) {
    // Nothing goes on the wire, so nothing is waited for and the connection
    // stays as it is.
    PSHClassLogger<"PSHSession">()->log(
        plat::format("request packet could not be built, DROP request rid: %u, %@", request->rid(), describe(*request)),
        PSHLevel::error());
    return false;
  }
  if (!tcpConnectionSocket_ || !tcpConnectionSocket_->sendData(packet)) {
    PSHClassLogger<"PSHSession">()->log("当前网络未连接，发送请求失败", PSHLevel::error());
    close();
    return false;
  }
  // One entry for each packet the socket accepted, in the same order. forgetWrittenRequests()
  // counts on this, since it knows only how many are unwritten, not which.
  handedToSocket_.push_back(request);
  // Some requests are waited for only when login gave a non-zero server version. Before login
  // serverVersion_ is 0, so they get no timer, and no time-out can close the connection over them.
  if (request->ackOrRespRequired() || (request->ackOrRespRequiredForVersion1() && serverVersion_ != 0)) {
    request->startAckTimeoutTimer();
    tcpSendingQueue_.push_back(request);
  }
  return true;
}

void PSHSession::enqueueRequest(const std::shared_ptr<PSHRequest>& request) {
  if (request->isExclusive()) {
    const auto replaced = std::find_if(tcpBlockedQueue_.begin(), tcpBlockedQueue_.end(), [&](const auto& queued) {
      return request->isEqualToRequest(*queued) && setsEveryFieldOf(*request, *queued);
    });
    if (replaced != tcpBlockedQueue_.end()) {
      PSHClassLogger<"PSHSession">()->logInternal(
          plat::format("remove queued tcp request seq rid %u,info:%@", (*replaced)->rid(), PSH_TRACE_TEXT()),
          PSHLevel::debug());
      tcpBlockedQueue_.erase(replaced);
    }
  }
  if (tcpBlockedQueue_.size() >= kMaxQueuedRequests) {
    PSHClassLogger<"PSHSession">()->logInternal(plat::format("Too many queued tcp reqs, DROP request rid: %u,info:%@",
                                                             tcpBlockedQueue_.front()->rid(), PSH_TRACE_TEXT()),
                                                PSHLevel::warn());
    tcpBlockedQueue_.pop_front();
  }
  if (request->hasHighPriority()) {
    tcpBlockedQueue_.push_front(request);
  } else {
    tcpBlockedQueue_.push_back(request);
  }
  // connectionSendQueueEmpty() turns the notices off when it runs dry; without this line a request
  // added later would sit in the queue. With no socket, the next login turns them on.
  if (tcpConnectionSocket_) tcpConnectionSocket_->setCareAllDataSent(true);
}

void PSHSession::sendReceipt(const std::shared_ptr<PSHRequest>& receipt) {
  // A server redelivers what it holds no receipt for, so a receipt dropped to
  // make room in the capped queue shows the application a message twice.
  // Receipts skip that queue: the socket takes any number at once and writes
  // them together.
  tcpReceiptQueue_.push_back(receipt);
  sendWaitingReceipts();
}

void PSHSession::sendWaitingReceipts() {
  // A socket that has failed and not yet told us keeps the rest waiting for
  // the next login.
  while (isLogin_ && !tcpReceiptQueue_.empty() && tcpConnectionSocket_ && tcpConnectionSocket_->isConnected()) {
    std::shared_ptr<PSHRequest> receipt = std::move(tcpReceiptQueue_.front());
    tcpReceiptQueue_.pop_front();
    if (!doSendTcpRequest(receipt)) return;
  }
}

void PSHSession::forgetWrittenRequests() {
  // Example: five entries and two unsent packets mean the three at the front have been written and
  // are removed. With no socket the count is 0 and the list is emptied.
  const size_t unwritten = tcpConnectionSocket_ ? tcpConnectionSocket_->unsentPacketCount() : 0;
  while (handedToSocket_.size() > unwritten) handedToSocket_.pop_front();
}

void PSHSession::requeueUnwrittenReceipts() {
  // A receipt handed to a socket that failed before writing it is still
  // owed; without it the server shows the application that message again.
  forgetWrittenRequests();
  std::deque<std::shared_ptr<PSHRequest>> unwritten;
  for (std::shared_ptr<PSHRequest>& request : handedToSocket_) {
    // Only receipts are saved here; other requests come back through tcpSendingQueue_, where those
    // awaiting an answer are also listed.
    if (request->isReceipt()) unwritten.push_back(std::move(request));
  }
  handedToSocket_.clear();
  // These are older than whatever waits, so they go in front: unwritten A and B with C waiting
  // gives A, B, C.
  tcpReceiptQueue_.insert(tcpReceiptQueue_.begin(), std::make_move_iterator(unwritten.begin()),
                          std::make_move_iterator(unwritten.end()));
}

// An answer also settles the requests sent before the one it names. With 10, 11 and 12 waiting, an
// answer to 11 removes 10 and 11 and leaves 12. A rid that matches nothing changes nothing.
void PSHSession::onAckOrRespReceived(const PSHReceivedPacket& packet) {
  const auto matched = std::find_if(tcpSendingQueue_.begin(), tcpSendingQueue_.end(),
                                    [&](const auto& request) { return request->rid() == packet.rid(); });
  if (matched == tcpSendingQueue_.end()) return;
  const auto end = std::next(matched);
  for (auto it = tcpSendingQueue_.begin(); it != end; ++it) {
    (*it)->stopAckTimeoutTimer();
    PSHClassLogger<"PSHSession">()->logInternal(
        plat::format("proc ack received for request rid: %u,info:%@", (*it)->rid(), PSH_TRACE_TEXT()),
        PSHLevel::debug());
  }
  tcpSendingQueue_.erase(tcpSendingQueue_.begin(), end);
}

void PSHSession::onAckTimeoutForRequest(const std::shared_ptr<PSHRequest>& request) {
  if (std::find(tcpSendingQueue_.begin(), tcpSendingQueue_.end(), request) == tcpSendingQueue_.end()) {
    PSHClassLogger<"PSHSession">()->logInternal(
        plat::format("ack timeout for a request no longer waiting: rid %u,info:%@", request->rid(), PSH_TRACE_TEXT()),
        PSHLevel::warn());
    return;
  }
  PSHClassLogger<"PSHSession">()->logInternal(
      plat::format("ack timeout for request rid: %u,info:%@", request->rid(), PSH_TRACE_TEXT()), PSHLevel::error());
  // A silent server is treated as a lost connection: close() puts the request back in the queue
  // when its type allows and schedules the reconnect.
  close();
}

// Heartbeat.

void PSHSession::startHeartbeatTimer() {
  heartbeatTimer_.startRepeating(plat::durationFromSeconds(kHeartbeatIntervalSeconds), [this] { doHeartbeat(); });
}

void PSHSession::stopHeartbeatTimer() { heartbeatTimer_.stop(); }

void PSHSession::doHeartbeat() {
  if (!isLogin_) {
    PSHClassLogger<"PSHSession">()->logInternal(
        plat::format("heart beat error!! on unlogin status,info%@", PSH_TRACE_TEXT()), PSHLevel::error());
    return stopHeartbeatTimer();
  }
  std::make_shared<PSHHeartbeatRequest>(weak_from_this())->send();
}

// Close and the delayed set-up.

void PSHSession::close() {
  threadChecker_.assertOnValidThread("PSHSession::close");
  // Clearing isSetup_ straight after this test makes a nested call return here, for example one
  // from a handler of the closing notice. It also keeps the back-off from advancing twice for one
  // failure.
  if (!isSetup_) return;
  isSetup_ = false;
  if (isConnected_) {
    PSHPostNotification(kPSHNetworkDidCloseNotification);
    isConnected_ = false;
  }
  isLogin_ = false;
  sessionID_ = 0;
  serverVersion_ = 0;
  stopHeartbeatTimer();
  reenqueueSendingRequests();
  dropSockets();
  // A lookup still running must not deliver addresses to a closed session; stop() drops its
  // pending answers without a notice.
  addressController_->stop();
  startDelaySetupTimer();
}

void PSHSession::reenqueueSendingRequests() {
  // The re-queued keep their order, ahead of everything already waiting.
  size_t position = 0;
  // Example: A and B awaiting answers and C already queued give A, B, C; position advances only
  // for a request actually inserted. Unlike in enqueueRequest(), a full queue keeps its entries
  // and the returning request is dropped.
  for (const std::shared_ptr<PSHRequest>& request : tcpSendingQueue_) {
    request->stopAckTimeoutTimer();
    if (!request->canBeQueuedIfNotLogin()) continue;
    if (tcpBlockedQueue_.size() < kMaxQueuedRequests) {
      tcpBlockedQueue_.insert(tcpBlockedQueue_.begin() + static_cast<std::ptrdiff_t>(position++), request);
    } else {
      PSHClassLogger<"PSHSession">()->logInternal(
          plat::format("Too many queued tcp reqs, DROP sending request rid: %u,info:%@", request->rid(),
                       PSH_TRACE_TEXT()),
          PSHLevel::warn());
    }
  }
  tcpSendingQueue_.clear();
}

void PSHSession::startDelaySetupTimer() {
  constexpr size_t kIntervalCount = std::size(PSHDelaySetupIntervals);
  double delay = kNoNetworkDelaySetupSeconds;
  // Without a network the wait is fixed and the table index stays put, so time offline does not
  // lengthen later waits. Otherwise each close takes the next interval, and after the last one the
  // longest delay repeats.
  if (networkStatus() != 0) {
    delay = delaySetupTimeIntervalIndex_ < kIntervalCount ? PSHDelaySetupIntervals[delaySetupTimeIntervalIndex_++]
                                                          : kLongestDelaySetupSeconds;
  }
  delaySetupTimer_.start(plat::durationFromSeconds(delay), [this] { setup(); });
}

void PSHSession::stopDelaySetupTimer() { delaySetupTimer_.stop(); }

// What packets need from the client and its identity store.

uint32_t PSHSession::uid() const {
  // This and the following getters ask the client or its store at the moment of the call. When
  // that is gone they give a neutral value: 0, an empty string or no value.
  const auto identity = store();
  return identity ? identity->uid() : 0;
}

std::optional<std::string> PSHSession::password() const {
  const auto identity = store();
  return identity ? identity->password() : std::nullopt;
}

std::string PSHSession::appkey() const {
  const auto identity = store();
  return identity ? identity->appkey() : std::string();
}

std::string PSHSession::currentDeviceToken() const {
  const auto identity = store();
  return identity ? identity->currentDeviceToken() : std::string();
}

std::string PSHSession::openDevId() const {
  const auto identity = store();
  return identity ? identity->openDevId() : std::string();
}

std::string PSHSession::bundleIdentifier() const {
  const auto client = client_.lock();
  return client ? client->bundleIdentifier() : std::string();
}

uint32_t PSHSession::bundleVersion() const {
  const auto client = client_.lock();
  return client ? client->bundleVersion() : 0;
}

std::string PSHSession::systemVersion() const {
  const auto client = client_.lock();
  return client ? client->systemVersion() : std::string();
}

std::string PSHSession::modelName() const {
  const auto client = client_.lock();
  return client ? client->modelName() : std::string();
}

std::string PSHSession::channel() const {
  const auto client = client_.lock();
  return client ? client->channel() : std::string();
}

int32_t PSHSession::configApsEnvironment() const {
  const auto client = client_.lock();
  return client ? client->configApsEnvironment() : 0;
}

int32_t PSHSession::apsEnvironment() const {
  const auto client = client_.lock();
  return client ? client->apsEnvironment() : 0;
}

void PSHSession::recordCurrentDeviceTokenUploaded() {
  const auto identity = store();
  if (!identity) return;
  const std::string token = identity->currentDeviceToken();
  // An empty token clears the record instead of storing an empty string.
  identity->setUploadedDeviceToken(token.empty() ? std::nullopt : std::optional<std::string>(token));
}

void PSHSession::dispatchMessage(const PSHMessageDispatch& message) {
  const auto client = client_.lock();
  // With no client or message centre the message is dropped without a log line.
  if (const auto center = client ? client->messageCenter() : nullptr) center->dispatchMessage(message);
}

void PSHSession::doSetTagsAliasCallbackWithRetJson(const std::optional<std::string>& json) {
  const auto client = client_.lock();
  if (const auto tagAlias = client ? client->tagAliasMng() : nullptr) tagAlias->doSetTagsAliasCallbackWithRetJson(json);
}

void PSHSession::doTagAliasCallbackForSeq(uint16_t seq, int32_t resCode) {
  const auto client = client_.lock();
  if (const auto tagAlias = client ? client->tagAliasMng() : nullptr) tagAlias->doTagAliasCallbackForSeq(seq, resCode);
}

// The report socket only carries the address; its notices are logged.

void PSHSession::didSendData(const plat::Data& data, PSHUdpSocket&) {
  PSHClassLogger<"PSHSession">()->logInternal(
      plat::format("udp report data sent: %zu bytes,info:%@", data.size(), PSH_TRACE_TEXT()), PSHLevel::debug());
}

void PSHSession::didNotSendData(const plat::Data& data, PSHUdpSocket&) {
  PSHClassLogger<"PSHSession">()->logInternal(
      plat::format("udp report data not sent: %zu bytes,info:%@", data.size(), PSH_TRACE_TEXT()), PSHLevel::debug());
}

void PSHSession::didReceivedData(const plat::Data& data, PSHUdpSocket&) {
  PSHClassLogger<"PSHSession">()->logInternal(
      plat::format("udp report data received: %zu bytes,info:%@", data.size(), PSH_TRACE_TEXT()), PSHLevel::debug());
}

void PSHSession::didNotReceivedDataAtUdpSocket(PSHUdpSocket&, const plat::Error& error) {
  // A receive failure here is only logged; it does not close the session, unlike the loss of the
  // TCP socket.
  PSHClassLogger<"PSHSession">()->logInternal(
      plat::format("udp report socket did not receive: %@,info:%@", error.description(), PSH_TRACE_TEXT()),
      PSHLevel::debug());
}
