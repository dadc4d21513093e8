// Feeds arbitrary bytes after a JPEG signature to the image decoder. It must
// refuse them with the image error or give an opaque picture, which must
// write as JPEG and read back at its size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <utility>
#include <vector>

#include "platform/graphics/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Bytes without the signature never reach the JPEG decoder.
  std::vector<uint8_t> bytes = {0xFF, 0xD8, 0xFF};
  if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) bytes.clear();
  bytes.insert(bytes.end(), data, data + size);

  plat::Error error;
  const std::shared_ptr<plat::Image> image = plat::Image::imageWithData(bytes, 1, &error);
  if (!image) {
    if (error.domain != plat::kImageErrorDomain || error.code != 2) std::abort();
    return 0;
  }
  const int width = image->pixelWidth();
  const int height = image->pixelHeight();
  if (width <= 0 || height <= 0) std::abort();
  for (const auto& [x, y] : {std::pair{0, 0}, std::pair{width - 1, height - 1}, std::pair{width / 2, height / 2}}) {
    if (image->pixelAt(x, y).alpha != 255) std::abort();
  }
  // Large pictures would only make each run slow.
  if (int64_t(width) * height > 1 << 20) return 0;
  const std::shared_ptr<plat::Image> again = plat::Image::imageWithData(image->jpegData(0.5));
  if (!again || again->pixelWidth() != width || again->pixelHeight() != height) std::abort();
  return 0;
}
