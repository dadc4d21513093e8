/*
 * Keeps settings in two in-memory dictionaries, persistent and registered, and mirrors the
 * persistent one to a property list file. Reads try the persistent dictionary first, and the typed
 * getters convert the copy that objectForKey hands them. A change updates memory and then rewrites
 * the whole file; if that fails, dirty_ stays set and synchronize() writes instead of reloading.
 * Methods ending in Locked expect mutex_ to be held, and since it is not recursive, they must not
 * call the public methods that lock it. The shared instance has a separate mutex.
 */
#include "platform/foundation/defaults/user_defaults.h"

#include <system_error>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/files/unreadable_file.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/value/error.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// Guards the shared instance, which any thread may ask for.
std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}
// The root is remembered beside the instance so that a later call can tell that the sandbox has
// changed.
struct SharedDefaults {
  fs::path sandboxRoot;
  std::shared_ptr<UserDefaults> defaults;
};
SharedDefaults& shared() {
  static SharedDefaults instance;
  return instance;
}

// Property lists have no null object and no absent value, at any depth.
bool isPropertyListValue(const Value& value) {
  // One null at any depth refuses the whole value: for {"a": [1, null]} the array answers false,
  // and so does the dictionary around it.
  switch (value.type()) {
    case Value::Type::Absent:
    case Value::Type::Null:
      return false;
    case Value::Type::Array:
      for (const Value& item : value.asArray()) {
        if (!isPropertyListValue(item)) return false;
      }
      return true;
    case Value::Type::Dictionary:
      for (const auto& [key, item] : value.asDictionary()) {
        if (!isPropertyListValue(item)) return false;
      }
      return true;
    default:
      return true;
  }
}

}  // namespace

std::shared_ptr<UserDefaults> UserDefaults::standardUserDefaults() {
  Sandbox sandbox = Sandbox::current();
  std::lock_guard lock(sharedMutex());
  SharedDefaults& current = shared();
  if (!current.defaults || current.sandboxRoot != sandbox.root()) {
    fs::path file = sandbox.preferencesDirectory() / (sandbox.identifier() + ".plist");
    // Built under the shared lock, so two threads cannot each create an instance for the same
    // file. Callers still holding the earlier pointer keep that instance alive.
    current.defaults = std::make_shared<UserDefaults>(std::move(file));
    current.sandboxRoot = sandbox.root();
  }
  return current.defaults;
}

void UserDefaults::resetStandardUserDefaults() {
  std::lock_guard lock(sharedMutex());
  shared() = SharedDefaults{};
}

UserDefaults::UserDefaults(fs::path preferencesFile) : file_(std::move(preferencesFile)) {
  std::lock_guard lock(mutex_);
  loadLocked();
}

UserDefaults::LoadResult UserDefaults::loadLocked() {
  plist::StoredDictionary stored = plist::salvageStoredDictionary(file_);
  if (!stored.exists) {
    // A file deleted from outside therefore empties the persistent values on the next reload;
    // registered defaults stay.
    persistent_.clear();
    unreadableReason_.reset();
    return LoadResult::Missing;
  }
  if (stored.fault) {
    log("Preferences file %@ is unreadable, using the defaults in memory: %@", file_.string(), *stored.fault);
    // What could be read joins what memory holds, and is written with it.
    if (stored.dictionary) {
      // try_emplace lets memory win: with a=1 in memory and a=2, b=3 salvaged, the result is a=1,
      // b=3.
      for (auto& [key, value] : *stored.dictionary) persistent_.try_emplace(key, std::move(value));
    }
    unreadableReason_ = std::move(stored.fault);
    return LoadResult::Unreadable;
  }
  // Replaces rather than merges, so keys removed from the file by others disappear here too. This
  // would discard unwritten changes, which is why synchronize() loads only when dirty_ is false.
  persistent_ = std::move(*stored.dictionary);
  unreadableReason_.reset();
  return LoadResult::Loaded;
}

