#pragma once
// Synthetic payment cards for training and measuring the recognition core:
// 428×270 grey card faces with a 4-4-4-4 or 4-6-5 number in one of the
// declared typefaces (typefaces.txt), raised or printed in one of several
// relief styles, over plain, graded or textured backgrounds with holograms,
// logos and distractor text; and camera frames that show such a card in a
// 640×480 frame under a jittered perspective with the faults of a phone
// camera (defocus, motion blur, noise, JPEG blocking, exposure, white
// balance, vignetting, glare). Everything is drawn from one seeded
// generator, so a seed always gives the same cards and frames.

#include <opencv2/core/core_c.h>
#include <opencv2/core/mat.hpp>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "cardscanner/core/ipl_image_ptr.h"
#include "cardscanner/gpu/cs_context.h"
#include "typefaces.h"

namespace cardsynth {

// How the number is put on the card.
enum class Relief {
  TippedDark,   // raised, the tops coloured dark
  TippedLight,  // raised, the tops coloured white
  Silver,       // raised, metallic light tops with a sheen
  Gold,         // raised, metallic mid-tone tops with a sheen
  ReliefOnly,   // raised, no coloured top: only light and shadow show it
  Flat,         // printed, no relief
  WornTips,     // raised, the coloured tops partly worn away
};
inline constexpr int kReliefStyles = 7;
const char* reliefName(Relief relief);

struct Card {
  IplImagePtr face;            // 428×270 8-bit grey, upright, as drawn (no camera effects)
  std::string number;          // 15 or 16 digits
  uint8_t layout = 0;          // 1: 4-4-4-4, 2: 4-6-5
  int stripY = 0;              // top row of the 27-row number strip
  std::vector<int> xOffsets;   // left column of each 19-column digit cell
  float pitch = 0;             // slot pitch in columns
  float digitTop = 0;          // the digits' top edge, in rows below the strip's top
  float digitHeight = 0;       // the drawn digits' height in rows
  size_t typeface = 0;         // index into the generator's typefaces
  Relief relief = Relief::TippedDark;
  float reliefDepth = 0;       // how strongly raised digits' slopes shade under the light; 0 when printed
};

// A camera frame: the luma plane (640×480) and flat half-size chroma planes.
struct Frame {
  IplImagePtr y, cb, cr;
};

class Generator {
 public:
  // Throws std::runtime_error when a typeface's file cannot be loaded: cards
  // drawn in a fallback face would train or measure something else than
  // intended.
  Generator(std::vector<Typeface> typefaces, uint64_t seed);
  ~Generator();
  Generator(const Generator&) = delete;
  Generator& operator=(const Generator&) = delete;

  // Restarts the random stream: the cards and frames that follow depend on
  // `seed` alone.
  void reseed(uint64_t seed) { random_.seed(seed); }

  // Draws the number's glyphs varied beyond their typeface, card by card:
  // wider or narrower, slanted, emboldened and gently warped, so that a
  // network trained on them learns digit shapes rather than a few typefaces'
  // outlines. Off by default: measurements show the typefaces as they are.
  void setVariedGlyphs(bool varied) { variedGlyphs_ = varied; }

  // A new card: number, layout, typeface (a family first, then one of its
  // faces), relief, placement, background and distractors drawn at random.
  Card nextCard();
  // A random valid number: a known network's prefix, its length, Luhn digit.
  std::string nextNumber(bool fifteenDigits);

  // The card (turned by 180 degrees when upsideDown) in a 640×480 frame,
  // close to the landscape guide, under a jittered perspective and the
  // camera's faults, each drawn anew for every frame.
  Frame cameraFrame(const Card& card, bool upsideDown);

  const std::vector<Typeface>& typefaces() const { return typefaces_; }
  std::mt19937_64& random() { return random_; }

 private:
  class Fonts;

  double uniform(double low, double high);
  int uniformInt(int low, int high);  // inclusive
  bool chance(double probability) { return uniform(0, 1) < probability; }
  void fillNormal(cv::Mat& values, double mean, double spread);

  std::vector<Typeface> typefaces_;
  std::vector<std::vector<size_t>> families_;  // typeface indices, one list per family
  std::unique_ptr<Fonts> fonts_;
  std::mt19937_64 random_;
  bool variedGlyphs_ = false;
};

// Makes the process ready to draw and read cards on several threads at once,
// one card per thread: OpenCV's and the software rasteriser's own worker
// pools would only contend with ours. Call before any GL context exists.
void runCardsInParallel();

// The seed of one card of a run, so that each card's drawing depends only on
// the run's seed and its index, whichever thread draws it.
uint64_t cardSeed(uint64_t runSeed, uint64_t index);

// The project's own path from a camera frame to a flat card: the edge search
// in the frame's planes, then the GPU warp (landscape orientation 3). Null
// when the card's four corners are not found or the warp fails.
IplImagePtr flattenFrame(CsContext* context, const Frame& frame);

// Where the drawn face lies in a flat card made from it: the shift (flat
// minus face) that best matches the number's surroundings, searched up to
// `reach` pixels each way. False when no shift matches well: the flat card
// is not that face.
bool locateFace(const IplImage* face, const IplImage* flat, int stripY, int reach, int* dx, int* dy);

// Writes an 8-bit single-channel image as a binary PGM file; false on failure.
bool writePgm(const IplImage* image, const std::string& path);

}  // namespace cardsynth
