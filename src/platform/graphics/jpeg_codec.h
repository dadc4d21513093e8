#pragma once
// JPEG decoding straight into, and encoding straight from, cairo ARGB32 image
// surfaces. Corrupt, truncated or oversized input is refused, never crashed on.

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plat::detail {

// Larger JPEGs are refused: their pixels alone would take a gigabyte.
inline constexpr uint64_t kMaxJpegPixels = uint64_t(1) << 28;

// A new opaque ARGB32 surface the caller owns, or null (the reason logged).
// Pixels come as stored: an Exif orientation is left to the caller. Grey,
// YCbCr, RGB, CMYK and YCCK (Adobe-inverted or not) are read; a file cut
// short is refused rather than filled in.
cairo_surface_t* decodeJpeg(const uint8_t* bytes, size_t size);

// The ARGB32 surface's colour over black as a baseline JPEG at quality
// 0..100; empty on failure (logged).
std::vector<uint8_t> encodeJpeg(cairo_surface_t* surface, int quality);

}  // namespace plat::detail
