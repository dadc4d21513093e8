#pragma once
// Synthetic payment cards for training and measuring the recognition core:
// 428×270 grey card faces with an embossed 4-4-4-4 or 4-6-5 number in one of
// the installed card-number fonts, over varied backgrounds with distractor
// text, and camera frames that show such a card in a 640×480 frame under a
// jittered perspective. Everything is drawn from one seeded generator, so a
// seed always gives the same cards.

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "cardscanner/gpu/cs_context.h"
#include "cardscanner/core/ipl_image_ptr.h"

namespace cardsynth {

// The fonts the cards are drawn with: fontconfig family names.
std::vector<std::string> trainingFonts();
// A font that no training card uses, for the held-out measurement.
std::string heldOutFont();

struct Card {
  IplImagePtr face;            // 428×270 8-bit grey, upright
  std::string number;          // 15 or 16 digits
  uint8_t layout = 0;          // 1: 4-4-4-4, 2: 4-6-5
  int stripY = 0;              // top row of the 27-row number strip
  std::vector<int> xOffsets;   // left column of each 19-column digit cell
  float pitch = 0;             // slot pitch in columns
  std::string font;
};

// A camera frame: the luma plane (640×480) and flat half-size chroma planes.
struct Frame {
  IplImagePtr y, cb, cr;
};

class Generator {
 public:
  // Throws std::runtime_error when a font is not installed: cards drawn in a
  // fallback face would train or measure something else than intended.
  Generator(std::vector<std::string> fonts, uint64_t seed);

  // A new card: number, layout, font, placement, background and distractors
  // all drawn at random; the face is blurred and noisy as a camera sees it.
  Card nextCard();
  // A random valid number: a known network's prefix, its length, Luhn digit.
  std::string nextNumber(bool fifteenDigits);

  // The card (turned by 180 degrees when upsideDown) in a 640×480 frame,
  // close to the landscape guide, under a jittered perspective, with blur,
  // noise and a textured background around it.
  Frame cameraFrame(const Card& card, bool upsideDown);

  std::mt19937_64& random() { return random_; }

 private:
  double uniform(double low, double high);
  int uniformInt(int low, int high);  // inclusive

  std::vector<std::string> fonts_;
  std::mt19937_64 random_;
};

// The project's own path from a camera frame to a flat card: the edge search
// in the frame's planes, then the GPU warp (landscape orientation 3). Null
// when the card's four corners are not found or the warp fails.
IplImagePtr flattenFrame(CsContext* context, const Frame& frame);

// Writes an 8-bit single-channel image as a binary PGM file; false on failure.
bool writePgm(const IplImage* image, const std::string& path);

}  // namespace cardsynth
