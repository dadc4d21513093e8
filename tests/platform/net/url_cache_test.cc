// The URL cache on its own: memory and disk parts within their capacities,
// the least recently used going first, and emptying; then the HTTP loader
// answering from it as the cache policy and the response's headers allow.

#include "platform/net/urlloading/url_cache.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "fakeservices/fake_http_server.h"
#include "load_helpers.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"

namespace plat {
namespace {

using namespace testing_support;
using fakeservices::FakeHttpResponse;
using fakeservices::FakeHttpServer;

// Builds a cacheable answer with a body of bodySize letters. The fixed storedAt of 1000 lets a
// test check that the time survives the trip to disk. The cache counts more than the body for an
// entry, as the disk usage check in the first test shows, so sizes below leave room for that.
CachedUrlResponse responseOf(const std::string& url, size_t bodySize, double storedAt = 1000) {
  CachedUrlResponse cached;
  cached.response.url = *Url::parse(url);
  cached.response.statusCode = 200;
  cached.response.mimeType = "text/plain";
  cached.response.headerFields.emplace("Cache-Control", "max-age=60");
  cached.data.assign(bodySize, 'x');
  cached.storedAt = storedAt;
  return cached;
}

void store(UrlCache& cache, const std::string& url, size_t bodySize) {
  cache.storeCachedResponse(responseOf(url, bodySize), requestFor(url));
}

// A successful lookup is also a read, so checking an entry with this makes it the most recently
// used one.
bool has(UrlCache& cache, const std::string& url) { return cache.cachedResponseForRequest(requestFor(url)).has_value(); }

TEST(UrlCacheTest, KeepsGetResponsesByUrlWithoutFragmentInMemoryAndOnDisk) {
  hbtest::TempDir temp;
  UrlCache cache(100000, 100000, temp / "cache");
  store(cache, "http://example.com/a?x=1#top", 100);
  // Stored under #top and asked for under #other: the match shows that the fragment plays no part
  // in the key.
  std::optional<CachedUrlResponse> found = cache.cachedResponseForRequest(requestFor("http://example.com/a?x=1#other"));
  ASSERT_TRUE(found);
  EXPECT_EQ(found->data.size(), 100u);
  // The header was stored as Cache-Control and is found in lower case, so field names compare
  // without regard to case.
  EXPECT_EQ(found->response.headerFields.at("cache-control"), "max-age=60");
  EXPECT_FALSE(has(cache, "http://example.com/a?x=2")) << "the query is part of the key";

  // A POST answer must not be stored at all: it is looked up both with the same POST and with a
  // GET for that URL, to rule out that it was filed under the URL alone.
  UrlRequest post = requestFor("http://example.com/post");
  post.httpMethod = "POST";
  cache.storeCachedResponse(responseOf("http://example.com/post", 10), post);
  EXPECT_FALSE(cache.cachedResponseForRequest(post));
  EXPECT_FALSE(has(cache, "http://example.com/post"));

  // A new cache over the same folder finds the response of an earlier run.
  UrlCache reopened(100000, 100000, temp / "cache");
  // The memory part of the new cache starts empty, so this hit can come from the folder only. The
  // first cache is still open, which means the entry has to be on disk already and not wait for a
  // destructor.
  std::optional<CachedUrlResponse> fromDisk = reopened.cachedResponseForRequest(requestFor("http://example.com/a?x=1"));
  ASSERT_TRUE(fromDisk);
  // The stored response keeps its whole URL, fragment included, although the lookup ignored the
  // fragment.
  EXPECT_EQ(fromDisk->response.url.absoluteString(), "http://example.com/a?x=1#top");
  EXPECT_EQ(fromDisk->response.mimeType, "text/plain");
  EXPECT_EQ(fromDisk->storedAt, 1000);
  EXPECT_GT(reopened.currentDiskUsage(), 100u);
}

TEST(UrlCacheTest, EachPartStaysWithinItsCapacityDroppingTheLeastRecentlyUsed) {
  hbtest::TempDir temp;
  UrlCache cache(10000, 0, std::nullopt);  // a twentieth: 500 bytes a response
  // The bodies alone come to 30 * 400 = 12000 bytes, over the 10000 allowed, so the oldest entries
  // have to go. Each entry must still stay under the 500 byte limit with its overhead, or nothing
  // would be stored.
  for (int i = 0; i < 30; ++i) store(cache, "http://example.com/" + std::to_string(i), 400);
  EXPECT_LE(cache.currentMemoryUsage(), 10000u);
  EXPECT_FALSE(has(cache, "http://example.com/0"));
  EXPECT_TRUE(has(cache, "http://example.com/29"));

  // Reading a response makes it the most recently used: twenty fill most of
  // the part, the first is read, and two more push out the second only.
  UrlCache touched(2000, 0, std::nullopt);
  // For the checks below, twenty-one entries must fit into 2000 bytes and twenty-two must not, so
  // an entry has to count for roughly 91 to 95 bytes, 40 of them body. A change to how the cache
  // measures an entry can break this test without the eviction order being wrong.
  for (int i = 0; i < 20; ++i) store(touched, "http://example.com/" + std::to_string(i), 40);
  EXPECT_TRUE(has(touched, "http://example.com/0"));
  store(touched, "http://example.com/x1", 40);
  store(touched, "http://example.com/x2", 40);
  EXPECT_TRUE(has(touched, "http://example.com/0"));
  EXPECT_FALSE(has(touched, "http://example.com/1"));
  EXPECT_TRUE(has(touched, "http://example.com/2"));

  // One response larger than a twentieth of a part is not kept there.
  UrlCache small(10000, 10000, temp / "small");
  // 10000 / 20 = 500, so a body of 600 bytes is too large for either part, and both usages must
  // remain at zero.
  store(small, "http://example.com/big", 600);
  EXPECT_FALSE(has(small, "http://example.com/big"));
  EXPECT_EQ(small.currentMemoryUsage(), 0u);
  EXPECT_EQ(small.currentDiskUsage(), 0u);

  // With no memory capacity the answers come from disk. 60 * 500 = 30000 bytes exceed the 20000
  // allowed, while one entry stays below the limit of 1000.
  UrlCache disk(0, 20000, temp / "disk");
  for (int i = 0; i < 60; ++i) store(disk, "http://example.com/" + std::to_string(i), 500);
  EXPECT_LE(disk.currentDiskUsage(), 20000u);
  EXPECT_FALSE(has(disk, "http://example.com/0"));
  EXPECT_TRUE(has(disk, "http://example.com/59"));
}

TEST(UrlCacheTest, RemovingAllEmptiesMemoryAndDisk) {
  hbtest::TempDir temp;
  UrlCache cache(100000, 100000, temp / "cache");
  store(cache, "http://example.com/a", 100);
  store(cache, "http://example.com/b", 100);
  cache.removeCachedResponseForRequest(requestFor("http://example.com/a"));
  EXPECT_FALSE(has(cache, "http://example.com/a"));
  EXPECT_TRUE(has(cache, "http://example.com/b"));
  cache.removeAllCachedResponses();
  EXPECT_FALSE(has(cache, "http://example.com/b"));
  EXPECT_EQ(cache.currentMemoryUsage(), 0u);
  EXPECT_EQ(cache.currentDiskUsage(), 0u);
  // is_empty throws for a path that does not exist, so the folder itself has to remain after its
  // contents are removed.
  EXPECT_TRUE(std::filesystem::is_empty(temp / "cache"));
}

TEST(UrlCacheTest, ARelativeDiskPathLiesInTheApplicationsCachesFolder) {
  // The device supplies the sandbox whose caches folder the relative path is resolved against, so
  // it must exist before the cache is made.
  hbtest::TempDevice device;
  UrlCache cache(1000, 100000, std::filesystem::path("nsurlcache"));
  EXPECT_EQ(cache.diskFolder(), device.sandbox().cachesDirectory() / "nsurlcache");
  store(cache, "http://example.com/a", 10);
  EXPECT_FALSE(std::filesystem::is_empty(device.sandbox().cachesDirectory() / "nsurlcache"));
}

// Loads through the shared cache against a server that counts its hits.
class HttpCacheTest : public ::testing::Test {
 protected:
  // Each test gets a new shared cache that lives in memory only. The bodies of /fresh and /plain
  // carry the hit number, so a repeated number means the cache answered.
  void SetUp() override {
    UrlCache::setSharedURLCache(std::make_shared<UrlCache>(100000, 0, std::nullopt));
    server_.handle("/fresh", [this](const fakeservices::FakeHttpRequest&) {
      ++hits_;
      return FakeHttpResponse(200, {{"Cache-Control", "max-age=300"}}, "fresh " + std::to_string(hits_.load()));
    });
    server_.handle("/plain", [this](const fakeservices::FakeHttpRequest&) {
      ++hits_;
      return FakeHttpResponse(200, {}, "plain " + std::to_string(hits_.load()));
    });
    // Sends max-age together with no-store, so the response would count as fresh if no-store did
    // not win. The body has no number, which leaves hits_ as the way to tell whether the server
    // was asked.
    server_.handle("/secret", [this](const fakeservices::FakeHttpRequest&) {
      ++hits_;
      return FakeHttpResponse(200, {{"Cache-Control", "no-store, max-age=300"}}, "secret");
    });
  }
  // Takes this test's cache out of the shared slot so that its entries cannot answer loads of
  // later tests.
  void TearDown() override { UrlCache::setSharedURLCache(nullptr); }

