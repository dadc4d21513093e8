/*
 * Keeps play time per level and turns the host's calls about levels, payments, items and bonuses
 * into game events. Level records sit in a table under one lock; a level's time is the sum of the
 * stretches added when it is paused, left or finished, or when the application resigns active. The
 * recording methods check their input, build the attributes, add the player's data under the lock
 * and hand the event on once it is released. Input that fails a check records nothing and is not
 * reported to the caller.
 */
#include "analytics/services/VivIdedeGameAnalytics.h"

#include <cmath>

#include "analytics/core/VivIdedeEvent.h"
#include "analytics/core/VivIdedeSession.h"
#include "platform/device/application_notifications.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/log/log.h"

namespace {

constexpr const char* kLevelEvent = "level";
// In seconds. Stretches up to this length are skipped, and so are negative ones, which a clock set
// back between two stamps would give.
constexpr double kLeastStretch = 0.001;
// Beyond this, hundredths no longer fit a signed 64-bit number.
constexpr double kLargestHundredths = 9.2e18;

}  // namespace

VivIdedeGameAnalytics& VivIdedeGameAnalytics::sharedInstance() {
  static VivIdedeGameAnalytics* game = new VivIdedeGameAnalytics();  // lives as long as the process
  return *game;
}

// The observers capture `this`, which stays valid because sharedInstance never deletes the object.
VivIdedeGameAnalytics::VivIdedeGameAnalytics() {
  plat::NotificationCenter& center = plat::NotificationCenter::defaultCenter();
  // Becoming active restamps the running level, so time spent in the background is not counted.
  // With a resignation at 100, an activation at 160 and a finish at 170, the finish adds 10
  // seconds, not 70.
  observers_.push_back(center.addObserver(plat::UIApplicationDidBecomeActiveNotification, [this](const auto&) {
    std::lock_guard lock(mutex_);
    updateLevelTimestamp(runningLevel_);
  }));
  for (const char* name : {plat::UIApplicationWillResignActiveNotification, plat::UIApplicationWillTerminateNotification}) {
    observers_.push_back(center.addObserver(name, [this](const auto&) {
      std::lock_guard lock(mutex_);
      updateLevelDuration(runningLevel_);
    }));
  }
}

bool VivIdedeGameAnalytics::validLevel(const std::string& level) { return !VVANUtil::isBlank(level); }

std::shared_ptr<VVGameLevel> VivIdedeGameAnalytics::levelNamed(const std::string& level) const {
  auto found = levels_.find(level);
  return found == levels_.end() ? nullptr : found->second;
}

// ---- play time ----

void VivIdedeGameAnalytics::updateLevelTimestamp(const std::optional<std::string>& level) {
  // A paused level is stamped too, without effect on its time: updateLevelDuration skips it until
  // resumeLevel stamps it afresh.
  if (!level || !validLevel(*level)) return;
  if (auto found = levelNamed(*level)) found->setTs(VVANUtil::now());
}

void VivIdedeGameAnalytics::updateLevelDuration(const std::optional<std::string>& level) {
  if (!level || !validLevel(*level)) return;
  std::shared_ptr<VVGameLevel> found = levelNamed(*level);
  // A paused level already has its time in du; counting from its old stamp would add the pause as
  // play time.
  if (!found || !found->running()) return;
  const double current = VVANUtil::now();
  const double stretch = current - found->ts();
  // A skipped stretch leaves the stamp alone, so it is counted with the next one: stamped at 5.0,
  // a call at 5.0005 adds nothing and a call at 7.0 adds the full 2 seconds.
  if (stretch <= kLeastStretch) return;
  found->setDu(found->du() + stretch);
  // The stretch is counted once: a resignation followed by a termination, or
  // a bring-up-to-date before a finish, must not add it again.
  found->setTs(current);
}

