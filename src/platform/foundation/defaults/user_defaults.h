#pragma once
// User defaults: the application's settings, kept in its preferences property
// list (the persistent domain) with a volatile registration domain behind it.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

namespace plat {

class UserDefaults {
 public:
  // The current application's defaults, in
  // <sandbox>/Library/Preferences/<identifier>.plist. A new instance takes
  // over when the device folder or the application changes.
  static std::shared_ptr<UserDefaults> standardUserDefaults();
  // Forgets the shared instance (and with it the registration domain); the
  // next standardUserDefaults() reads the file afresh.
  static void resetStandardUserDefaults();

  // Defaults kept in the given preferences file, read now. A missing file is
  // an empty domain; an unreadable one is logged, gives what can be read of
  // it (see plist::readSalvaging) and is kept until the next write, which
  // first moves it aside (files::moveUnreadableAside).
  explicit UserDefaults(std::filesystem::path preferencesFile);
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  const std::filesystem::path& preferencesFile() const { return file_; }

  // The persistent value, else the registered one, else absent.
  Value objectForKey(std::string_view key) const;
  // Stores the value and writes the file at once (binary, atomically).
  // Absent removes the key. A value that cannot go into a property list (the
  // null object anywhere in it) is refused with a log line: false. A failed
  // write is logged, keeps the old file and is retried by the next change or
  // synchronize().
  bool setObject(Value value, std::string_view key);
  void removeObjectForKey(std::string_view key);
  // Whether memory holds changes the file lacks (a write failed): a caller
  // that must know a value is on disk asks after setting it.
  bool hasUnwrittenChanges() const;

  // Typed reads. Strings come back as they are and numbers as text; other
  // types give nullopt.
  std::optional<std::string> stringForKey(std::string_view key) const;
  // Through the value's own coercions ("2" is 2, "YES" is true); 0 or false
  // when missing or of a type without a number in it.
  int64_t integerForKey(std::string_view key) const;
  double doubleForKey(std::string_view key) const;
  bool boolForKey(std::string_view key) const;
  std::optional<Value::Array> arrayForKey(std::string_view key) const;
  std::optional<Value::Dictionary> dictionaryForKey(std::string_view key) const;
  std::optional<Data> dataForKey(std::string_view key) const;

  // Adds to the registration domain (kept in memory only), consulted when
  // the persistent domain has no value for a key.
  void registerDefaults(const Value::Dictionary& defaults);

  // Writes pending changes if an earlier write failed; otherwise reads the
  // file again, taking in changes made to it from outside. True when memory
  // and file agree afterwards.
  bool synchronize();

  // Both domains merged, persistent values winning.
  Value::Dictionary dictionaryRepresentation() const;

 private:
  enum class LoadResult { Loaded, Missing, Unreadable };
  LoadResult loadLocked();
  bool writeLocked();
  const Value& lookupLocked(std::string_view key) const;

  const std::filesystem::path file_;
  // One lock for both domains: service clients read and write defaults from
  // their own threads.
  mutable std::mutex mutex_;
  Value::Dictionary persistent_;
  Value::Dictionary registered_;
  bool dirty_ = false;           // memory holds changes the file lacks
  // Why the file could not be read: it is moved aside before it is replaced.
  std::optional<std::string> unreadableReason_;
};

}  // namespace plat
