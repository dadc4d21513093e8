#pragma once
// Names mapped to where this machine serves them: the device's hosts file.
// A run can send the service clients' fixed host names (under the reserved
// domain "invalid", which never resolves) to servers on this machine without
// changing the clients. Host resolution answers a listed name with its
// address, and the URL-loading system connects a listed name's requests to
// its address and, when the entry gives one, its port (whatever port the URL
// names), the request still naming the host it was made for.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct HostTableEntry {
  std::string host;     // lower case, without a trailing dot
  std::string address;  // dotted IPv4
  std::optional<uint16_t> port;
};

class HostTable {
 public:
  // One entry a line, "NAME ADDRESS" or "NAME ADDRESS:PORT"; "#" starts a
  // comment, blank lines are skipped. Nullopt, with the line's number and
  // what is wrong in `error`, for a malformed line, an address that is not
  // dotted IPv4, a port outside 1 to 65535 or a name listed twice.
  static std::optional<HostTable> parse(std::string_view text, std::string& error);
  // The same from a file; `error` names the file.
  static std::optional<HostTable> load(const std::filesystem::path& file, std::string& error);

  const std::vector<HostTableEntry>& entries() const { return entries_; }
  // The entry for `host` (case and a trailing dot ignored), or null.
  const HostTableEntry* find(std::string_view host) const;

  // The process's table, which host resolution and URL loading honour; null
  // until one is installed. Safe from any thread; installing null removes it.
  static std::shared_ptr<const HostTable> installed();
  static void install(std::shared_ptr<const HostTable> table);

 private:
  std::vector<HostTableEntry> entries_;
};

}  // namespace plat