// Milliseconds, cut rather than rounded: 12.3456 seconds give 12345. Only the running level has
// its open stretch added first; for another level the sum stands as it was left. A level that is
// not in the table gives 0.
int64_t VivIdedeGameAnalytics::calculateLevelDuration(const std::string& level) {
  std::shared_ptr<VVGameLevel> found = levelNamed(level);
  if (!found) return 0;
  if (runningLevel_ == level) updateLevelDuration(level);
  return static_cast<int64_t>(found->du() * 1000);
}

// ---- levels ----

void VivIdedeGameAnalytics::startLevel(const std::string& level) {
  if (!validLevel(level)) return;
  VivIdedeGameAnalytics& game = sharedInstance();
  plat::Value::Dictionary attributes;
  {
    std::lock_guard lock(game.mutex_);
    // An empty optional is unequal to any string, so the very first start leaves lastLevel_ empty
    // and the update below is skipped. Starting B while A runs makes A the last level.
    if (game.runningLevel_ != level) {
      game.lastLevel_ = game.runningLevel_;
    } else if (!game.lastLevel_) {
      game.lastLevel_ = level;
    }
    game.runningLevel_ = level;
    if (game.lastLevel_ && game.lastLevel_ != level) game.updateLevelDuration(game.lastLevel_);
    std::shared_ptr<VVGameLevel> started = game.levelNamed(level);
    if (started) {
      // A restart counts from zero: after 30 seconds of play and a second start, a finish 10
      // seconds later reports about 10000 milliseconds, not 40000.
      started->setDu(0);
      // A restarted level runs again, even if it was paused.
      started->setRunning(true);
    } else {
      started = VVGameLevel::levelWithName(level);
      game.levels_[level] = started;
    }
    started->setTs(VVANUtil::now());
    attributes = {{"level", plat::Value(level)}, {"status", plat::Value("0")}};
    game.addPlayerAttributes(attributes, false);
  }
  // Sent after the lock is released: mutex_ is not recursive, so code reached from here that
  // called back into this class would otherwise deadlock.
  VivIdedeEvent::gameEvent(kLevelEvent, attributes);
}

void VivIdedeGameAnalytics::finishLevel(const std::optional<std::string>& level) {
  sharedInstance().levelFinish(level, true);
}

void VivIdedeGameAnalytics::failLevel(const std::optional<std::string>& level) {
  sharedInstance().levelFinish(level, false);
}

// Shared end of finishLevel and failLevel, which differ only in the status sent. A name that is
// valid but was never started still records an event, with duration 0.
void VivIdedeGameAnalytics::levelFinish(const std::optional<std::string>& level, bool completed) {
  plat::Value::Dictionary attributes;
  {
    std::lock_guard lock(mutex_);
    const std::optional<std::string> name = level ? level : runningLevel_;
    if (!name || !validLevel(*name)) return;
    // The duration has to be taken before the erase below, which drops the record that holds it.
    attributes = {{"level", plat::Value(*name)},
                  {"status", plat::Value(completed ? "1" : "-1")},
                  {"duration", plat::Value(calculateLevelDuration(*name))}};
    // The level is already set and may not be the running one, so addPlayerAttributes must not
    // overwrite it: A can be finished while B runs.
    addPlayerAttributes(attributes, false);
    levels_.erase(*name);
  }
  VivIdedeEvent::gameEvent(kLevelEvent, attributes);
}

void VivIdedeGameAnalytics::pauseLevelLocked(const std::string& level) {
  if (!validLevel(level)) return;
  std::shared_ptr<VVGameLevel> found = levelNamed(level);
  if (!found) return;
  // Add the stretch before clearing the flag; updateLevelDuration ignores a level that is not
  // running, and the time since the last stamp would be lost.
  updateLevelDuration(level);
  found->setRunning(false);
}

void VivIdedeGameAnalytics::pauseLevel(const std::string& level) {
  VivIdedeGameAnalytics& game = sharedInstance();
  std::lock_guard lock(game.mutex_);
  game.pauseLevelLocked(level);
}

