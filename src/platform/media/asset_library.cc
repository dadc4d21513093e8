/*
 * Serves the files of one folder as a photo library, addressed by asset URLs. A lookup takes the
 * id and extension out of a URL's query, checks both, joins them into a file name and hands the
 * bytes to a callback. Adding runs the other way: it writes a numbered file and derives the URL
 * from its path. The same character check guards both directions, so a URL made here can be looked
 * up again. The folder is the only record of the assets, and the authorization status is kept for
 * callers to ask: neither lookup nor adding consults it.
 */
#include "platform/media/asset_library.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>
#include <utility>

#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/text/text.h"

namespace plat {
namespace {

// The value of one query item, percent-decoded; nullopt when missing or undecodable.
std::optional<std::string> queryValue(const Url& url, std::string_view name) {
  if (!url.query()) return std::nullopt;
  std::string_view rest = *url.query();
  while (!rest.empty()) {
    size_t amp = rest.find('&');
    std::string_view item = rest.substr(0, amp);
    // Moves past the item before it is examined, so the "continue" below cannot loop for ever.
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    size_t eq = item.find('=');
    // An item without "=" counts as absent. The first match decides: "id=A&id=B" gives A.
    if (eq == std::string_view::npos || item.substr(0, eq) != name) continue;
    return text::percentDecode(item.substr(eq + 1));
  }
  return std::nullopt;
}

// Ids and extensions become a file name, so only characters that cannot
// leave the library folder are accepted.
bool isSafeNamePart(std::string_view part) {
  // The dot is refused too, so a joined name has exactly one, and stem and extension can be told
  // apart again.
  if (part.empty()) return false;
  return std::all_of(part.begin(), part.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
  });
}

Error readError(const std::filesystem::path& path, std::string description) {
  Value::Dictionary info;
  info[kLocalizedDescriptionKey] = Value(std::move(description));
  info[files::kFilePathErrorKey] = Value(path.string());
  return Error{kAssetsLibraryErrorDomain, kAssetsLibraryReadError, Value(std::move(info))};
}

}  // namespace

namespace {
AssetLibrary::AuthorizationStatus& authorization() {
  static AssetLibrary::AuthorizationStatus status = AssetLibrary::AuthorizationStatus::Authorized;
  return status;
}
}  // namespace

AssetLibrary::AuthorizationStatus AssetLibrary::authorizationStatus() { return authorization(); }
void AssetLibrary::setAuthorizationStatus(AuthorizationStatus status) { authorization() = status; }

std::filesystem::path AssetLibrary::folder() { return Device::folder() / "Media" / "Assets"; }

std::optional<std::string> AssetLibrary::mimeTypeForExtension(std::string_view extension) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> kTypes{{
      {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},
      {"png", "image/png"},
      {"gif", "image/gif"},
      {"heic", "image/heic"},
      {"tif", "image/tiff"},
      {"tiff", "image/tiff"},
      {"bmp", "image/bmp"},
      {"mov", "video/quicktime"},
      {"mp4", "video/mp4"},
  }};
  // The table's keys are lower case: "JPG" becomes "jpg" and finds image/jpeg.
  std::string lower = text::toLower(extension);
  for (const auto& [ext, type] : kTypes) {
    if (ext == lower) return std::string(type);
  }
  return std::nullopt;
}

void AssetLibrary::assetForUrl(const Url& url, const ResultBlock& resultBlock,
                               const FailureBlock& failureBlock) const {
  std::optional<std::string> id = queryValue(url, "id");
  std::optional<std::string> ext = queryValue(url, "ext");
  // The presence tests must come before the dereferences. A malformed URL is an answer (no such
  // asset), not a read failure.
  if (!text::equalsIgnoringCase(url.scheme(), "assets-library") || !id || !ext || !isSafeNamePart(*id) ||
      !isSafeNamePart(*ext)) {
    resultBlock(std::nullopt);
    return;
  }

  std::error_code ec;
  const std::filesystem::path libraryFolder = folder();
  std::filesystem::file_status libraryStatus = std::filesystem::status(libraryFolder, ec);
  // Tested before ec, because status() may report a missing path through ec as well; the other
  // order would turn an empty library into a failure.
  if (libraryStatus.type() == std::filesystem::file_type::not_found) {
    resultBlock(std::nullopt);  // an empty library
    return;
  }
  if (ec || libraryStatus.type() != std::filesystem::file_type::directory) {
    failureBlock(readError(libraryFolder, "The photo library cannot be read."));
    return;
  }

  const std::filesystem::path assetPath = libraryFolder / (*id + "." + *ext);
  std::filesystem::file_status assetStatus = std::filesystem::status(assetPath, ec);
  if (assetStatus.type() == std::filesystem::file_type::not_found) {
    resultBlock(std::nullopt);
    return;
  }
  std::optional<Data> bytes;
  // A folder or other special file under the asset's name leaves bytes empty and ends in the
  // failure below, as an unreadable file does.
  if (!ec && assetStatus.type() == std::filesystem::file_type::regular) bytes = files::contentsOfFile(assetPath);
  if (!bytes) {
    failureBlock(readError(assetPath, "The asset cannot be read."));
    return;
  }
  resultBlock(AssetRepresentation{std::move(*bytes), mimeTypeForExtension(*ext)});
}

std::optional<Url> AssetLibrary::urlForAssetFile(const std::filesystem::path& file) {
  std::error_code ec;
  // Both sides are resolved, so links and ".." do not disturb the comparison. Only a direct child
  // of the folder matches, and the file need not exist. The last ec test covers resolving the
  // folder, which happens inside the condition.
  const std::filesystem::path canonicalFile = std::filesystem::weakly_canonical(file, ec);
  if (ec || canonicalFile.parent_path() != std::filesystem::weakly_canonical(folder(), ec) || ec) return std::nullopt;
  const std::string id = canonicalFile.stem().string();
  std::string ext = canonicalFile.extension().string();
  // extension() keeps its dot: "IMG-0001.JPG" gives ".JPG", which becomes "JPG".
  if (!ext.empty()) ext.erase(0, 1);
  if (!isSafeNamePart(id) || !isSafeNamePart(ext)) return std::nullopt;
  // Both parts hold only letters, digits and "-", so they need no percent-encoding.
  return Url::parse("assets-library://asset/asset." + ext + "?id=" + id + "&ext=" + ext);
}

std::optional<Url> AssetLibrary::addAsset(const Data& bytes, std::string_view extension, Error* error) const {
  const std::string ext(extension);
  if (!isSafeNamePart(ext)) {
    if (error) *error = readError(folder(), "The asset's type cannot name a file.");
    return std::nullopt;
  }
  if (!files::createDirectory(folder(), error)) return std::nullopt;
  // Numbers are free per extension: IMG-0001.PNG does not block IMG-0001.JPG. With 0001 and 0003
  // taken, the next file is 0002, so the number of a deleted asset is used again.
  for (int number = 1; number <= 9999; ++number) {
    char id[16];
    std::snprintf(id, sizeof id, "IMG-%04d", number);
    const std::filesystem::path path = folder() / (std::string(id) + "." + ext);
    std::error_code ec;
    // A path whose state cannot be determined counts as taken, so that no existing asset is
    // overwritten.
    if (std::filesystem::exists(path, ec) || ec) continue;
    if (!files::writeAtomically(path, bytes, error)) return std::nullopt;
    return urlForAssetFile(path);
  }
  // Reached when no number is left for this extension; it is reported like a full disk.
  if (error) *error = files::fileError(ENOSPC, true, folder());
  return std::nullopt;
}

}  // namespace plat
