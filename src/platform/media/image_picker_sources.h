#pragma once
// Which sources the image picker can take pictures from on this device, and
// which kinds of media each gives: the camera only when the device has one.

#include <string>
#include <vector>

namespace plat {

enum class ImagePickerSourceType { PhotoLibrary = 0, Camera = 1, SavedPhotosAlbum = 2 };

// Uniform type identifiers of the media kinds.
inline constexpr const char* kUTTypeImage = "public.image";
inline constexpr const char* kUTTypeMovie = "public.movie";

bool isImagePickerSourceTypeAvailable(ImagePickerSourceType sourceType);
// Empty for a source that is not available.
std::vector<std::string> availableMediaTypesForImagePickerSourceType(ImagePickerSourceType sourceType);

}  // namespace plat
