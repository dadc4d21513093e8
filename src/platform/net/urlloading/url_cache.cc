/*
 * Keeps responses in two parts under one mutex: a list with an index in memory, and property-list
 * files with an index of names and sizes on disk. A lookup tries memory, then disk, and copies a
 * disk hit back into memory. A store first removes the old entry from both parts, then writes to
 * each part that the policy and size limit allow. Methods ending in Locked expect the caller to
 * hold mutex_, and the disk ones go through diskLocked() first so that the index matches the
 * current folder. A separate mutex guards the shared instance.
 */
#include "platform/net/urlloading/url_cache.h"

#include <algorithm>
#include <cstdio>
#include <system_error>
#include <vector>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/sandbox/sandbox.h"

namespace plat {

namespace fs = std::filesystem;

namespace {

// With the default memory capacity of 512000 the limit is 25600 bytes.
constexpr size_t kLargestShare = 20;  // one response takes at most 1/20 of a part
// New files get this suffix and diskLocked() indexes no others, so files with another suffix are
// neither counted nor removed.
constexpr const char* kFileSuffix = ".cached";

std::mutex& sharedMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<UrlCache>& sharedSlot() {
  static std::shared_ptr<UrlCache>* slot = new std::shared_ptr<UrlCache>();  // lives as long as the process
  return *slot;
}

// Responses are kept by URL without its fragment, for GET requests only.
std::optional<std::string> keyFor(const UrlRequest& request) {
  // An empty method counts as GET. The comparison is case-sensitive, and request headers play no
  // part in the key.
  if (request.httpMethod != "GET" && !request.httpMethod.empty()) return std::nullopt;
  std::string key = request.url.absoluteString();
  if (const size_t hash = key.find('#'); hash != std::string::npos) key.resize(hash);
  return key;
}

// Used for the memory part only; the disk part counts the bytes of the written file. For example,
// 1000 bytes of data, a 20-character URL, "text/html" and a header "ETag: abc" come to 1000 + 20 +
// 9 + 7 = 1036.
size_t sizeOf(const CachedUrlResponse& cached) {
  size_t size = cached.data.size() + cached.response.url.absoluteString().size() + cached.response.mimeType.size();
  for (const auto& [name, value] : cached.response.headerFields) size += name.size() + value.size();
  return size;
}

// FNV-1a: file names from keys; the key inside the file settles a collision.
std::string fileNameFor(const std::string& key) {
  uint64_t hash = 1469598103934665603ull;
  for (unsigned char c : key) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[32];
  // Sixteen zero-padded digits and the terminator need 17 of the 32 bytes. The name must come out
  // the same in every run, because lookups recompute it from the key to find files written
  // earlier.
  std::snprintf(name, sizeof name, "%016llx", static_cast<unsigned long long>(hash));
  return std::string(name) + kFileSuffix;
}

// The field names must match those unarchive() reads. The storage policy is left out because only
// Allowed responses reach the disk, and that is the default unarchive() leaves in place.
Value archive(const std::string& key, const CachedUrlResponse& cached) {
  const UrlResponse& response = cached.response;
  Value headers = Value::dictionary();
  for (const auto& [name, value] : response.headerFields) headers.set(name, value);
  Value entry = Value::dictionary({{"key", key},
                                   {"url", response.url.absoluteString()},
                                   {"mimeType", response.mimeType},
                                   {"expectedContentLength", response.expectedContentLength},
                                   {"statusCode", response.statusCode},
                                   {"httpVersion", response.httpVersion},
                                   {"headers", headers},
                                   {"data", cached.data},
                                   {"storedAt", cached.storedAt}});
  if (response.textEncodingName) entry.set("textEncodingName", *response.textEncodingName);
  return entry;
}

std::optional<CachedUrlResponse> unarchive(const Value& entry, const std::string& key) {
  // Two keys may share a file name; comparing the stored key turns such a collision into a miss
  // instead of another URL's response.
  if (!entry.isDictionary() || !entry["key"].isString() || entry["key"].asString() != key) return std::nullopt;
  std::optional<Url> url = entry["url"].isString() ? Url::parse(entry["url"].asString()) : std::nullopt;
  if (!url || !entry["data"].isData()) return std::nullopt;
  CachedUrlResponse cached;
  cached.response.url = *url;
  cached.response.mimeType = entry["mimeType"].stringValue();
  cached.response.expectedContentLength = entry["expectedContentLength"].integerValue();
  cached.response.statusCode = static_cast<int>(entry["statusCode"].integerValue());
  cached.response.httpVersion = entry["httpVersion"].stringValue();
  if (entry["textEncodingName"].isString()) cached.response.textEncodingName = entry["textEncodingName"].asString();
  if (entry["headers"].isDictionary()) {
    for (const auto& [name, value] : entry["headers"].asDictionary()) {
      if (value.isString()) cached.response.headerFields.emplace(name, value.asString());
    }
  }
  cached.data = entry["data"].asData();
  cached.storedAt = entry["storedAt"].doubleValue();
  return cached;
}

// A relative path is resolved on every call, so the result follows the current sandbox. That is
// how diskLocked() notices that the folder has changed.
std::optional<fs::path> folderFor(size_t diskCapacity, const std::optional<fs::path>& diskPath) {
  if (!diskPath || diskPath->empty() || diskCapacity == 0) return std::nullopt;
  if (diskPath->is_absolute()) return *diskPath;
  return Sandbox::current().cachesDirectory() / *diskPath;
}

}  // namespace

// Touches no files: the folder is first read when an operation needs the disk part.
UrlCache::UrlCache(size_t memoryCapacity, size_t diskCapacity, std::optional<fs::path> diskPath)
    : memoryCapacity_(memoryCapacity),
      diskCapacity_(diskCapacity),
      diskPath_(std::move(diskPath)) {}

std::optional<fs::path> UrlCache::diskFolder() const { return folderFor(diskCapacity_, diskPath_); }

UrlCache::~UrlCache() = default;

std::shared_ptr<UrlCache> UrlCache::sharedURLCache() {
  std::lock_guard lock(sharedMutex());
  std::shared_ptr<UrlCache>& slot = sharedSlot();
  // Made under the lock, so two threads calling first get the same cache. The returned shared_ptr
  // keeps a cache alive for its caller even after another one is installed.
  if (!slot) slot = std::make_shared<UrlCache>(kDefaultMemoryCapacity, 0, std::nullopt);
  return slot;
}

// Passing null empties the slot, and the next sharedURLCache() call makes a new default cache.
void UrlCache::setSharedURLCache(std::shared_ptr<UrlCache> cache) {
  std::lock_guard lock(sharedMutex());
  sharedSlot() = std::move(cache);
}

// Returns a copy, so the caller may use it after the lock is released. Age is not checked here;
// storedAt is there for the caller to judge.
std::optional<CachedUrlResponse> UrlCache::cachedResponseForRequest(const UrlRequest& request) {
  const std::optional<std::string> key = keyFor(request);
  if (!key) return std::nullopt;
  std::lock_guard lock(mutex_);
  if (auto found = memoryIndex_.find(*key); found != memoryIndex_.end()) {
    // Moving the node to the front marks it as most recently used. splice keeps list iterators
    // valid, so memoryIndex_ needs no update.
    memory_.splice(memory_.begin(), memory_, found->second);
    return found->second->cached;
  }
  std::optional<CachedUrlResponse> cached = readFromDiskLocked(*key);
  if (cached && cached->storagePolicy != UrlCacheStoragePolicy::NotAllowed) {
    // A response over the memory part's limit is still returned, but each later request for it
    // reads the disk again.
    storeInMemoryLocked(*key, *cached, sizeOf(*cached));
  }
  return cached;
}

void UrlCache::storeCachedResponse(const CachedUrlResponse& cached, const UrlRequest& request) {
  if (cached.storagePolicy == UrlCacheStoragePolicy::NotAllowed) return;
  const std::optional<std::string> key = keyFor(request);
  if (!key) return;
  std::lock_guard lock(mutex_);
  // Needed even when the new response will not be kept in a part: without it, a response too large
  // for memory or barred from disk would leave the older one there to be served.
  removeLocked(*key);
  storeInMemoryLocked(*key, cached, sizeOf(cached));
  if (cached.storagePolicy == UrlCacheStoragePolicy::Allowed) storeOnDiskLocked(*key, cached);
}

void UrlCache::removeCachedResponseForRequest(const UrlRequest& request) {
  const std::optional<std::string> key = keyFor(request);
  if (!key) return;
  std::lock_guard lock(mutex_);
  removeLocked(*key);
}

void UrlCache::removeAllCachedResponses() {
  std::lock_guard lock(mutex_);
  memory_.clear();
  memoryIndex_.clear();
  memoryUsage_ = 0;
  // Loads the index if this folder has not been read yet, so files from an earlier run are deleted
  // too. Only indexed files go; the folder and anything else in it stay.
  const std::optional<fs::path> folder = diskLocked();
  if (!folder) return;
  for (const auto& [name, entry] : diskIndex_) {
    std::error_code error;
    fs::remove(*folder / name, error);
  }
  diskIndex_.clear();
  diskUsage_ = 0;
}

size_t UrlCache::currentMemoryUsage() const {
  std::lock_guard lock(mutex_);
  return memoryUsage_;
}

size_t UrlCache::currentDiskUsage() const {
  std::lock_guard lock(mutex_);
  // The cast is needed because diskLocked() may rebuild the index, which also makes files from an
  // earlier run count.
  return const_cast<UrlCache*>(this)->diskLocked() ? diskUsage_ : 0;
}

void UrlCache::storeInMemoryLocked(const std::string& key, const CachedUrlResponse& cached, size_t size) {
  if (size > memoryCapacity_ / kLargestShare) return;
  // Takes the old entry's size off before replacing it, so that memoryUsage_ stays the sum of the
  // listed sizes.
  if (auto found = memoryIndex_.find(key); found != memoryIndex_.end()) {
    memoryUsage_ -= found->second->size;
    memory_.erase(found->second);
    memoryIndex_.erase(found);
  }
  memory_.push_front(MemoryEntry{key, cached, size});
  memoryIndex_[key] = memory_.begin();
  memoryUsage_ += size;
  // Drops from the back, the least recently used end. With capacity 1000, usage 980 and a new
  // entry of 50, usage reaches 1030; dropping a last entry of 40 brings it to 990. The new entry
  // is at the front and within the limit, so it survives.
  while (memoryUsage_ > memoryCapacity_ && !memory_.empty()) {
    memoryUsage_ -= memory_.back().size;
    // The index entry goes first, because the key is read from the node that pop_back destroys.
    memoryIndex_.erase(memory_.back().key);
    memory_.pop_back();
  }
}

void UrlCache::storeOnDiskLocked(const std::string& key, const CachedUrlResponse& cached) {
  const std::optional<fs::path> folder = diskLocked();
  if (!folder) return;
  std::optional<Data> bytes = plist::write(archive(key, cached), plist::Format::Binary);
  // The limit applies to the serialized file, so a response may fit one part and not the other.
  if (!bytes || bytes->size() > diskCapacity_ / kLargestShare) return;
  std::error_code error;
  fs::create_directories(*folder, error);
  Error failure;
  const std::string name = fileNameFor(key);
  const fs::path file = *folder / name;
  if (!files::writeAtomically(file, *bytes, &failure)) {
    log("URL cache: cannot write %@: %@", file.string(), failure.description());
    return;
  }
  // Adds the new size without subtracting an old one. This relies on storeCachedResponse() having
  // called removeLocked() first; otherwise replacing a file would count it twice.
  diskIndex_[name] = DiskEntry{bytes->size(), ++useCounter_};
  diskUsage_ += bytes->size();
  while (diskUsage_ > diskCapacity_ && !diskIndex_.empty()) {
    // The entry just written has the highest lastUse, so older files are evicted before it.
    auto oldest = std::min_element(diskIndex_.begin(), diskIndex_.end(),
                                   [](const auto& a, const auto& b) { return a.second.lastUse < b.second.lastUse; });
    fs::remove(*folder / oldest->first, error);
    diskUsage_ -= oldest->second.size;
    diskIndex_.erase(oldest);
  }
}

std::optional<CachedUrlResponse> UrlCache::readFromDiskLocked(const std::string& key) {
  const std::optional<fs::path> folder = diskLocked();
  if (!folder) return std::nullopt;
  const std::string name = fileNameFor(key);
  auto found = diskIndex_.find(name);
  if (found == diskIndex_.end()) return std::nullopt;
  std::optional<Value> entry = plist::readFile(*folder / name);
  // An unreadable file or one holding another key is a miss, and its lastUse stays unchanged.
  std::optional<CachedUrlResponse> cached = entry ? unarchive(*entry, key) : std::nullopt;
  if (cached) found->second.lastUse = ++useCounter_;
  return cached;
}

void UrlCache::removeLocked(const std::string& key) {
  if (auto found = memoryIndex_.find(key); found != memoryIndex_.end()) {
    memoryUsage_ -= found->second->size;
    memory_.erase(found->second);
    memoryIndex_.erase(found);
  }
  const std::optional<fs::path> folder = diskLocked();
  if (!folder) return;
  // Goes by file name without opening the file, so another key with the same hash loses its file
  // as well and simply misses next time.
  const std::string name = fileNameFor(key);
  if (auto found = diskIndex_.find(name); found != diskIndex_.end()) {
    std::error_code error;
    fs::remove(*folder / name, error);
    diskUsage_ -= found->second.size;
    diskIndex_.erase(found);
  }
}

// The files of an earlier run (or of another application's sandbox, when the
// device changed under a test) are indexed oldest first by modification time.
std::optional<fs::path> UrlCache::diskLocked() {
  std::optional<fs::path> folder = folderFor(diskCapacity_, diskPath_);
  // Once a folder is indexed, later calls return here without scanning it; stores and removals
  // keep the index current.
  if (!folder || folder == indexedFolder_) return folder;
  indexedFolder_ = folder;
  diskIndex_.clear();
  diskUsage_ = 0;
  std::error_code error;
  std::vector<std::pair<fs::file_time_type, std::pair<std::string, size_t>>> files;
  // If the folder does not exist yet, the error_code form yields an empty range and the index
  // starts empty.
  for (const fs::directory_entry& item : fs::directory_iterator(*folder, error)) {
    if (!item.is_regular_file(error) || item.path().extension() != kFileSuffix) continue;
    files.push_back({item.last_write_time(error), {item.path().filename().string(), item.file_size(error)}});
  }
  // Pairs compare by time first and by name on a tie. Counting up in this order gives the oldest
  // file the lowest lastUse, so it is evicted first.
  std::sort(files.begin(), files.end());
  for (const auto& [time, file] : files) {
    diskIndex_[file.first] = DiskEntry{file.second, ++useCounter_};
    diskUsage_ += file.second;
  }
  return folder;
}

}  // namespace plat
