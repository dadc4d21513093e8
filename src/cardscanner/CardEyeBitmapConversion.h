#pragma once
// Between the scanner's bitmaps (grey or RGB, as the frames and the GPU
// filters make them) and the platform's images (what views draw).

#include <memory>

#include "cardscanner/core/CardEyeBitmapImage.h"
#include "platform/graphics/image.h"

// An opaque image of the bitmap's pixels at its scale; null for a bitmap
// whose sizes do not fit its pixels, or of another depth than 8 bits.
std::shared_ptr<plat::Image> CardEyeImageFromBitmap(const CardEyeBitmapImage &bitmap);
// The image's pixels as a 32-bit RGBA bitmap at scale 1.
CardEyeBitmapImage CardEyeBitmapFromImage(const plat::Image &image);
