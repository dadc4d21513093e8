#pragma once
// The state machine of the push client's one persistent connection: finds
// the server, connects, registers or logs in, keeps the connection alive,
// queues requests by their control flags, matches acknowledgements, and
// after any failure closes and sets itself up again after a growing delay.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/runloop/timer.h"
#include "pushclient/network/PSHAddressController.h"
#include "pushclient/network/PSHSessionClient.h"
#include "pushclient/network/PSHTcpSocket.h"
#include "pushclient/network/PSHUdpSocket.h"
#include "pushclient/protocol/PSHReceiptHandler.h"
#include "pushclient/protocol/PSHRequestEnvironment.h"
#include "pushclient/utilities/PSHNotifications.h"

class PSHLoginRequest;
class PSHUserDefaults;

// The delays of successive set-ups after a close; after the last one the
// delay stays at kLongestDelaySetupSeconds.
inline constexpr double PSHDelaySetupIntervals[] = {2.0, 5.0, 20.0, 300.0};

// Lives on the push client thread; every socket, timer and callback of it
// runs on that thread's loop, so nothing here takes a lock.
class PSHSession : public PSHRequestEnvironment,
                   public PSHReceiptHandler,
                   public PSHTcpSocketDelegate,
                   public PSHUdpSocketDelegate,
                   public PSHAddressControllerDelegate,
                   public std::enable_shared_from_this<PSHSession> {
 public:
  static constexpr double kHeartbeatIntervalSeconds = 290.0;
  static constexpr double kLongestDelaySetupSeconds = 300.0;
  // The delay while there is no network (a reachability change comes sooner).
  static constexpr double kNoNetworkDelaySetupSeconds = 500.0;
  // Waiting requests beyond this drop the oldest (receipts wait apart and
  // are never dropped).
  static constexpr size_t kMaxQueuedRequests = 21;

  // The network status (0: no network).
  using NetworkStatusProvider = std::function<int32_t()>;

  // Made on the push client thread; the client must already have its
  // identity store.
  static std::shared_ptr<PSHSession> create(std::weak_ptr<PSHSessionClient> client,
                                            NetworkStatusProvider networkStatus);
  ~PSHSession() override;
  PSHSession(const PSHSession&) = delete;
  PSHSession& operator=(const PSHSession&) = delete;

  // Looks up the server and connects; nothing when already set up. Without
  // network it closes at once (and tries again after the long delay).
  void setup();
  // Ends the connection, keeps the requests that may wait, and starts the
  // delayed set-up; nothing when not set up.
  void close();

  bool isSetup() const { return isSetup_; }
  bool isConnected() const { return isConnected_; }
  bool isLogin() const { return isLogin_; }
  uint16_t serverVersion() const { return serverVersion_; }
  std::shared_ptr<PSHAddressController> addressController() const { return addressController_; }
  // For inspection: the requests waiting for the socket, and those sent that
  // wait for their acknowledgement.
  const std::deque<std::shared_ptr<PSHRequest>>& tcpBlockedQueue() const { return tcpBlockedQueue_; }
  const std::deque<std::shared_ptr<PSHRequest>>& tcpSendingQueue() const { return tcpSendingQueue_; }
  // The receipts that wait for a login, oldest first.
  const std::deque<std::shared_ptr<PSHRequest>>& tcpReceiptQueue() const { return tcpReceiptQueue_; }
  bool isHeartbeatTimerRunning() const { return heartbeatTimer_.isRunning(); }
  bool isDelaySetupTimerRunning() const { return delaySetupTimer_.isRunning(); }
  size_t delaySetupTimeIntervalIndex() const { return delaySetupTimeIntervalIndex_; }

  // PSHRequestEnvironment.
  // Returns the current request id, then moves it on (wrapping at 16 bits).
  uint16_t getRId() override;
  uint32_t sessionID() const override { return sessionID_; }
  // By the request's flags: straight to the socket, into the waiting queue,
  // or dropped (a request that needs a login and may not wait for one). A
  // receipt goes to the socket at once when logged in, and otherwise waits
  // for the login with the other receipts, however many there are; one the
  // socket did not write before it failed waits for the next login again.
  void sendRequest(const std::shared_ptr<PSHRequest>& request) override;
  // Closes the session when the request still waits for its acknowledgement.
  void onAckTimeoutForRequest(const std::shared_ptr<PSHRequest>& request) override;
  uint32_t uid() const override;
  std::optional<std::string> password() const override;
  std::string appkey() const override;
  std::string currentDeviceToken() const override;
  std::string openDevId() const override;
  std::string bundleIdentifier() const override;
  uint32_t bundleVersion() const override;
  std::string systemVersion() const override;
  std::string modelName() const override;
  std::string channel() const override;
  int32_t configApsEnvironment() const override;
  int32_t apsEnvironment() const override;
  void doTagAliasCallbackForSeq(uint16_t seq, int32_t resCode) override;

  // PSHReceiptHandler.
  // Cumulative: acknowledges the request of the packet's rid and every
  // request sent before it.
  void onAckOrRespReceived(const PSHReceivedPacket& packet) override;
  void onRegisterRespond(const PSHRegistrationResponse& response) override;
  void onLoginRespond(const PSHLoginResponse& response) override;
  void recordCurrentDeviceTokenUploaded() override;
  void dispatchMessage(const PSHMessageDispatch& message) override;
  void doSetTagsAliasCallbackWithRetJson(const std::optional<std::string>& json) override;
  std::weak_ptr<PSHRequestEnvironment> requestEnvironment() override { return weak_from_this(); }

  // PSHAddressControllerDelegate.
  void addressControllerDidUpdated(PSHAddressController& controller) override;

  // PSHTcpSocketDelegate; each acts only for the current socket.
  void connectionDidSetup(PSHTcpSocket& socket) override;
  void connectionDidClose(PSHTcpSocket& socket) override;
  void connectionDidReceiveElement(PSHTcpSocket& socket, const std::shared_ptr<PSHReceivedPacket>& element) override;
  void connectionDidSendData(PSHTcpSocket& socket, const plat::Data& data) override;
  // Feeds the waiting queue to the socket one request at a time.
  void connectionSendQueueEmpty(PSHTcpSocket& socket) override;

  // PSHUdpSocketDelegate of the report socket; they only log.
  void didSendData(const plat::Data& data, PSHUdpSocket& socket) override;
  void didNotSendData(const plat::Data& data, PSHUdpSocket& socket) override;
  void didReceivedData(const plat::Data& data, PSHUdpSocket& socket) override;
  void didNotReceivedDataAtUdpSocket(PSHUdpSocket& socket, const plat::Error& error) override;

 private:
  PSHSession(std::weak_ptr<PSHSessionClient> client, NetworkStatusProvider networkStatus);

  int32_t networkStatus() const { return networkStatus_ ? networkStatus_() : 0; }
  std::shared_ptr<PSHUserDefaults> store() const;
  void connectWithCoreAddress(const std::optional<PSHAddress>& coreAddress,
                              const std::optional<PSHAddress>& reportAddress);
  void dropSockets();
  void doRegisterOrLogin();
  void doLogin();
  // False when the request did not reach the socket: its packet could not be
  // built (the request is dropped), or the socket refused it (the session
  // closes).
  bool doSendTcpRequest(const std::shared_ptr<PSHRequest>& request);
  void enqueueRequest(const std::shared_ptr<PSHRequest>& request);
  void sendReceipt(const std::shared_ptr<PSHRequest>& receipt);
  void sendWaitingReceipts();
  // Forgets the requests the socket has written completely.
  void forgetWrittenRequests();
  // The receipts the socket had not written when it is dropped go back to
  // the front of the receipt queue, in order.
  void requeueUnwrittenReceipts();
  void reenqueueSendingRequests();
  void startHeartbeatTimer();
  void stopHeartbeatTimer();
  void doHeartbeat();
  void startDelaySetupTimer();
  void stopDelaySetupTimer();
  bool isCurrentSocket(const PSHTcpSocket& socket) const { return tcpConnectionSocket_.get() == &socket; }

  plat::ThreadChecker threadChecker_;
  std::weak_ptr<PSHSessionClient> client_;
  NetworkStatusProvider networkStatus_;
  std::shared_ptr<PSHAddressController> addressController_;
  uint16_t serverVersion_ = 0;
  uint16_t rId_ = 0;
  std::shared_ptr<PSHLoginRequest> loginRequest_;
  std::shared_ptr<PSHUdpSocket> udpReportSocket_;
  std::shared_ptr<PSHTcpSocket> tcpConnectionSocket_;
  std::deque<std::shared_ptr<PSHRequest>> tcpBlockedQueue_;
  std::deque<std::shared_ptr<PSHRequest>> tcpSendingQueue_;
  std::deque<std::shared_ptr<PSHRequest>> tcpReceiptQueue_;
  // Every request handed to the current socket whose packet may not have
  // been written yet, in the order handed: the socket writes in that order,
  // so the last unsentPacketCount() of them are the unwritten ones.
  std::deque<std::shared_ptr<PSHRequest>> handedToSocket_;
  plat::Timer heartbeatTimer_;
  plat::Timer delaySetupTimer_;
  size_t delaySetupTimeIntervalIndex_ = 0;
  bool isSetup_ = false;
  bool isConnected_ = false;
  bool isLogin_ = false;
  uint32_t sessionID_ = 0;
};
