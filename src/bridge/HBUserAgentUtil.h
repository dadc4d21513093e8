#pragma once
// The user agent of the process's web views comes from one registered default,
// "UserAgent". Whoever changes it holds a lock on it until its own page load is
// over; the others wait in a queue. Also measures and caches the system web
// view's own user agent. Class operations only; main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

// Using a token that does not hold the lock is a programming error.
class HBUserAgentLockError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};

class HBUserAgentUtil {
 public:
  using LockBlock = std::function<void(int64_t lockToken)>;

  static constexpr const char* kUserAgentKey = "UserAgent";
  static constexpr const char* kCachedUserAgentKey = "Hybrid-User-Agent";
  static constexpr const char* kCachedUserAgentVersionKey = "Hybrid-User-Agent-Version";
  // Posted when the user's language or region changes.
  static constexpr const char* kCurrentLocaleDidChangeNotification = "NSCurrentLocaleDidChangeNotification";

  // The system web view's own user agent, measured once per device model,
  // system version and locale, and kept in the user defaults.
  static std::string originalUserAgent();
  // Forgets the cached user agent: the next originalUserAgent compares again.
  static void onAppLocaleDidChange();

  // Runs `block` at once with a new token when the lock is free; otherwise
  // queues it. A request made with an owner is dropped, when its turn comes,
  // if the owner is gone by then, so that a torn-down holder-to-be can never
  // keep the lock.
  static void acquireLock(LockBlock block);
  static void acquireLock(std::weak_ptr<const void> owner, LockBlock block);
  // Hands the lock to the next live request, or frees it; sets *lockToken to 0.
  // A token of 0 does nothing. Throws HBUserAgentLockError for another token.
  static void releaseLock(int64_t* lockToken);
  // Registers "UserAgent" (not stored across launches). Throws
  // HBUserAgentLockError unless `lockToken` holds the lock.
  static void setUserAgent(const std::string& userAgent, int64_t lockToken);

  // The token holding the lock (0 when free) and the requests waiting.
  static int64_t currentLockToken();
  static size_t pendingLockRequests();
  // Back to a fresh process: lock free, no queue, nothing cached, tokens from 1.
  static void resetForTesting();

  // Cuts a trailing " (<digits>)", the mark a controller adds to its agent.
  static std::string stripIdentityNumber(const std::string& userAgent);
  // A new number for a controller to add to its agent: positive and drawn
  // from the platform's random source, so that no page but the controller's
  // own (which reads it from its user agent) can name the controller by
  // guessing. Any thread.
  static int64_t newIdentityNumber();
};
