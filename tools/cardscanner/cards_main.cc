// Writes synthetic cards for a person to look at, or as test fixtures:
//   cardscanner_cards <folder> [--seed N] [--count N] [--font NAME] [--pgm]
// For each card: card_<i>.png (the face), frame_<i>.png (the camera frame)
// and flat_<i>.png (the frame flattened by the project's own edges and
// warp); with --pgm only card_<i>.pgm, the flattened frame (test fixtures). One line per card tells its number,
// layout, strip row and digit cells.

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <string>
#include <vector>

#include "card_synth.h"
#include "tool_arguments.h"

namespace {

int run(int argc, char** argv) {
  std::string folder;
  uint64_t seed = 1;
  int count = 8;
  std::string font;
  bool pgm = false;
  const bool parsed = cardtool::Arguments("<folder> [--seed N] [--count N] [--font NAME] [--pgm]")
                          .operand(&folder)
                          .option("--seed", &seed)
                          .option("--count", &count)
                          .option("--font", &font)
                          .flag("--pgm", &pgm)
                          .parse(argc, argv);
  if (!parsed) return 2;
  const std::vector<std::string> fonts = font.empty() ? cardsynth::trainingFonts() : std::vector<std::string>{font};
  cardsynth::Generator generator(fonts, seed);
  CsContextPtr context(cs_context_create());
  for (int i = 0; i < count; ++i) {
    cardsynth::Card card = generator.nextCard();
    std::printf("card %d: %s layout %d font \"%s\" strip y %d pitch %.2f cells", i, card.number.c_str(), card.layout,
                card.font.c_str(), card.stripY, card.pitch);
    for (int x : card.xOffsets) std::printf(" %d", x);
    std::printf("\n");
    std::string base = folder + "/";
    if (pgm) {
      // The card as the recognition sees it: through a camera frame, the
      // edge search and the warp (the drawn face when the card is not found).
      cardsynth::Frame frame = generator.cameraFrame(card, false);
      IplImagePtr flat = cardsynth::flattenFrame(context.get(), frame);
      const IplImage* image = flat ? flat.get() : card.face.get();
      if (!cardsynth::writePgm(image, base + "card_" + std::to_string(i) + ".pgm")) return 1;
      continue;
    }
    cv::imwrite(base + "card_" + std::to_string(i) + ".png", cv::cvarrToMat(card.face.get()));
    cardsynth::Frame frame = generator.cameraFrame(card, i % 4 == 3);
    cv::imwrite(base + "frame_" + std::to_string(i) + ".png", cv::cvarrToMat(frame.y.get()));
    IplImagePtr flat = cardsynth::flattenFrame(context.get(), frame);
    if (flat) {
      cv::imwrite(base + "flat_" + std::to_string(i) + ".png", cv::cvarrToMat(flat.get()));
    } else {
      std::printf("  card %d: not found in its frame\n", i);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cardtool::runTool(argc, argv, run); }