  std::string load(const std::string& path, UrlRequestCachePolicy policy = UrlRequestCachePolicy::UseProtocolCachePolicy) {
    UrlRequest request = requestFor(server_.url(path));
    request.cachePolicy = policy;
    return bodyText(loadAndWait(request).data);
  }

  FakeHttpServer server_;
  std::atomic<int> hits_{0};
};

TEST_F(HttpCacheTest, FreshResponsesComeFromTheCacheAndThePolicyDecidesTheRest) {
  EXPECT_EQ(load("/fresh"), "fresh 1");
  EXPECT_EQ(load("/fresh"), "fresh 1") << "max-age: still fresh, the server is not asked";
  EXPECT_EQ(load("/fresh", UrlRequestCachePolicy::ReloadIgnoringLocalCacheData), "fresh 2");
  EXPECT_EQ(load("/fresh"), "fresh 2") << "the reload replaced the stored response";
  // Four loads, two hits: the first load and the reload reached the server, and the other two were
  // answered from the cache.
  EXPECT_EQ(hits_, 2);

  EXPECT_EQ(load("/plain"), "plain 3");
  EXPECT_EQ(load("/plain"), "plain 4") << "without freshness the server is asked again";
  // This policy accepts the stored answer whatever its age, so the body is still that of hit 4. It
  // also shows that /plain was stored, and merely not reused under the default policy.
  EXPECT_EQ(load("/plain", UrlRequestCachePolicy::ReturnCacheDataElseLoad), "plain 4");

  EXPECT_EQ(load("/secret"), "secret");
  EXPECT_EQ(load("/secret", UrlRequestCachePolicy::ReturnCacheDataElseLoad), "secret");
  // /fresh took hits 1 and 2, /plain 3 and 4, and /secret 5 and 6. Had /secret been stored, the
  // second load with this policy would have left the count at 5.
  EXPECT_EQ(hits_, 6) << "no-store is never kept";

  UrlCache::sharedURLCache()->removeAllCachedResponses();
  // The stored answer would still be within its 300 seconds, so hit 7 shows that the emptying
  // forced a new request.
  EXPECT_EQ(load("/fresh"), "fresh 7");
}

}  // namespace
}  // namespace plat
