#include "platform/pasteboard/pasteboard.h"

#include <system_error>

#include "platform/device/device_file_lock.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/text.h"

namespace plat {

namespace {

namespace fs = std::filesystem;

constexpr const char* kFileExtension = ".pasteboard";
constexpr const char* kPersistentKey = "persistent";
constexpr const char* kItemsKey = "items";
// File names longer than this are refused by common file systems.
constexpr size_t kMaxFileNameBytes = 255;

// The store folder whose lock the current thread holds through a PasteboardLock.
thread_local const fs::path* heldStoreFolder = nullptr;

fs::path lockFileOf(const fs::path& storeFolder) { return storeFolder / ".lock"; }

// Access to one store for the length of one call: takes the store's file lock
// unless this thread already holds it through a PasteboardLock.
class StoreAccess {
 public:
  StoreAccess(const fs::path& storeFolder, DeviceFileLock::Mode mode) {
    if (heldStoreFolder && *heldStoreFolder == storeFolder) return;
    lock_.emplace(lockFileOf(storeFolder), mode);
  }
  bool granted() const { return !lock_ || lock_->isLocked(); }

 private:
  std::optional<DeviceFileLock> lock_;
};

// The file of a pasteboard name: the name percent-escaped, so that any text
// maps to one file name of its own. Empty when the name cannot be stored.
std::string fileNameOf(std::string_view name) {
  if (name.empty()) return {};
  std::string fileName = text::percentEscape(name, text::EscapeSet::Unreserved);
  fileName += kFileExtension;
  if (fileName.size() > kMaxFileNameBytes) return {};
  return fileName;
}

Value emptyStore(bool persistent) {
  return Value::dictionary({{kPersistentKey, persistent}, {kItemsKey, Value::dictionary()}});
}

bool fileExists(const fs::path& file) {
  std::error_code ignored;
  return fs::exists(file, ignored);
}

// Who reads a store: a reader shares the store with other readers; a writer
// holds it alone and is about to replace the file.
enum class StoreUse { Reading, Writing };

// The stored dictionary; nullopt when the pasteboard does not exist. Contents
// that cannot be read are logged and give what can be read of them (an empty
// pasteboard when nothing can be). A writer first moves such a file aside, so
// that the write never replaces it; a reader leaves it in place, as other
// readers may be reading it too.
std::optional<Value> readStore(const fs::path& file, StoreUse use = StoreUse::Reading) {
  if (!fileExists(file)) return std::nullopt;
  if (use == StoreUse::Writing) {
    std::optional<Value::Dictionary> stored = plist::readStoredDictionary(file);
    return stored ? Value(std::move(*stored)) : emptyStore(false);
  }
  plist::StoredDictionary stored = plist::salvageStoredDictionary(file);
  if (!stored.exists) return std::nullopt;  // removed meanwhile by a holder we did not wait for
  if (stored.fault) log("pasteboard %@ cannot be read: %@", file.filename().string(), *stored.fault);
  return stored.dictionary ? Value(std::move(*stored.dictionary)) : emptyStore(false);
}

bool writeStore(const fs::path& file, const Value& store) {
  Error error;
  std::optional<Data> bytes = plist::write(store, plist::Format::Binary, &error);
  if (bytes && files::createDirectory(file.parent_path(), &error) && files::writeAtomically(file, *bytes, &error)) {
    return true;
  }
  log("pasteboard %@ cannot be written: %@", file.filename().string(), error.description());
  return false;
}

bool storedPersistence(const std::optional<Value>& store) {
  return store && (*store)[kPersistentKey].isBool() && (*store)[kPersistentKey].asBool();
}

}  // namespace

fs::path Pasteboard::storeFolder() { return Device::folder() / "Pasteboards"; }

Pasteboard::Pasteboard(std::string name, fs::path file) : name_(std::move(name)), file_(std::move(file)) {}

std::shared_ptr<Pasteboard> Pasteboard::pasteboardWithName(std::string_view name, bool create) {
  const std::string fileName = fileNameOf(name);
  if (fileName.empty()) {
    log("pasteboard name cannot be used: \"%@\"", text::truncateToUtf8Bytes(name, 64));
    return nullptr;
  }
  const fs::path folder = storeFolder();
  const fs::path file = folder / fileName;
  StoreAccess access(folder, create ? DeviceFileLock::Mode::Exclusive : DeviceFileLock::Mode::Shared);
  if (!access.granted()) return nullptr;
  if (!fileExists(file)) {
    if (!create || !writeStore(file, emptyStore(false))) return nullptr;
  }
  return std::shared_ptr<Pasteboard>(new Pasteboard(std::string(name), file));
}

void Pasteboard::removePasteboardWithName(std::string_view name) {
  const std::string fileName = fileNameOf(name);
  if (fileName.empty()) return;
  const fs::path folder = storeFolder();
  StoreAccess access(folder, DeviceFileLock::Mode::Exclusive);
  if (!access.granted()) return;
  std::error_code error;
  fs::remove(folder / fileName, error);
  if (error) log("pasteboard %@ cannot be removed: %@", fileName, error.message());
}

bool Pasteboard::isPersistent() const {
  StoreAccess access(file_.parent_path(), DeviceFileLock::Mode::Shared);
  return access.granted() && storedPersistence(readStore(file_));
}

bool Pasteboard::setPersistent(bool persistent) {
  StoreAccess access(file_.parent_path(), DeviceFileLock::Mode::Exclusive);
  if (!access.granted()) return false;
  Value store = readStore(file_, StoreUse::Writing).value_or(emptyStore(persistent));
  store.set(kPersistentKey, persistent);
  return writeStore(file_, store);
}

std::optional<Data> Pasteboard::dataForPasteboardType(std::string_view type) const {
  StoreAccess access(file_.parent_path(), DeviceFileLock::Mode::Shared);
  if (!access.granted()) return std::nullopt;
  std::optional<Value> store = readStore(file_);
  if (!store) return std::nullopt;
  const Value& data = (*store)[kItemsKey][type];
  if (!data.isData()) return std::nullopt;
  return data.asData();
}

bool Pasteboard::setData(const Data& data, std::string_view type) {
  StoreAccess access(file_.parent_path(), DeviceFileLock::Mode::Exclusive);
  if (!access.granted()) return false;
  Value store = emptyStore(storedPersistence(readStore(file_, StoreUse::Writing)));
  store.asDictionary()[kItemsKey].set(std::string(type), data);
  return writeStore(file_, store);
}

std::vector<std::string> Pasteboard::pasteboardTypes() const {
  StoreAccess access(file_.parent_path(), DeviceFileLock::Mode::Shared);
  std::vector<std::string> types;
  if (!access.granted()) return types;
  std::optional<Value> store = readStore(file_);
  if (!store || !(*store)[kItemsKey].isDictionary()) return types;
  for (const auto& [type, data] : (*store)[kItemsKey].asDictionary()) types.push_back(type);
  return types;
}

struct PasteboardLock::State {
  fs::path folder;
  std::optional<DeviceFileLock> lock;
  bool owner = false;  // false when the thread already held the store
  const fs::path* previous = nullptr;  // a lock on another device's store, held further out
};

PasteboardLock::PasteboardLock() : state_(std::make_unique<State>()) {
  state_->folder = Pasteboard::storeFolder();
  if (heldStoreFolder && *heldStoreFolder == state_->folder) return;
  state_->lock.emplace(lockFileOf(state_->folder), DeviceFileLock::Mode::Exclusive);
  if (!state_->lock->isLocked()) return;
  state_->owner = true;
  state_->previous = heldStoreFolder;
  heldStoreFolder = &state_->folder;
}

PasteboardLock::~PasteboardLock() {
  if (state_->owner) heldStoreFolder = state_->previous;
}

bool PasteboardLock::isLocked() const { return !state_->lock || state_->lock->isLocked(); }

}  // namespace plat
