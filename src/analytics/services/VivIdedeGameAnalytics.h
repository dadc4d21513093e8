#pragma once
// The analytics client's interface for games: levels with their play time,
// payments, purchases, item use and bonuses, each recorded as a game event
// with fixed identifiers and attribute names. Any thread: the level table is
// kept under one lock, since the host's calls and the life-cycle
// notifications (main thread) may come from different threads.

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "analytics/records/VVGameLevel.h"
#include "platform/foundation/notifications/notification_center.h"
#include "platform/foundation/value/value.h"

class VivIdedeGameAnalytics {
 public:
  static VivIdedeGameAnalytics& sharedInstance();

  // ---- levels ----
  static void startLevel(const std::string& level);
  // No level (nullopt) means the running one.
  static void finishLevel(const std::optional<std::string>& level);
  static void failLevel(const std::optional<std::string>& level);
  static void pauseLevel(const std::string& level);
  static void resumeLevel(const std::string& level);
  // Not empty once blanks are trimmed.
  static bool validLevel(const std::string& level);

  // ---- money and items: amounts go out in hundredths, rounded; a value that
  // is not finite or does not fit records nothing ----
  static void pay(double cash, int32_t source, double coin);
  static void pay(double cash, int32_t source, const std::string& item, int32_t amount, double price);
  static void buy(const std::string& item, int32_t amount, double price);
  static void use(const std::string& item, int32_t amount, double price);
  static void bonus(double coin, int32_t source);
  static void bonus(const std::string& item, int32_t amount, double price, int32_t source);
  // Hundredths of `value`, rounded; nullopt when not finite or out of range.
  static std::optional<int64_t> hundredths(double value);

  // ---- the player ----
  static void setUserLevelId(int32_t level);
  // Never filled: always absent.
  static std::optional<plat::Value::Dictionary> userInfo();
  static void profileSignInWithPUID(const std::string& puid);
  static void profileSignInWithPUID(const std::string& puid, const std::string& provider);
  static void profileSignOff();
  // Deprecated: each only logs a warning.
  static void setUserLevel(const std::string& level);
  static void setUserID(const std::string& userID, int32_t sex, int32_t age, const std::string& platform);

  // State, for tests and the description.
  std::optional<std::string> runningLevel() const;
  std::optional<std::string> lastLevel() const;
  // Seconds played so far by a level in the table (nullopt when absent).
  std::optional<double> levelDuration(const std::string& level) const;

  // Empties the level table and the player's level.
  void clean();
  void resetForTesting();

 private:
  VivIdedeGameAnalytics();

  // All below: the lock held.
  void updateLevelTimestamp(const std::optional<std::string>& level);
  void updateLevelDuration(const std::optional<std::string>& level);
  int64_t calculateLevelDuration(const std::string& level);
  void levelFinish(const std::optional<std::string>& level, bool completed);
  void pauseLevelLocked(const std::string& level);
  // The attributes every money and item event carries besides its own.
  void addPlayerAttributes(plat::Value::Dictionary& attributes, bool withLevel) const;
  std::shared_ptr<VVGameLevel> levelNamed(const std::string& level) const;

  static void buyOrUse(const char* eventID, const std::string& item, int32_t amount, double price);
  static bool validPay(double cash, double coin);

  mutable std::mutex mutex_;
  std::map<std::string, std::shared_ptr<VVGameLevel>> levels_;
  std::optional<std::string> runningLevel_;
  std::optional<std::string> lastLevel_;
  std::optional<std::string> userLevel_;
  std::vector<plat::ObserverToken> observers_;
};
