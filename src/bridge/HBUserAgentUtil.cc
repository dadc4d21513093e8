/*
 * Finds the system's own user agent and controls who may replace the registered one. The agent
 * comes from memory, else from the stored defaults if device, system and language still match,
 * else from a fresh web view. Since the registered agent is shared, a controller takes the lock,
 * receives a token, sets its agent with that token and releases it; waiting requests are served in
 * order of arrival. All state belongs to the main thread.
 */
#include "bridge/HBUserAgentUtil.h"

#include <deque>
#include <limits>
#include <optional>
#include <utility>

#include "platform/foundation/clock/random.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/format.h"
#include "platform/ui/ui_device.h"
#include "platform/web/web_view.h"

namespace {

// hasOwner is needed because an empty weak pointer also reads as expired: without the flag, a
// request made with no owner would be dropped as if its owner had gone.
struct LockRequest {
  bool hasOwner = false;
  std::weak_ptr<const void> owner;
  HBUserAgentUtil::LockBlock block;
};

// Main thread only, like every web view.
struct LockState {
  std::optional<std::string> cachedUserAgent;
  plat::ObserverToken localeObserver;
  // 0 means the lock is free. lastToken just counts up between resets, so an old token does not
  // match a later holder.
  int64_t currentToken = 0;
  int64_t lastToken = 0;
  std::deque<LockRequest> queue;
};

// Every class operation but the pure text ones comes through here.
LockState& state() {
  plat::ThreadChecker::mainThread().assertOnValidThread("HBUserAgentUtil");
  static LockState* instance = new LockState();
  return *instance;
}

std::string conditionsText() {
  const std::vector<std::string> languages = plat::Device::preferredLanguages();
  const std::string locale = languages.empty() ? std::string() : languages.front();
  return plat::format("%@ %@ %@", plat::UIDevice::currentDevice().model(),
                      plat::UIDevice::currentDevice().systemVersion(), locale);
}

// Looks for a trailing " (digits)", of which the shortest, " (7)", has four characters. On
// success, start is the index of the space: for "Agent (42)" the digits begin at 7 and start is 5,
// so erasing from there leaves "Agent".
bool endsWithIdentityNumber(const std::string& text, size_t* start) {
  if (text.size() < 4 || text.back() != ')') return false;
  size_t i = text.size() - 1;
  size_t digits = 0;
  while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') {
    --i;
    ++digits;
  }
  if (digits == 0 || i < 2 || text[i - 1] != '(' || text[i - 2] != ' ') return false;
  *start = i - 2;
  return true;
}

// A fresh web view's navigator.userAgent, read with no "UserAgent" registered:
// a controller's own agent must never pass for the system's.
std::string measureUserAgent() {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  const std::optional<std::string> registered = defaults->stringForKey(HBUserAgentUtil::kUserAgentKey);
  plat::Value::Dictionary cleared;
  cleared[HBUserAgentUtil::kUserAgentKey] = plat::Value(std::string());
  defaults->registerDefaults(cleared);
  std::string measured;
  {
    // The inner block ends the web view's life before the previous agent is registered again.
    std::shared_ptr<plat::WebView> webView = plat::WebView::create();
    measured = webView->stringByEvaluatingJavaScriptFromString("navigator.userAgent");
    // A page that did not answer in time (an engine slow to start) must not
    // leave every controller an empty agent: the web view's own stands in.
    if (measured.empty()) measured = webView->userAgent();
  }
  if (registered) {
    plat::Value::Dictionary restored;
    restored[HBUserAgentUtil::kUserAgentKey] = plat::Value(*registered);
    defaults->registerDefaults(restored);
  }
  return HBUserAgentUtil::stripIdentityNumber(measured);
}

void grant(LockRequest request) {
  LockState& s = state();
  // The token is in force before the block runs, so the block can already use or release it, and a
  // lock request made while it is held is queued.
  s.currentToken = ++s.lastToken;
  request.block(s.currentToken);
}

void checkToken(int64_t given) {
  const int64_t expected = state().currentToken;
  if (given != expected) throw HBUserAgentLockError(plat::format("Got token %ld, expected %ld", given, expected));
}

}  // namespace

// Repeats until no number is left, so "Agent (1) (2)" becomes "Agent".
std::string HBUserAgentUtil::stripIdentityNumber(const std::string& userAgent) {
  std::string text = userAgent;
  size_t start = 0;
  while (endsWithIdentityNumber(text, &start)) text.erase(start);
  return text;
}

