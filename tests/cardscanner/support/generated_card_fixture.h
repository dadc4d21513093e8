#pragma once
// Flat card images drawn by the card generator in tools/cardscanner (a font
// and a seed that training never used), each passed through a camera frame,
// the edge search and the warp; kept as 428×270 PGM files under
// core/fixtures. Their numbers, strip rows and digit cells are known from the
// drawing.

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "cardscanner/core/CardEyeIplImage.h"
#include "cardscanner/core/cs_scanner.h"

namespace hbtest {

struct GeneratedCard {
  const char* number;
  uint8_t layout;
  uint16_t stripY;
  std::vector<int> cells;
};

inline const GeneratedCard kGeneratedCards[] = {
    {"6845459545259099", 1, 152, {47, 66, 85, 104, 142, 161, 180, 200, 238, 257, 276, 295, 333, 352, 371, 390}},
    {"371227505336545", 2, 165, {96, 114, 132, 149, 185, 203, 221, 239, 256, 274, 310, 328, 345, 363, 381}},
};

// Reads the card image of `number` from the card scanner's test folder
// (HB_TEST_DATA_DIR in the card scanner's own tests); null when it is missing
// or not a 428×270 8-bit PGM.
inline std::shared_ptr<CardEyeIplImage> loadGeneratedCard(const std::string& number,
                                                          const std::string& testFolder = HB_TEST_DATA_DIR) {
  std::string path = testFolder + "/core/fixtures/card_" + number + ".pgm";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return nullptr;
  int width = 0, height = 0, maximum = 0;
  bool ok = std::fscanf(file, "P5 %d %d %d", &width, &height, &maximum) == 3 && std::fgetc(file) != EOF &&
            width == kCsCardWidth && height == kCsCardHeight && maximum == 255;
  auto card = CardEyeIplImage::imageWithSize(cvSize(width, height), IPL_DEPTH_8U, 1);
  for (int y = 0; ok && y < height; ++y) {
    ok = std::fread(card->image()->imageData + y * card->image()->widthStep, 1, static_cast<size_t>(width), file) ==
         static_cast<size_t>(width);
  }
  std::fclose(file);
  return ok ? card : nullptr;
}

}  // namespace hbtest
