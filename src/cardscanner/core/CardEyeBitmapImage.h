#pragma once
// A grey or RGB bitmap over its own copy of the pixels, upright, at scale 1:
// the card image as the scanner hands it to screens and to the application.

#include <cstddef>
#include <cstdint>
#include <vector>

enum class CardEyeColorSpace { Gray, RGB };

struct CardEyeBitmapImage {
  int width = 0;
  int height = 0;
  int bitsPerComponent = 8;
  int bitsPerPixel = 8;
  size_t bytesPerRow = 0;  // may exceed width × bytes per pixel (row padding)
  CardEyeColorSpace colorSpace = CardEyeColorSpace::Gray;
  double scale = 1.0;
  std::vector<uint8_t> pixels;  // height × bytesPerRow bytes, top row first
};
