#pragma once
// Owns the push client's two network sessions, the TCP session and the HTTP
// report session, and decides when the TCP session is set up: once the
// stored identity is verified and the network can be reached, and again at
// every reachability change.

#include <cstdint>
#include <memory>

#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "pushclient/network/PSHReachability.h"
#include "pushclient/network/PSHSession.h"
#include "pushclient/network/PSHSessionClient.h"

// What the network service asks of the HTTP report session.
class PSHNetworkReportSession {
 public:
  virtual ~PSHNetworkReportSession() = default;
  // Sets the report session up when it can; may be called any number of times.
  virtual void trySetupSession() = 0;
  // The current network status (0: none).
  virtual void locationInfoChangeViaNetworkState(int32_t networkStatus) = 0;
};

// Lives on the push client thread, as long as the client.
class PSHNetworkService : public std::enable_shared_from_this<PSHNetworkService> {
 public:
  // Made on the push client thread: creates the TCP session, observes
  // reachability changes and the store's verification on
  // `clientNotificationCenter`, and starts watching the internet's
  // reachability. `reportSession` may be null.
  static std::shared_ptr<PSHNetworkService> create(std::weak_ptr<PSHSessionClient> client,
                                                   std::shared_ptr<plat::NotificationCenter> clientNotificationCenter,
                                                   std::shared_ptr<PSHNetworkReportSession> reportSession = nullptr);
  ~PSHNetworkService();
  PSHNetworkService(const PSHNetworkService&) = delete;
  PSHNetworkService& operator=(const PSHNetworkService&) = delete;

  // The internet's reachability now (0: none).
  int32_t currentNetworkStatus() const;
  // Lets the report session try, then sets the TCP session up when the
  // identity is verified and the network is there.
  void trySetupSession();
  // Any change, also between two kinds of network: close, then try again.
  void reachabilityChanged();

  std::shared_ptr<PSHSession> clientSession() const { return clientSession_; }
  std::shared_ptr<PSHNetworkReportSession> reportSession() const { return reportSession_; }
  std::shared_ptr<PSHReachability> internetReachability() const { return internetReachability_; }

 private:
  PSHNetworkService(std::weak_ptr<PSHSessionClient> client, std::shared_ptr<PSHNetworkReportSession> reportSession);

  plat::ThreadChecker threadChecker_;
  std::weak_ptr<PSHSessionClient> client_;
  std::shared_ptr<PSHReachability> internetReachability_;
  std::shared_ptr<PSHSession> clientSession_;
  std::shared_ptr<PSHNetworkReportSession> reportSession_;
  plat::ObserverToken reachabilityObserver_;
  plat::ObserverToken verifiedObserver_;
};
