#pragma once
// The URL cache: responses to GET requests kept by URL in memory and on disk,
// each part within its capacity, the least recently used going first. The
// HTTP loader stores what it fetches here and answers from it as the
// request's cache policy allows.

#include <cstdint>
#include <filesystem>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/net/urlloading/url_protocol.h"
#include "platform/net/urlloading/url_request.h"

namespace plat {

struct CachedUrlResponse {
  UrlResponse response;
  Data data;
  // When it was stored, in seconds since 1970.
  double storedAt = 0;
  UrlCacheStoragePolicy storagePolicy = UrlCacheStoragePolicy::Allowed;
};

class UrlCache {
 public:
  static constexpr size_t kDefaultMemoryCapacity = 512 * 1000;

  // A relative disk path lies under the caches folder of the application
  // that runs when the disk is used; no path (or a disk capacity of 0)
  // keeps responses in memory only.
  UrlCache(size_t memoryCapacity, size_t diskCapacity, std::optional<std::filesystem::path> diskPath);
  ~UrlCache();
  UrlCache(const UrlCache&) = delete;
  UrlCache& operator=(const UrlCache&) = delete;

  // The cache the URL-loading system uses. Until the application installs
  // one of its own, a memory-only cache of the default size made on first
  // use: nothing reaches the disk that nobody asked to keep. Any thread.
  static std::shared_ptr<UrlCache> sharedURLCache();
  static void setSharedURLCache(std::shared_ptr<UrlCache> cache);

  // Every member below is thread-safe: the loader thread stores and reads,
  // the application empties the cache on a memory warning.

  // The stored response for a GET request's URL (its fragment aside), from
  // memory or else from disk; absent when there is none.
  std::optional<CachedUrlResponse> cachedResponseForRequest(const UrlRequest& request);
  // Keeps the response for a GET request, as its storage policy allows. A
  // response larger than a twentieth of a part's capacity is not kept in
  // that part, so that one response cannot empty the cache.
  void storeCachedResponse(const CachedUrlResponse& cached, const UrlRequest& request);
  void removeCachedResponseForRequest(const UrlRequest& request);
  // Empties memory and disk.
  void removeAllCachedResponses();

  size_t memoryCapacity() const { return memoryCapacity_; }
  size_t diskCapacity() const { return diskCapacity_; }
  // The folder the disk part lives in now; absent for a memory-only cache.
  std::optional<std::filesystem::path> diskFolder() const;
  size_t currentMemoryUsage() const;
  size_t currentDiskUsage() const;

 private:
  struct MemoryEntry {
    std::string key;
    CachedUrlResponse cached;
    size_t size = 0;
  };
  struct DiskEntry {
    size_t size = 0;
    uint64_t lastUse = 0;
  };

  void storeInMemoryLocked(const std::string& key, const CachedUrlResponse& cached, size_t size);
  void storeOnDiskLocked(const std::string& key, const CachedUrlResponse& cached);
  std::optional<CachedUrlResponse> readFromDiskLocked(const std::string& key);
  void removeLocked(const std::string& key);
  // The disk folder, with its index of files loaded; absent for memory only.
  std::optional<std::filesystem::path> diskLocked();
  std::filesystem::path fileForKey(const std::string& key) const;

  const size_t memoryCapacity_;
  const size_t diskCapacity_;
  const std::optional<std::filesystem::path> diskPath_;

  mutable std::mutex mutex_;
  // Most recently used first.
  std::list<MemoryEntry> memory_;
  std::map<std::string, std::list<MemoryEntry>::iterator, std::less<>> memoryIndex_;
  size_t memoryUsage_ = 0;
  // The folder the index describes.
  std::optional<std::filesystem::path> indexedFolder_;
  std::map<std::string, DiskEntry, std::less<>> diskIndex_;  // by file name
  size_t diskUsage_ = 0;
  uint64_t useCounter_ = 0;
};

}  // namespace plat
