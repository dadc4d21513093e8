#include "platform/graphics/jpeg_codec.h"

// jpeglib.h needs size_t and FILE declared before it.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <bit>
#include <memory>

#include <jerror.h>
#include <jpeglib.h>

#include "platform/foundation/log/log.h"

namespace plat::detail {

namespace {

// cairo's ARGB32 pixel is a native-endian 32-bit word: B, G, R, A in memory on
// a little-endian machine. The decoder writes 0xFF in the alpha byte; the
// encoder skips it (premultiplied colour is the colour over black).
constexpr J_COLOR_SPACE kSurfaceReadSpace = std::endian::native == std::endian::little ? JCS_EXT_BGRA : JCS_EXT_ARGB;
constexpr J_COLOR_SPACE kSurfaceWriteSpace = std::endian::native == std::endian::little ? JCS_EXT_BGRX : JCS_EXT_XRGB;

// Real progressive files have about ten scans; thousands of tiny ones only
// make decoding slow.
constexpr int kMaxScans = 1000;

// libjpeg reports fatal errors by calling error_exit, which must not return:
// it jumps back to the codec function's setjmp. Nothing between that setjmp
// and the jump may own a C++ object, so everything the jump abandons is
// either libjpeg's (released by jpeg_destroy) or a plain pointer kept here.
struct ErrorManager {
  jpeg_error_mgr base;  // first, so that libjpeg's pointer is ours
  jpeg_progress_mgr progress;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

ErrorManager& manager(j_common_ptr info) { return *reinterpret_cast<ErrorManager*>(info->err); }

[[noreturn]] void jumpOut(j_common_ptr info) {
  ErrorManager& errors = manager(info);
  errors.base.format_message(info, errors.message);
  std::longjmp(errors.jump, 1);
}

// Warnings are corrupt data libjpeg can read past, except running out of
// data: it would fill the rest of the picture in grey.
void onMessage(j_common_ptr info, int level) {
  if (level < 0 && info->err->msg_code == JWRN_JPEG_EOF) jumpOut(info);
}

void onProgress(j_common_ptr info) {
  if (info->is_decompressor &&
      reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxScans) {
    std::strcpy(manager(info).message, "too many scans");
    std::longjmp(manager(info).jump, 1);
  }
}

jpeg_error_mgr* install(ErrorManager& errors) {
  jpeg_std_error(&errors.base);
  errors.base.error_exit = jumpOut;
  errors.base.emit_message = onMessage;
  errors.progress = {};
  errors.progress.progress_monitor = onProgress;
  errors.message[0] = '\0';
  return &errors.base;
}

// Plain CMYK from the decoder: Adobe's files store every component inverted.
void cmykRowToArgb(const JSAMPLE* cmyk, uint32_t* row, JDIMENSION width, bool inverted) {
  for (JDIMENSION x = 0; x < width; ++x, cmyk += 4) {
    uint32_t c = cmyk[0], m = cmyk[1], y = cmyk[2], k = cmyk[3];
    if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
    // Now each is the amount of light left: red = (1 - cyan) × (1 - black).
    const auto light = [k](uint32_t component) { return (component * k + 127) / 255; };
    row[x] = 0xFF000000u | (light(c) << 16) | (light(m) << 8) | light(y);
  }
}

}  // namespace

cairo_surface_t* decodeJpeg(const uint8_t* bytes, size_t size) {
  jpeg_decompress_struct info{};
  ErrorManager errors;
  info.err = install(errors);
  cairo_surface_t* volatile surface = nullptr;
  if (setjmp(errors.jump)) {
    jpeg_destroy_decompress(&info);
    if (surface) cairo_surface_destroy(surface);
    log("image: JPEG cannot be decoded: %@", static_cast<const char*>(errors.message));
    return nullptr;
  }
  jpeg_create_decompress(&info);
  info.progress = &errors.progress;
  jpeg_mem_src(&info, bytes, static_cast<unsigned long>(size));
  jpeg_read_header(&info, TRUE);
  if (uint64_t(info.image_width) * info.image_height > kMaxJpegPixels) {
    std::snprintf(errors.message, sizeof errors.message, "%ux%u is too large", info.image_width, info.image_height);
    std::longjmp(errors.jump, 1);
  }
  const bool cmyk = info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  // libjpeg does not turn CMYK into RGB; the rest it converts itself.
  info.out_color_space = cmyk ? JCS_CMYK : kSurfaceReadSpace;
  jpeg_start_decompress(&info);

  surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, int(info.output_width), int(info.output_height));
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
    std::strcpy(errors.message, "no surface for its pixels");
    std::longjmp(errors.jump, 1);
  }
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const size_t stride = size_t(cairo_image_surface_get_stride(surface));
  // Released with the decompressor, however decoding ends.
  JSAMPARRAY cmykRow =
      cmyk ? info.mem->alloc_sarray(reinterpret_cast<j_common_ptr>(&info), JPOOL_IMAGE, info.output_width * 4, 1)
           : nullptr;
  while (info.output_scanline < info.output_height) {
    auto* row = data + info.output_scanline * stride;
    if (cmyk) {
      if (jpeg_read_scanlines(&info, cmykRow, 1) != 1) break;
      cmykRowToArgb(cmykRow[0], reinterpret_cast<uint32_t*>(row), info.output_width, info.saw_Adobe_marker);
    } else {
      JSAMPROW rows[1] = {row};
      if (jpeg_read_scanlines(&info, rows, 1) != 1) break;
    }
  }
  if (info.output_scanline != info.output_height) {
    std::strcpy(errors.message, "rows missing");
    std::longjmp(errors.jump, 1);
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  cairo_surface_mark_dirty(surface);
  return surface;
}

std::vector<uint8_t> encodeJpeg(cairo_surface_t* surface, int quality) {
  const int width = cairo_image_surface_get_width(surface);
  const int height = cairo_image_surface_get_height(surface);
  if (width <= 0 || height <= 0 || cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) return {};
  cairo_surface_flush(surface);
  unsigned char* data = cairo_image_surface_get_data(surface);
  const size_t stride = size_t(cairo_image_surface_get_stride(surface));

  jpeg_compress_struct info{};
  ErrorManager errors;
  info.err = install(errors);
  // libjpeg allocates the output with malloc and grows it as it writes.
  unsigned char* output = nullptr;
  unsigned long outputSize = 0;
  if (setjmp(errors.jump)) {
    jpeg_destroy_compress(&info);
    std::free(output);
    log("image: JPEG cannot be encoded: %@", static_cast<const char*>(errors.message));
    return {};
  }
  jpeg_create_compress(&info);
  jpeg_mem_dest(&info, &output, &outputSize);
  info.image_width = JDIMENSION(width);
  info.image_height = JDIMENSION(height);
  info.input_components = 4;
  info.in_color_space = kSurfaceWriteSpace;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, quality, TRUE);
  jpeg_start_compress(&info, TRUE);
  while (info.next_scanline < info.image_height) {
    JSAMPROW rows[1] = {data + info.next_scanline * stride};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  const std::unique_ptr<unsigned char, decltype(&std::free)> owned(output, &std::free);
  return std::vector<uint8_t>(output, output + outputSize);
}

}  // namespace plat::detail
