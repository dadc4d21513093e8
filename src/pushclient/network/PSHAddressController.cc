/*
 * Runs one address lookup at a time as a chain of callbacks on the client thread.
 * updateAddresses() opens a UDP socket and starts the first attempt: resolve an address-service
 * name, send the request, wait. A failed first attempt leads to a second, and the reply, or its
 * absence after both, goes through resolvedAddressesFromData() to finish(), by way of a core host
 * lookup when needed. lookupGeneration_, the current socket and sendingToDefaultSisPort_ decide
 * whether a late callback still counts. The delegate is told last, after stop() has cleared the
 * running state.
 */
#include "pushclient/network/PSHAddressController.h"

#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/text/format.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/PSHUserDefaults.h"

namespace {

constexpr size_t kAddressServiceHostCount = std::tuple_size_v<decltype(PSHServerEndpoints::addressServiceHosts)>;

}  // namespace

// defaultConnectionAddress_ is read from the member endpoints_, since the parameter has been moved
// from by then. This works because the class declares endpoints_ earlier, and members are
// initialised in declaration order.
PSHAddressController::PSHAddressController(std::weak_ptr<PSHUserDefaults> store, PSHServerEndpoints endpoints,
                                           NetworkStatusProvider networkStatus)
    : store_(std::move(store)),
      endpoints_(std::move(endpoints)),
      networkStatus_(std::move(networkStatus)),
      defaultConnectionAddress_(endpoints_.defaultConnectionAddress) {}

std::shared_ptr<PSHAddressController> PSHAddressController::create(std::weak_ptr<PSHUserDefaults> store,
                                                                   PSHServerEndpoints endpoints,
                                                                   NetworkStatusProvider networkStatus) {
  // The constructor is private, so std::make_shared cannot reach it. Shared ownership is required
  // all the same: on an object no shared_ptr owns, weak_from_this() would give the sockets an
  // empty delegate pointer.
  return std::shared_ptr<PSHAddressController>(
      new PSHAddressController(std::move(store), std::move(endpoints), std::move(networkStatus)));
}

// Ends the work without going through stop(), so there is no thread assertion here and the
// delegate hears nothing.
PSHAddressController::~PSHAddressController() {
  resolution_.cancel();
  if (udpSocket_) udpSocket_->close();
}

void PSHAddressController::updateAddresses() {
  threadChecker_.assertOnValidThread("PSHAddressController::updateAddresses");
  PSHClassLogger<"PSHAddressController">()->logInternal(plat::format("begin update address,info:%@", PSH_TRACE_TEXT()),
                                                        PSHLevel::debug());
  // A restart raises the generation twice: with lookup 4 running, stop() makes it 5 and the
  // increment below 6, so answers bound to 4 no longer match.
  if (updating_) stop();
  updating_ = true;
  ++lookupGeneration_;
  udpSocket_ = PSHUdpSocket::create(weak_from_this());
  startAttempt(true);
}

void PSHAddressController::stop() {
  threadChecker_.assertOnValidThread("PSHAddressController::stop");
  ++lookupGeneration_;
  updating_ = false;
  resolution_.cancel();
  dropSocket();
}

void PSHAddressController::dropSocket() {
  if (!udpSocket_) return;
  udpSocket_->close();
  udpSocket_.reset();
}

void PSHAddressController::startAttempt(bool first) {
  // Records which attempt is running: onAttemptFailed() reads it to choose between a retry and
  // giving up, and addressServiceHostResolved() to reject the first attempt's answer during the
  // second.
  sendingToDefaultSisPort_ = first;
  // A socket that broke on the first attempt cannot carry the retry.
  if (!udpSocket_->isOpen()) udpSocket_ = PSHUdpSocket::create(weak_from_this());
  // The receive time-out also bounds the host-name lookup that comes first.
  udpSocket_->receiveDataWithTimeout(first ? kFirstReceiveTimeoutSeconds : kRetryReceiveTimeoutSeconds);

  const std::shared_ptr<PSHUserDefaults> store = store_.lock();
  const uint32_t index = store ? store->sisHostIndex() : 0;
  // The stored index may equal the host count, because a failed name stores slot + 1. The
  // remainder wraps it: with three hosts, a failure at slot 2 stores 3, and the next attempt reads
  // slot 0.
  const uint32_t slot = index % kAddressServiceHostCount;
  resolution_.cancel();
  resolution_ = plat::HostResolver::resolveIPv4(
      plat::RunLoop::current(), endpoints_.addressServiceHosts[slot],
      plat::bindWeak(this, &PSHAddressController::addressServiceHostResolved, lookupGeneration_, slot, first));
}

