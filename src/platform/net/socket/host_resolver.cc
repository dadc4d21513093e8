/*
 * Turns a host name into IPv4 addresses as text, trying the cheapest answer first: a dotted
 * address, then the installed host table, then the reserved names, and only then getaddrinfo. The
 * asynchronous form runs this blocking lookup on the global queue and posts the result to the
 * asking loop. A state object shared by the handle and the posted work decides there whether the
 * completion still runs.
 */
#include "platform/net/socket/host_resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>

#include "platform/foundation/runloop/dispatch_queue.h"
#include "platform/foundation/text/text.h"
#include "platform/net/socket/host_table.h"

namespace plat {

struct HostResolution::State {
  // Read and written on the asking loop's thread only.
  bool cancelled = false;
  bool completed = false;
};

// Only marks the state: a lookup under way runs to its end, and its answer is dropped when
// delivered. A default-made handle has no state and ignores the call.
void HostResolution::cancel() {
  if (state_) state_->cancelled = true;
}

bool HostResolution::isActive() const { return state_ && !state_->cancelled && !state_->completed; }

namespace {

// Names that must never reach a real resolver (RFC 6761): the answer is
// known here, and asking would send a query off the machine.
enum class Reserved { No, Invalid, Localhost };

// Case and trailing dots don't count, so "LocalHost." is Localhost. The suffixes include their
// dot, so "notlocalhost" is No. A name that is empty or all dots is Invalid.
Reserved reservedName(std::string_view host) {
  std::string name = text::toLower(host);
  while (!name.empty() && name.back() == '.') name.pop_back();
  if (name.empty()) return Reserved::Invalid;
  if (name == "invalid" || name.ends_with(".invalid")) return Reserved::Invalid;
  if (name == "localhost" || name.ends_with(".localhost")) return Reserved::Localhost;
  return Reserved::No;
}

std::vector<std::string> systemLookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_INET;
  // Without a socket type, getaddrinfo may list an address once for each type it supports.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* result = nullptr;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &result) != 0) return {};
  std::vector<std::string> addresses;
  for (addrinfo* entry = result; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET || !entry->ai_addr) continue;
    char text[INET_ADDRSTRLEN] = {};
    const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
    if (!inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) continue;
    if (std::find(addresses.begin(), addresses.end(), text) == addresses.end()) addresses.emplace_back(text);
  }
  ::freeaddrinfo(result);
  return addresses;
}

}  // namespace

std::vector<std::string> HostResolver::resolveIPv4Now(std::string_view host) {
  in_addr literal{};
  const std::string name(host);
  if (inet_pton(AF_INET, name.c_str(), &literal) == 1) return {name};
  // Asked before the reserved names, so that a listed name under "invalid" gets its address
  // instead of an empty answer. Holding the table keeps the entry valid while its address is
  // copied.
  if (std::shared_ptr<const HostTable> table = HostTable::installed()) {
    if (const HostTableEntry* entry = table->find(host)) return {entry->address};
  }
  switch (reservedName(host)) {
    case Reserved::Invalid:
      return {};
    case Reserved::Localhost:
      return {"127.0.0.1"};
    case Reserved::No:
      break;
  }
  return systemLookup(name);
}

HostResolution HostResolver::resolveIPv4(RunLoop& loop, std::string host, Completion completion) {
  auto state = std::make_shared<HostResolution::State>();
  // Weak, so a lookup doesn't keep the loop alive; if the loop is gone by the end, the completion
  // never runs. The loop itself must be owned by a shared_ptr.
  std::weak_ptr<RunLoop> target = loop.shared_from_this();
  auto deliver = [state, completion = std::move(completion)](std::vector<std::string> addresses) {
    // Checked at delivery, so a cancel made after the answer was posted still counts.
    if (state->cancelled) return;
    // Set first, so that isActive() is already false inside the completion.
    state->completed = true;
    completion(std::move(addresses));
  };
  // Queued work holds virtual time still until the answer has been posted.
  DispatchQueue::global().async([target, host = std::move(host), deliver = std::move(deliver)]() mutable {
    std::vector<std::string> addresses = resolveIPv4Now(host);
    if (auto loop = target.lock()) {
      loop->post([deliver = std::move(deliver), addresses = std::move(addresses)]() mutable {
        deliver(std::move(addresses));
      });
    }
  });
  return HostResolution(state);
}

}  // namespace plat
