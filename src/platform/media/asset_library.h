#pragma once
// Stands in for the device's photo library: assets are files in the device
// folder's "Media/Assets" ("<id>.<ext>"), named by URLs of the form
// "assets-library://asset/asset.JPG?id=<id>&ext=JPG".

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/url/url.h"
#include "platform/foundation/value/error.h"
#include "platform/foundation/value/value.h"

namespace plat {

inline constexpr const char* kAssetsLibraryErrorDomain = "ALAssetsLibraryErrorDomain";
inline constexpr int64_t kAssetsLibraryReadError = -3300;

// The default representation of one asset: its whole bytes and its type.
struct AssetRepresentation {
  Data bytes;
  // The MIME type of the file's extension; absent when the type has none.
  std::optional<std::string> mimeType;
};

class AssetLibrary {
 public:
  enum class AuthorizationStatus { NotDetermined = 0, Restricted = 1, Denied = 2, Authorized = 3 };
  // Whether the user lets the application see the library: authorised
  // unless the host or a test says otherwise.
  static AuthorizationStatus authorizationStatus();
  static void setAuthorizationStatus(AuthorizationStatus status);

  // Gets the asset or nullopt when the library has no such asset.
  using ResultBlock = std::function<void(const std::optional<AssetRepresentation>& asset)>;
  // The library could not be read.
  using FailureBlock = std::function<void(const Error& error)>;

  // Calls exactly one of the blocks, before returning. A URL that is not an
  // asset URL, or whose id or extension could name a file outside the
  // library (anything but letters, digits and "-"), names no asset.
  void assetForUrl(const Url& url, const ResultBlock& resultBlock, const FailureBlock& failureBlock) const;

  // Saves the bytes as a new asset of the saved photos album, named
  // "IMG-<n>" with the lowest free four-digit number, and returns its URL.
  // The extension names the type ("JPG", "PNG", "MOV"). Nullopt, with
  // *error, when the library cannot be written.
  [[nodiscard]] std::optional<Url> addAsset(const Data& bytes, std::string_view extension,
                                            Error* error = nullptr) const;
  // The URL of a file that is an asset of the library; nullopt for a file
  // elsewhere or one whose name no asset URL could carry.
  static std::optional<Url> urlForAssetFile(const std::filesystem::path& file);

  // <device>/Media/Assets
  static std::filesystem::path folder();
  // The MIME type of a file extension (any case), absent when unknown.
  static std::optional<std::string> mimeTypeForExtension(std::string_view extension);
};

}  // namespace plat