bool UserDefaults::writeLocked() {
  // Set before the first step that can fail, so each early return leaves the change marked as
  // pending.
  dirty_ = true;
  Error error;
  if (!files::createDirectory(file_.parent_path(), &error)) {
    log("Cannot write preferences file %@: %@", file_.string(), error.description());
    return false;
  }
  // Converted before the old file is touched, so a failed conversion leaves it in place.
  std::optional<Data> bytes = plist::write(Value(persistent_), plist::Format::Binary, &error);
  if (!bytes) {
    log("Cannot write preferences file %@: %@", file_.string(), error.description());
    return false;
  }
  if (unreadableReason_) {
    // Keep what could not be read, for a person to recover; never replace it.
    std::error_code existsError;
    if (fs::exists(file_, existsError) && !files::moveUnreadableAside(file_, *unreadableReason_)) return false;
    // Cleared as soon as the old file is out of the way; if the write below fails, the retry must
    // not move anything aside again.
    unreadableReason_.reset();
  }
  if (!files::writeAtomically(file_, *bytes, &error)) {
    log("Cannot write preferences file %@: %@", file_.string(), error.description());
    return false;
  }
  dirty_ = false;
  return true;
}

// The reference may point into either dictionary, so it is good only while the lock is held;
// objectForKey copies it before unlocking.
const Value& UserDefaults::lookupLocked(std::string_view key) const {
  if (auto found = persistent_.find(key); found != persistent_.end()) return found->second;
  if (auto found = registered_.find(key); found != registered_.end()) return found->second;
  return absentValue();
}

Value UserDefaults::objectForKey(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return lookupLocked(key);
}

bool UserDefaults::setObject(Value value, std::string_view key) {
  if (!value.isAbsent() && !isPropertyListValue(value)) {
    log("Refusing to store %@ for key %@: it is not a property list value", value.description(), key);
    return false;
  }
  std::lock_guard lock(mutex_);
  if (value.isAbsent()) {
    bool removed = persistent_.erase(std::string(key)) > 0;
    // Removing a key that is not there changes nothing and needs no write, unless an earlier write
    // is still pending and can be retried now.
    if (!removed && !dirty_) return true;
  } else {
    persistent_.insert_or_assign(std::string(key), std::move(value));
  }
  // The result is dropped on purpose of the contract: true means the value was accepted in memory,
  // while dirty_ records whether it reached the disk.
  writeLocked();
  return true;
}

void UserDefaults::removeObjectForKey(std::string_view key) { setObject(Value(), key); }

bool UserDefaults::hasUnwrittenChanges() const {
  std::lock_guard lock(mutex_);
  return dirty_;
}

std::optional<std::string> UserDefaults::stringForKey(std::string_view key) const {
  Value value = objectForKey(key);
  if (value.isString() || value.isNumber()) return value.stringValue();
  return std::nullopt;
}

int64_t UserDefaults::integerForKey(std::string_view key) const { return objectForKey(key).integerValue(); }
double UserDefaults::doubleForKey(std::string_view key) const { return objectForKey(key).doubleValue(); }
bool UserDefaults::boolForKey(std::string_view key) const { return objectForKey(key).boolValue(); }

std::optional<Value::Array> UserDefaults::arrayForKey(std::string_view key) const {
  Value value = objectForKey(key);
  if (!value.isArray()) return std::nullopt;
  // The local value is already a private copy, so moving out of it leaves the stored array intact.
  return std::move(value.asArray());
}

std::optional<Value::Dictionary> UserDefaults::dictionaryForKey(std::string_view key) const {
  Value value = objectForKey(key);
  if (!value.isDictionary()) return std::nullopt;
  return std::move(value.asDictionary());
}

std::optional<Data> UserDefaults::dataForKey(std::string_view key) const {
  Value value = objectForKey(key);
  if (!value.isData()) return std::nullopt;
  return std::move(value.asData());
}

void UserDefaults::registerDefaults(const Value::Dictionary& defaults) {
  std::lock_guard lock(mutex_);
  for (const auto& [key, value] : defaults) {
    // An absent entry leaves any earlier registration of its key standing.
    if (value.isAbsent()) continue;
    registered_.insert_or_assign(key, value);
  }
}

bool UserDefaults::synchronize() {
  std::lock_guard lock(mutex_);
  if (dirty_) return writeLocked();
  return loadLocked() != LoadResult::Unreadable;
}

Value::Dictionary UserDefaults::dictionaryRepresentation() const {
  std::lock_guard lock(mutex_);
  // Starts from the registered values so that the persistent ones, assigned afterwards, overwrite
  // them.
  Value::Dictionary merged = registered_;
  for (const auto& [key, value] : persistent_) merged.insert_or_assign(key, value);
  return merged;
}

}  // namespace plat
