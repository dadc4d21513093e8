#pragma once
// Finds the push servers before every connect: asks the address service over
// UDP (first on its main port, then on its retry port) and falls back to the
// core host name, to addresses stored from earlier answers and to the
// built-in ones.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/runloop/thread_checker.h"
#include "platform/net/socket/host_resolver.h"
#include "pushclient/model/PSHAddress.h"
#include "pushclient/model/PSHServerEndpoints.h"
#include "pushclient/network/PSHSisRequest.h"
#include "pushclient/network/PSHUdpSocket.h"

class PSHAddressController;
class PSHUserDefaults;

class PSHAddressControllerDelegate {
 public:
  virtual ~PSHAddressControllerDelegate() = default;
  // The lookup ended, whether or not anything answered.
  virtual void addressControllerDidUpdated(PSHAddressController& controller) = 0;
};

// Lives on the push client thread. Host names are resolved off that thread
// and the answer comes back to it, so a slow resolver never blocks it.
class PSHAddressController : public PSHUdpSocketDelegate, public std::enable_shared_from_this<PSHAddressController> {
 public:
  static constexpr double kSendTimeoutSeconds = 4.0;
  static constexpr double kFirstReceiveTimeoutSeconds = 8.0;
  static constexpr double kRetryReceiveTimeoutSeconds = 4.0;

  // The reachability status, for the request's network type.
  using NetworkStatusProvider = std::function<int32_t()>;

  // `store` gives the uid, app key, host index and stored addresses, and
  // keeps what the lookup learns; without one the lookup uses none.
  static std::shared_ptr<PSHAddressController> create(std::weak_ptr<PSHUserDefaults> store,
                                                      PSHServerEndpoints endpoints,
                                                      NetworkStatusProvider networkStatus);
  ~PSHAddressController() override;

  // Starts a lookup (ending any running one); the delegate always hears
  // addressControllerDidUpdated once it ends.
  void updateAddresses();
  // Ends the running lookup: its socket and pending answers are dropped and
  // the delegate hears nothing of it.
  void stop();
  bool isUpdating() const { return updating_; }

  // Each keeps its previous value when a lookup learns nothing new for it.
  const std::optional<PSHAddress>& coreAddress() const { return coreAddress_; }
  const std::optional<PSHAddress>& reportAddress() const { return reportAddress_; }
  const std::optional<PSHAddress>& attributeReportAddress() const { return attributeReportAddress_; }
  // "host:port": the built-in one until an answer or the store names another.
  const std::string& defaultConnectionAddress() const { return defaultConnectionAddress_; }
  bool sendingToDefaultSisPort() const { return sendingToDefaultSisPort_; }
  const PSHServerEndpoints& endpoints() const { return endpoints_; }

  std::weak_ptr<PSHAddressControllerDelegate> delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<PSHAddressControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  // PSHUdpSocketDelegate; each acts only for the running lookup's socket.
  void didSendData(const plat::Data& data, PSHUdpSocket& socket) override;
  void didNotSendData(const plat::Data& data, PSHUdpSocket& socket) override;
  void didReceivedData(const plat::Data& data, PSHUdpSocket& socket) override;
  void didNotReceivedDataAtUdpSocket(PSHUdpSocket& socket, const plat::Error& error) override;

 private:
  PSHAddressController(std::weak_ptr<PSHUserDefaults> store, PSHServerEndpoints endpoints,
                       NetworkStatusProvider networkStatus);
  void startAttempt(bool first);
  // The host-name lookups' answers; an answer of a lookup that has ended since is ignored.
  void addressServiceHostResolved(uint64_t generation, uint32_t slot, bool first,
                                  const std::vector<std::string>& addresses);
  void coreHostResolved(uint64_t generation, const std::optional<PSHAddress>& reportFromReply,
                        const std::optional<PSHAddress>& attributeFromReply, const std::vector<std::string>& addresses);
  void sendRequest(bool first, const std::string& addressServiceIP);
  void onAttemptFailed();
  // Takes the reply (none when both attempts failed) and ends the lookup,
  // after resolving the core host name when the reply names no core server.
  void resolvedAddressesFromData(const std::optional<plat::Data>& data);
  void finish(std::optional<PSHAddress> core, std::optional<PSHAddress> reportFromReply,
              std::optional<PSHAddress> attributeFromReply);
  void dropSocket();
  bool isCurrent(const PSHUdpSocket& socket) const { return udpSocket_.get() == &socket; }

  plat::ThreadChecker threadChecker_;
  std::weak_ptr<PSHUserDefaults> store_;
  const PSHServerEndpoints endpoints_;
  NetworkStatusProvider networkStatus_;
  std::weak_ptr<PSHAddressControllerDelegate> delegate_;

  std::shared_ptr<PSHUdpSocket> udpSocket_;
  plat::HostResolution resolution_;
  bool updating_ = false;
  bool sendingToDefaultSisPort_ = false;
  // Tells the answers of the running lookup from those of an ended one.
  uint64_t lookupGeneration_ = 0;

  std::optional<PSHAddress> coreAddress_;
  std::optional<PSHAddress> reportAddress_;
  std::optional<PSHAddress> attributeReportAddress_;
  std::string defaultConnectionAddress_;
};
