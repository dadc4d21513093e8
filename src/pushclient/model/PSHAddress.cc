/*
 * Parses and prints server addresses. The text, dictionary and URL forms each reject an empty host
 * but repair a bad port, so an address that exists has a non-empty host and a port from 1 to 65535
 * when it comes from one of these factories.
 */
#include "pushclient/model/PSHAddress.h"

#include "platform/foundation/url/url.h"

namespace {

uint16_t portOrDefault(int64_t port) {
  // The range is tested before the cast, which would otherwise wrap: 73616 would turn into 8080.
  // Here 0, -5 and 73616 all give 80.
  if (port <= 0 || port > 65535) return PSHAddress::kDefaultPort;
  return static_cast<uint16_t>(port);
}

// The path of a URL's text: from the first "/" after its "//".
std::string pathOfResourceAddress(std::string_view address) {
  const size_t authority = address.find("//");
  if (authority == std::string_view::npos) return {};
  // Searching starts 2 past the match to skip the double slash itself; otherwise its second slash
  // would be taken for the start of the path.
  const size_t path = address.find('/', authority + 2);
  if (path == std::string_view::npos) return {};
  return std::string(address.substr(path));
}

}  // namespace

PSHAddress::PSHAddress(std::string host, uint16_t port, std::optional<std::string> httpWrapAddress)
    : host_(std::move(host)), port_(port), httpWrapAddress_(std::move(httpWrapAddress)) {}

std::optional<PSHAddress> PSHAddress::addressWithString(std::string_view text) {
  const size_t colon = text.find(':');
  // Without a colon, find gives npos and substr takes the whole text as the host. The same holds
  // for the second colon below, so "host:7000:x" gives port 7000.
  const std::string_view host = text.substr(0, colon);
  if (host.empty()) return std::nullopt;
  int64_t port = 0;
  if (colon != std::string_view::npos) {
    std::string_view rest = text.substr(colon + 1);
    rest = rest.substr(0, rest.find(':'));
    port = plat::Value(rest).integerValue();
  }
  return PSHAddress(std::string(host), portOrDefault(port));
}

std::optional<PSHAddress> PSHAddress::addressWithDictionary(const plat::Value& dictionary) {
  const plat::Value& host = dictionary[kHostKey];
  if (!host.isString() || host.asString().empty()) return std::nullopt;
  return PSHAddress(host.asString(), portOrDefault(dictionary[kPortKey].integerValue()));
}

std::optional<PSHAddress> PSHAddress::addressWithString(std::string_view text, std::string_view resourceAddress) {
  std::optional<PSHAddress> address = addressWithString(text);
  if (!address) return std::nullopt;
  const std::string path = pathOfResourceAddress(resourceAddress);
  // The port is always written out, even when it is 80.
  std::string url = "http://" + address->host_ + ":" + std::to_string(address->port_) + path;
  address->httpWrapAddress_ = std::move(url);
  return address;
}

std::optional<PSHAddress> PSHAddress::addressWithURL(std::string_view text) {
  const std::optional<plat::Url> url = plat::Url::parse(text);
  if (!url || !url->host() || url->host()->empty()) return std::nullopt;
  int64_t port = url->port().value_or(0);
  // Must come before portOrDefault, which would turn the missing port of an https URL into 80.
  if (port == 0 && url->scheme() == "https") port = 443;
  return PSHAddress(*url->host(), portOrDefault(port), std::string(text));
}

plat::Value PSHAddress::infoDictionary() const {
  // The HTTP URL is left out, so an address read back with addressWithDictionary has none and
  // compares unequal to an original that had one.
  return plat::Value::dictionary({{kHostKey, host_}, {kPortKey, static_cast<int64_t>(port_)}});
}

std::string PSHAddress::description() const { return host_ + ":" + std::to_string(port_); }