void PSHAddressController::addressServiceHostResolved(uint64_t generation, uint32_t slot, bool first,
                                                     const std::vector<std::string>& addresses) {
  if (generation != lookupGeneration_ || !udpSocket_) return;
  if (first != sendingToDefaultSisPort_) return;  // this attempt already failed
  // A name that does not resolve moves the stored index on, so the next
  // attempt tries the next name.
  const bool resolved = !addresses.empty();
  if (auto store = store_.lock()) store->setSisHostIndex(resolved ? slot : slot + 1);
  // A failed name does not fail the attempt: the request still goes out, to the built-in fallback
  // IP.
  sendRequest(first, resolved ? addresses.front() : endpoints_.addressServiceFallbackIP);
}

void PSHAddressController::sendRequest(bool first, const std::string& addressServiceIP) {
  const std::shared_ptr<PSHUserDefaults> store = store_.lock();
  const int32_t networkStatus = networkStatus_ ? networkStatus_() : PSHNetworkStatusNotReachable;
  const PSHSisRequest request =
      PSHSisRequest::currentRequest(store ? store->uid() : 0, store ? store->appkey() : std::string(), networkStatus);
  const uint16_t port = first ? endpoints_.addressServicePort : endpoints_.addressServiceRetryPort;
  if (!udpSocket_->sendData(request.data(), addressServiceIP, port, kSendTimeoutSeconds)) {
    // Nothing will answer: report the failure now rather than after the wait.
    udpSocket_->receiveDataWithTimeout(0);
  }
}

void PSHAddressController::onAttemptFailed() {
  // The address service thus gets at most two waits, 8 seconds and then 4, before the core host
  // name is tried with no reply in hand.
  if (sendingToDefaultSisPort_) return startAttempt(false);
  resolvedAddressesFromData(std::nullopt);
}

void PSHAddressController::didSendData(const plat::Data&, PSHUdpSocket& socket) {
  // dropSocket() leaves udpSocket_ null, and a new lookup puts another object there, so a notice
  // from a replaced socket matches neither.
  if (!isCurrent(socket)) return;
  PSHClassLogger<"PSHAddressController">()->logInternal(
      plat::format("sis sent with at udp %@,info:%@", sendingToDefaultSisPort_ ? "first" : "retry", PSH_TRACE_TEXT()),
      PSHLevel::debug());
}

void PSHAddressController::didNotSendData(const plat::Data&, PSHUdpSocket& socket) {
  if (!isCurrent(socket)) return;
  PSHClassLogger<"PSHAddressController">()->logInternal(
      plat::format("sis did not sent with at udp %@,info:%@", sendingToDefaultSisPort_ ? "first" : "retry",
                   PSH_TRACE_TEXT()),
      PSHLevel::error());
  onAttemptFailed();
}

void PSHAddressController::didReceivedData(const plat::Data& data, PSHUdpSocket& socket) {
  if (!isCurrent(socket)) return;
  // Converting to the optional parameter makes a separate Data object, which stays valid when
  // resolvedAddressesFromData() releases the socket that delivered this one.
  resolvedAddressesFromData(data);
}

void PSHAddressController::didNotReceivedDataAtUdpSocket(PSHUdpSocket& socket, const plat::Error& error) {
  if (!isCurrent(socket)) return;
  PSHClassLogger<"PSHAddressController">()->logInternal(
      plat::format("sis did not receive data at udp %@,info:%@", error.description(), PSH_TRACE_TEXT()),
      PSHLevel::error());
  onAttemptFailed();
}

