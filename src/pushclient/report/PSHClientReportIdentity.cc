/*
 * Looks up who the reports come from and where they go. Each call follows weak pointers to the
 * client or network service afresh and caches nothing, so a new uid or address is seen at the next
 * call. Where a link is gone, the caller gets an absent value, 0 or an empty address instead of an
 * error. Addresses depend on a destination derived from the report type, which the default and
 * backup lookups share.
 */
#include "pushclient/report/PSHClientReportIdentity.h"

#include "pushclient/network/PSHAddressController.h"
#include "pushclient/network/PSHSession.h"
#include "pushclient/utilities/PSHUserDefaults.h"

namespace {

enum class Destination { Statistics, UserAttribute, None };

// Type 9 is the last for statistics; 11, the badge report, falls in the user attribute range; 20
// and above have no destination.
Destination destinationOf(uint64_t reportType) {
  if (reportType <= 9) return Destination::Statistics;
  if (reportType <= 19) return Destination::UserAttribute;
  return Destination::None;
}

}  // namespace

std::optional<std::string> PSHClientReportIdentity::appkey() const {
  std::shared_ptr<PSHSessionClient> client = client_.lock();
  std::shared_ptr<PSHUserDefaults> store = client ? client->userDefaults() : nullptr;
  // An empty stored key counts as absent, so callers have one case to test instead of two.
  if (!store || store->appkey().empty()) return std::nullopt;
  return store->appkey();
}

uint32_t PSHClientReportIdentity::uid() const {
  std::shared_ptr<PSHSessionClient> client = client_.lock();
  std::shared_ptr<PSHUserDefaults> store = client ? client->userDefaults() : nullptr;
  return store ? store->uid() : 0;
}

std::optional<std::string> PSHClientReportIdentity::password() const {
  std::shared_ptr<PSHSessionClient> client = client_.lock();
  std::shared_ptr<PSHUserDefaults> store = client ? client->userDefaults() : nullptr;
  return store ? store->password() : std::nullopt;
}

std::optional<std::string> PSHClientReportIdentity::channel() const {
  std::shared_ptr<PSHSessionClient> client = client_.lock();
  if (!client) return std::nullopt;
  return client->channel();
}

int32_t PSHClientReportIdentity::currentNetworkStatus() const {
  std::shared_ptr<PSHNetworkService> service = networkService_.lock();
  // PSHHttpRequest::send takes 0 as no network and posts nothing.
  return service ? service->currentNetworkStatus() : 0;
}

std::string PSHClientReportIdentity::defaultAddress(uint64_t reportType) const {
  std::shared_ptr<PSHSessionClient> client = client_.lock();
  if (!client) return {};
  switch (destinationOf(reportType)) {
    case Destination::Statistics:
      return client->serverEndpoints().defaultReportURL;
    case Destination::UserAttribute:
      return client->serverEndpoints().defaultAttributeURL;
    case Destination::None:
      break;
  }
  return {};
}

std::string PSHClientReportIdentity::backUpAddress(uint64_t reportType) const {
  const Destination destination = destinationOf(reportType);
  // From here on the destination is one of two, which is why the conditionals below can treat
  // anything but Statistics as the user attribute address.
  if (destination == Destination::None) return {};
  std::shared_ptr<PSHNetworkService> service = networkService_.lock();
  std::shared_ptr<PSHSession> session = service ? service->clientSession() : nullptr;
  std::shared_ptr<PSHAddressController> controller = session ? session->addressController() : nullptr;
  if (controller) {
    const std::optional<PSHAddress>& named =
        destination == Destination::Statistics ? controller->reportAddress() : controller->attributeReportAddress();
    // An address that is named but empty falls through to the stored one, just like a missing
    // session or controller.
    if (named && named->httpWrapAddress() && !named->httpWrapAddress()->empty()) return *named->httpWrapAddress();
  }
  std::shared_ptr<PSHSessionClient> client = client_.lock();
  std::shared_ptr<PSHUserDefaults> store = client ? client->userDefaults() : nullptr;
  if (!store) return {};
  std::optional<std::string> stored =
      destination == Destination::Statistics ? store->backupReportAddress() : store->attributeReportAddress();
  return stored.value_or("");
}
