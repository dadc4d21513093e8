/*
 * Turns request queries, verdicts and carried requests into GVariants and back, and maps URLs to
 * and from the load scheme. Queries and verdicts become raw bytes through bytesOf and are read
 * through variantOf, which checks size and form before a field is touched; carried requests stay
 * variants and are checked by type alone. Nothing is kept between calls, but both ends must agree
 * on the format strings.
 */
#include "platform/web/channel/engine_channel.h"

#include <charconv>
#include <cstring>

namespace plat::web::channel {

namespace {

// Page id, URI, method, main frame URI, headers. g_variant_new and g_variant_get take variable
// arguments, so the compiler does not check them: a change here must be matched in both
// encodeQuery and decodeQuery.
constexpr const char* kQueryFormat = "(tsssa(ss))";
constexpr const char* kVerdictFormat = "(us)";
constexpr const char* kCarriedRequestFormat = "(ssa(ss))";
constexpr const char* kLoadPrefix = "hbload://load/";
constexpr const char* kFilePrefix = "hbload://file/";
constexpr const char* kLocalFilePrefix = "file:///";
constexpr const char* kOtherPrefix = "hbload://other/?u=";

bool startsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

std::string bytesOf(GVariant* variant) {
  // A new variant is floating; sinking it makes this function its owner, so that the unref below
  // frees it.
  g_variant_ref_sink(variant);
  std::string bytes(g_variant_get_size(variant), '\0');
  g_variant_store(variant, bytes.data());
  g_variant_unref(variant);
  return bytes;
}

// A variant of `format` over a copy of `bytes`; null when they do not hold one.
GVariant* variantOf(const char* format, const void* bytes, size_t size) {
  // Checked first, so that an oversized message is not even copied.
  if (size > kMaxMessageSize) return nullptr;
  GBytes* copy = g_bytes_new(bytes, size);
  GVariant* variant = g_variant_new_from_bytes(G_VARIANT_TYPE(format), copy, FALSE);
  g_bytes_unref(copy);
  // The caller owns the reference and must unref it once the strings borrowed from the variant are
  // copied.
  g_variant_ref_sink(variant);
  // Untrusted bytes: only a variant in normal form is read.
  if (!g_variant_is_normal_form(variant)) {
    g_variant_unref(variant);
    return nullptr;
  }
  return variant;
}

// Headers as an "a(ss)" builder's contents.
void buildHeaders(GVariantBuilder& builder, const std::vector<std::pair<std::string, std::string>>& headers) {
  // The array type is given up front, so no headers at all still make a valid empty array. The
  // builder is left open: the caller's g_variant_new ends and clears it.
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a(ss)"));
  for (const auto& [name, value] : headers) g_variant_builder_add(&builder, "(ss)", name.c_str(), value.c_str());
}

// Reads an "a(ss)" iterator whole, and frees it.
std::vector<std::pair<std::string, std::string>> readHeaders(GVariantIter* iter) {
  std::vector<std::pair<std::string, std::string>> headers;
  // The "&s" strings belong to the variant behind the iterator; emplace_back copies them, so this
  // must run before that variant is released.
  const char* name = nullptr;
  const char* value = nullptr;
  while (g_variant_iter_next(iter, "(&s&s)", &name, &value)) headers.emplace_back(name, value);
  g_variant_iter_free(iter);
  return headers;
}

}  // namespace

std::string encodeQuery(const RequestQuery& query) {
  GVariantBuilder headers;
  buildHeaders(headers, query.headers);
  return bytesOf(g_variant_new(kQueryFormat, static_cast<guint64>(query.pageId), query.uri.c_str(), query.method.c_str(),
                               query.mainFrameUri.c_str(), &headers));
}

GVariant* carriedRequestParameters(const RequestQuery& query) {
  GVariantBuilder headers;
  buildHeaders(headers, query.headers);
  return g_variant_new(kCarriedRequestFormat, query.mainFrameUri.c_str(), query.uri.c_str(), &headers);
}

std::optional<RequestQuery> carriedRequestOf(GVariant* parameters, uint64_t pageId) {
  // g_variant_get requires a matching type, so parameters of another form must be turned away
  // before it.
  if (!parameters || !g_variant_is_of_type(parameters, G_VARIANT_TYPE(kCarriedRequestFormat))) return std::nullopt;
  RequestQuery query;
  query.pageId = pageId;
  query.method = "GET";
  const char* mainFrameUri = nullptr;
  const char* uri = nullptr;
  GVariantIter* headers = nullptr;
  g_variant_get(parameters, "(&s&sa(ss))", &mainFrameUri, &uri, &headers);
  query.mainFrameUri = mainFrameUri;
  query.uri = uri;
  query.headers = readHeaders(headers);
  return query;
}

std::optional<RequestQuery> decodeQuery(const void* bytes, size_t size) {
  GVariant* variant = variantOf(kQueryFormat, bytes, size);
  if (!variant) return std::nullopt;
  RequestQuery query;
  guint64 pageId = 0;
  const char* uri = nullptr;
  const char* method = nullptr;
  const char* mainFrameUri = nullptr;
  GVariantIter* headers = nullptr;
  g_variant_get(variant, kQueryFormat, &pageId, &uri, &method, &mainFrameUri, &headers);
  query.pageId = pageId;
  query.uri = uri;
  query.method = method;
  query.mainFrameUri = mainFrameUri;
  query.headers = readHeaders(headers);
  // The plain "s" in kQueryFormat returns newly allocated strings, unlike "&s" elsewhere, so these
  // are freed once copied into the query.
  g_free(const_cast<char*>(uri));
  g_free(const_cast<char*>(method));
  g_free(const_cast<char*>(mainFrameUri));
  g_variant_unref(variant);
  return query;
}

std::string encodeVerdict(const RequestVerdict& verdict) {
  return bytesOf(g_variant_new(kVerdictFormat, static_cast<guint32>(verdict.verdict), verdict.uri.c_str()));
}

std::optional<RequestVerdict> decodeVerdict(const void* bytes, size_t size) {
  GVariant* variant = variantOf(kVerdictFormat, bytes, size);
  if (!variant) return std::nullopt;
  guint32 kind = 0;
  const char* uri = nullptr;
  g_variant_get(variant, "(u&s)", &kind, &uri);
  std::optional<RequestVerdict> verdict;
  // A number past Cancel names no verdict: 3 gives none. `uri` points into the variant, so it is
  // copied here, before the unref.
  if (kind <= static_cast<guint32>(Verdict::Cancel)) verdict = RequestVerdict{static_cast<Verdict>(kind), uri};
  g_variant_unref(variant);
  return verdict;
}

std::string loadUri(uint64_t token) { return kLoadPrefix + std::to_string(token); }

std::optional<uint64_t> tokenOfLoadUri(const std::string& uri) {
  const size_t prefixLength = std::strlen(kLoadPrefix);
  if (uri.compare(0, prefixLength, kLoadPrefix) != 0) return std::nullopt;
  uint64_t token = 0;
  const char* first = uri.data() + prefixLength;
  const char* last = uri.data() + uri.size();
  auto [end, failure] = std::from_chars(first, last, token);
  if (failure != std::errc() || end != last || first == last) return std::nullopt;
  return token;
}

}  // namespace plat::web::channel

namespace plat::web::channel {

std::string handedOverUri(const std::string& uri) {
  if (startsWith(uri, kLocalFilePrefix)) return kFilePrefix + uri.substr(std::strlen(kLocalFilePrefix));
  char* escaped = g_uri_escape_string(uri.c_str(), nullptr, FALSE);
  std::string handed = kOtherPrefix + std::string(escaped);
  g_free(escaped);
  return handed;
}

std::optional<std::string> originalOfHandedOverUri(const std::string& uri) {
  if (startsWith(uri, kFilePrefix)) {
    // A fragment never reaches a loader.
    std::string path = uri.substr(std::strlen(kFilePrefix));
    if (size_t hash = path.find('#'); hash != std::string::npos) path.erase(hash);
    return kLocalFilePrefix + path;
  }
  if (startsWith(uri, kOtherPrefix)) {
    char* original = g_uri_unescape_string(uri.c_str() + std::strlen(kOtherPrefix), nullptr);
    // Null for a malformed escape or an escaped NUL.
    if (!original) return std::nullopt;
    std::string text(original);
    g_free(original);
    return text;
  }
  return std::nullopt;
}

}  // namespace plat::web::channel
