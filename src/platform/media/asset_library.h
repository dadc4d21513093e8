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
  // Gets the asset or nullopt when the library has no such asset.
  using ResultBlock = std::function<void(const std::optional<AssetRepresentation>& asset)>;
  // The library could not be read.
  using FailureBlock = std::function<void(const Error& error)>;

  // Calls exactly one of the blocks, before returning. A URL that is not an
  // asset URL, or whose id or extension could name a file outside the
  // library (anything but letters, digits and "-"), names no asset.
  void assetForUrl(const Url& url, const ResultBlock& resultBlock, const FailureBlock& failureBlock) const;

  // <device>/Media/Assets
  static std::filesystem::path folder();
  // The MIME type of a file extension (any case), absent when unknown.
  static std::optional<std::string> mimeTypeForExtension(std::string_view extension);
};

}  // namespace plat