void VivIdedeGameAnalytics::resumeLevel(const std::string& level) {
  if (!validLevel(level)) return;
  VivIdedeGameAnalytics& game = sharedInstance();
  std::lock_guard lock(game.mutex_);
  std::shared_ptr<VVGameLevel> found = game.levelNamed(level);
  if (!found) return;
  // The new stamp leaves the pause out of the play time; du keeps what was played before it.
  found->setTs(VVANUtil::now());
  found->setRunning(true);
  if (game.runningLevel_ != level) {
    game.lastLevel_ = game.runningLevel_;
    if (game.lastLevel_) game.pauseLevelLocked(*game.lastLevel_);
  }
  game.runningLevel_ = level;
  // When the branch above has just paused this level, the second pause adds nothing, because the
  // level no longer counts as running.
  if (game.lastLevel_ && game.lastLevel_ != level) game.pauseLevelLocked(*game.lastLevel_);
}

// ---- money and items ----

std::optional<int64_t> VivIdedeGameAnalytics::hundredths(double value) {
  // Scaling can overflow to infinity even for a finite value, so the check is made on the product.
  const double scaled = value * 100;
  if (!std::isfinite(scaled) || std::fabs(scaled) > kLargestHundredths) return std::nullopt;
  // Rounded, not truncated: 0.29 is 28.999… hundredths in binary.
  return std::llround(scaled);
}

void VivIdedeGameAnalytics::addPlayerAttributes(plat::Value::Dictionary& attributes, bool withLevel) const {
  if (userLevel_) attributes["user_level"] = plat::Value(*userLevel_);
  if (withLevel && runningLevel_) attributes["level"] = plat::Value(*runningLevel_);
}

// Judged on the rounded hundredths: a cash of 0.004 rounds to 0 and is refused, 0.006 rounds to 1
// and passes. Coins may be zero.
bool VivIdedeGameAnalytics::validPay(double cash, double coin) {
  const std::optional<int64_t> cashHundredths = hundredths(cash);
  const std::optional<int64_t> coinHundredths = hundredths(coin);
  return cashHundredths && coinHundredths && *cashHundredths >= 1 && *coinHundredths >= 0;
}

void VivIdedeGameAnalytics::pay(double cash, int32_t source, double coin) {
  if (!validPay(cash, coin)) return;
  // The dereferences rely on validPay having found a value for both amounts.
  plat::Value::Dictionary attributes{{"cash", plat::Value(*hundredths(cash))},
                                     {"source", plat::Value(source)},
                                     {"coin", plat::Value(*hundredths(coin))}};
  {
    VivIdedeGameAnalytics& game = sharedInstance();
    std::lock_guard lock(game.mutex_);
    game.addPlayerAttributes(attributes, true);
  }
  VivIdedeEvent::gameEvent("pay", attributes);
}

// Records two events, the payment and then the purchase. The same validPay test guards the second,
// so no purchase appears without its payment; buy adds checks of its own, so with amount 0 only
// the payment is recorded.
void VivIdedeGameAnalytics::pay(double cash, int32_t source, const std::string& item, int32_t amount, double price) {
  const double coin = amount * price;
  pay(cash, source, coin);
  if (validPay(cash, coin)) buy(item, amount, price);
}

void VivIdedeGameAnalytics::buyOrUse(const char* eventID, const std::string& item, int32_t amount, double price) {
  // Written as a negation so that a NaN price is refused too; `price < 0` would let it through.
  if (!validLevel(item) || amount < 1 || !(price >= 0)) return;
  // Rounded after multiplying, so the error is not repeated per item: 3 items at 0.29 give 87.
  const double coin = std::round(static_cast<double>(amount) * price * 100);
  if (!std::isfinite(coin)) return;
  plat::Value::Dictionary attributes{
      {"coin", plat::Value(coin)}, {"item", plat::Value(item)}, {"amount", plat::Value(amount)}};
  {
    VivIdedeGameAnalytics& game = sharedInstance();
    std::lock_guard lock(game.mutex_);
    game.addPlayerAttributes(attributes, true);
  }
  VivIdedeEvent::gameEvent(eventID, attributes);
}