int64_t HBUserAgentUtil::newIdentityNumber() {
  // Starts at 1, so an identity is never 0 or negative.
  return plat::Random::shared().uniformInt(1, std::numeric_limits<int64_t>::max());
}

std::string HBUserAgentUtil::originalUserAgent() {
  LockState& s = state();
  if (s.cachedUserAgent) return *s.cachedUserAgent;
  if (!s.localeObserver.isRegistered()) {
    s.localeObserver = plat::NotificationCenter::defaultCenter().addObserver(
        kCurrentLocaleDidChangeNotification, [](const plat::Notification&) { onAppLocaleDidChange(); });
  }
  const std::string conditions = conditionsText();
  auto defaults = plat::UserDefaults::standardUserDefaults();
  const std::optional<std::string> storedConditions = defaults->stringForKey(kCachedUserAgentVersionKey);
  const std::optional<std::string> stored = defaults->stringForKey(kCachedUserAgentKey);
  size_t ignored = 0;
  // A stored agent carrying a controller's number was measured wrongly: measure again.
  if (stored && !stored->empty() && storedConditions == conditions && !endsWithIdentityNumber(*stored, &ignored)) {
    s.cachedUserAgent = *stored;
    return *stored;
  }
  const std::string measured = measureUserAgent();
  s.cachedUserAgent = measured;
  defaults->setObject(plat::Value(measured), kCachedUserAgentKey);
  defaults->setObject(plat::Value(conditions), kCachedUserAgentVersionKey);
  defaults->synchronize();
  return measured;
}

// Clears just the copy in memory. The next originalUserAgent call compares the conditions and may
// still reuse the stored agent if they are unchanged.
void HBUserAgentUtil::onAppLocaleDidChange() { state().cachedUserAgent.reset(); }

void HBUserAgentUtil::acquireLock(LockBlock block) {
  LockRequest request;
  request.block = std::move(block);
  // With the lock free, the block runs before acquireLock returns; otherwise it runs later, from
  // inside another holder's releaseLock.
  if (state().currentToken == 0) {
    grant(std::move(request));
    return;
  }
  state().queue.push_back(std::move(request));
}

void HBUserAgentUtil::acquireLock(std::weak_ptr<const void> owner, LockBlock block) {
  LockRequest request;
  request.hasOwner = true;
  request.owner = std::move(owner);
  request.block = std::move(block);
  if (state().currentToken == 0) {
    grant(std::move(request));
    return;
  }
  state().queue.push_back(std::move(request));
}

void HBUserAgentUtil::releaseLock(int64_t* lockToken) {
  if (!lockToken || *lockToken == 0) return;
  // Throws on a wrong token before anything changes, so the caller's variable and the lock stay as
  // they were.
  checkToken(*lockToken);
  *lockToken = 0;
  LockState& s = state();
  // The lock passes straight to the next request without becoming free in between. If token 1 is
  // released while A, whose owner has gone, and B wait, A is dropped without using a number and B
  // gets 2. The request leaves the queue before its block runs, so a block that releases at once
  // serves the one after it.
  while (!s.queue.empty()) {
    LockRequest next = std::move(s.queue.front());
    s.queue.pop_front();
    if (next.hasOwner && next.owner.expired()) continue;  // its owner went while it waited
    s.currentToken = ++s.lastToken;
    plat::log("Gave lock %ld", s.currentToken);
    next.block(s.currentToken);
    return;
  }
  s.currentToken = 0;
}

void HBUserAgentUtil::setUserAgent(const std::string& userAgent, int64_t lockToken) {
  checkToken(lockToken);
  plat::Value::Dictionary defaults;
  defaults[kUserAgentKey] = plat::Value(userAgent);
  plat::UserDefaults::standardUserDefaults()->registerDefaults(defaults);
}

int64_t HBUserAgentUtil::currentLockToken() { return state().currentToken; }

size_t HBUserAgentUtil::pendingLockRequests() { return state().queue.size(); }

void HBUserAgentUtil::resetForTesting() {
  LockState& s = state();
  s.cachedUserAgent.reset();
  s.localeObserver.remove();
  s.currentToken = 0;
  s.lastToken = 0;
  // Waiting blocks are dropped without being called. The stored defaults are not touched, so the
  // next originalUserAgent call may still read the agent from there.
  s.queue.clear();
}