void PSHAddressController::resolvedAddressesFromData(const std::optional<plat::Data>& data) {
  // The address service is done with: later datagrams and time-outs of this
  // lookup are ignored while the rest is worked out.
  resolution_.cancel();
  dropSocket();
  const std::shared_ptr<PSHUserDefaults> store = store_.lock();
  const PSHSisResponse response = PSHSisResponse::responseWithData(data);

  std::optional<PSHAddress> attributeFromReply;
  if (response.user) {
    attributeFromReply = PSHAddress::addressWithString(*response.user, endpoints_.defaultAttributeURL);
    if (attributeFromReply && store) store->setAttributeReportAddress(attributeFromReply->httpWrapAddress());
  }

  std::optional<PSHAddress> reportFromReply;
  if (response.hasAddresses()) {
    // The reply's order is fixed here: index 0 is the core server, 1 the default connection
    // address and 2 the report address. hasAddresses() must have held before these are read. Each
    // is parsed separately, so one bad entry does not discard the others.
    const std::vector<std::string>& ips = *response.ips;
    if (PSHAddress::addressWithString(ips[1])) {
      defaultConnectionAddress_ = ips[1];
      if (store) store->setDefaultConAddress(ips[1]);
    }
    reportFromReply = PSHAddress::addressWithString(ips[2], endpoints_.defaultReportURL);
    if (reportFromReply && store) store->setBackupReportAddress(reportFromReply->httpWrapAddress());
    PSHClassLogger<"PSHAddressController">()->logInternal(
        plat::format("resolved addresses:\n%@,info:%@", ips[0] + " " + ips[1] + " " + ips[2], PSH_TRACE_TEXT()),
        PSHLevel::debug());
    if (std::optional<PSHAddress> core = PSHAddress::addressWithString(ips[0])) {
      return finish(std::move(core), std::move(reportFromReply), std::move(attributeFromReply));
    }
  }

  // Reached when the reply named no usable core server. A stored default that parses replaces the
  // current one before the host lookup, as coreHostResolved() falls back on it.
  if (store) {
    const std::optional<std::string> stored = store->defaultConAddress();
    if (stored && PSHAddress::addressWithString(*stored)) defaultConnectionAddress_ = *stored;
  }
  resolution_ = plat::HostResolver::resolveIPv4(
      plat::RunLoop::current(), endpoints_.coreHost,
      plat::bindWeak(this, &PSHAddressController::coreHostResolved, lookupGeneration_, reportFromReply,
                     attributeFromReply));
}

void PSHAddressController::coreHostResolved(uint64_t generation, const std::optional<PSHAddress>& reportFromReply,
                                            const std::optional<PSHAddress>& attributeFromReply,
                                            const std::vector<std::string>& addresses) {
  if (generation != lookupGeneration_) return;
  // The default connection address brings its own port in its text, while a resolved IP has none
  // and takes corePort.
  std::optional<PSHAddress> core = addresses.empty()
                                       ? PSHAddress::addressWithString(defaultConnectionAddress_)
                                       : std::optional<PSHAddress>(PSHAddress(addresses.front(), endpoints_.corePort));
  finish(std::move(core), reportFromReply, attributeFromReply);
}

void PSHAddressController::finish(std::optional<PSHAddress> core, std::optional<PSHAddress> reportFromReply,
                                  std::optional<PSHAddress> attributeFromReply) {
  const std::shared_ptr<PSHUserDefaults> store = store_.lock();
  // An empty core leaves the address from an earlier lookup in place, so the delegate can still be
  // given one although nothing was learned this time.
  if (core) coreAddress_ = std::move(core);

  // Stored URLs are read as URLs: their host and port, not the scheme's text.
  if (reportFromReply) {
    reportAddress_ = std::move(reportFromReply);
  } else if (const auto stored = store ? store->backupReportAddress() : std::nullopt) {
    if (auto address = PSHAddress::addressWithURL(*stored)) reportAddress_ = std::move(address);
  }
  if (attributeFromReply) {
    attributeReportAddress_ = std::move(attributeFromReply);
  } else if (const auto stored = store ? store->attributeReportAddress() : std::nullopt) {
    if (auto address = PSHAddress::addressWithURL(*stored)) attributeReportAddress_ = std::move(address);
  }

  // The lookup has ended before the delegate hears of it, so that the
  // delegate may start the next one from inside its notice.
  stop();
  if (auto delegate = delegate_.lock()) delegate->addressControllerDidUpdated(*this);
}