void VivIdedeGameAnalytics::buy(const std::string& item, int32_t amount, double price) {
  buyOrUse("buy", item, amount, price);
}

void VivIdedeGameAnalytics::use(const std::string& item, int32_t amount, double price) {
  buyOrUse("use", item, amount, price);
}

void VivIdedeGameAnalytics::bonus(double coin, int32_t source) {
  const std::optional<int64_t> coinHundredths = hundredths(coin);
  if (!coinHundredths || *coinHundredths < 0) return;
  plat::Value::Dictionary attributes{{"coin", plat::Value(*coinHundredths)}, {"bonus_source", plat::Value(source)}};
  {
    VivIdedeGameAnalytics& game = sharedInstance();
    std::lock_guard lock(game.mutex_);
    game.addPlayerAttributes(attributes, true);
  }
  VivIdedeEvent::gameEvent("bonus", attributes);
}

void VivIdedeGameAnalytics::bonus(const std::string& item, int32_t amount, double price, int32_t source) {
  // Checked before either event, so that no bonus is recorded for an item that buy would then
  // refuse.
  if (!validLevel(item) || amount < 1 || !(price >= 0)) return;
  bonus(amount * price, source);
  buy(item, amount, price);
}

// ---- the player ----

void VivIdedeGameAnalytics::setUserLevelId(int32_t level) {
  VivIdedeGameAnalytics& game = sharedInstance();
  std::lock_guard lock(game.mutex_);
  // Kept as text; it goes out as "user_level" with the game events recorded from now on.
  game.userLevel_ = std::to_string(level);
}

std::optional<plat::Value::Dictionary> VivIdedeGameAnalytics::userInfo() { return std::nullopt; }

void VivIdedeGameAnalytics::profileSignInWithPUID(const std::string& puid) { VivIdedeSession::profileSignInPUID(puid); }

void VivIdedeGameAnalytics::profileSignInWithPUID(const std::string& puid, const std::string& provider) {
  VivIdedeSession::profileSignInPUID(puid, provider);
}

void VivIdedeGameAnalytics::profileSignOff() { VivIdedeSession::profileSignOff(); }

void VivIdedeGameAnalytics::setUserLevel(const std::string&) {
  plat::log("ZADAV: WARNING setUserLevel is deprecated, please use setUserLevelId: API");
}

void VivIdedeGameAnalytics::setUserID(const std::string&, int32_t, int32_t, const std::string&) {
  plat::log("ZADAV: WARNING setUserID: is deprecated, please use active user relevant APIs");
}

// ---- state ----

std::optional<std::string> VivIdedeGameAnalytics::runningLevel() const {
  std::lock_guard lock(mutex_);
  return runningLevel_;
}

std::optional<std::string> VivIdedeGameAnalytics::lastLevel() const {
  std::lock_guard lock(mutex_);
  return lastLevel_;
}

std::optional<double> VivIdedeGameAnalytics::levelDuration(const std::string& level) const {
  std::lock_guard lock(mutex_);
  std::shared_ptr<VVGameLevel> found = levelNamed(level);
  // Leaves out the stretch still open, since nothing is brought up to date here.
  return found ? std::optional<double>(found->du()) : std::nullopt;
}

void VivIdedeGameAnalytics::clean() {
  std::lock_guard lock(mutex_);
  levels_.clear();
}

void VivIdedeGameAnalytics::resetForTesting() {
  std::lock_guard lock(mutex_);
  levels_.clear();
  runningLevel_.reset();
  lastLevel_.reset();
  userLevel_.reset();
}
