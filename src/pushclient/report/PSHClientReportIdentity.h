#pragma once
// The reports' view of the running push client: the identity store signs
// them, the client names the channel, the network service says whether a
// network is there, and the configuration and the address service say where
// each report type goes.

#include <memory>

#include "pushclient/network/PSHNetworkService.h"
#include "pushclient/network/PSHSessionClient.h"
#include "pushclient/report/PSHReportIdentity.h"

// Used on the push client thread only. The client and its network service
// may go first: the identity then reads as absent (no app key, uid 0) and
// the network as unreachable, so nothing is posted.
class PSHClientReportIdentity : public PSHReportIdentity {
 public:
  explicit PSHClientReportIdentity(std::weak_ptr<PSHSessionClient> client) : client_(std::move(client)) {}

  // The network service exists only after the report session it carries.
  void setNetworkService(std::weak_ptr<PSHNetworkService> networkService) {
    networkService_ = std::move(networkService);
  }

  std::optional<std::string> appkey() const override;
  uint32_t uid() const override;
  std::optional<std::string> password() const override;
  std::optional<std::string> channel() const override;
  int32_t currentNetworkStatus() const override;
  // Types up to 9: the statistics report address; 10 to 19: the user
  // attribute address; others: none.
  std::string defaultAddress(uint64_t reportType) const override;
  // The address service's report (or attribute report) address, else the
  // one it named in an earlier run.
  std::string backUpAddress(uint64_t reportType) const override;

 private:
  std::weak_ptr<PSHSessionClient> client_;
  std::weak_ptr<PSHNetworkService> networkService_;
};
