// Writes synthetic cards for a person to look at, or as test fixtures:
//   cardscanner_cards <folder> [--seed N] [--count N] [--split training|held-out] [--face NAME] [--pgm]
//                     [--varied]
// For each card: card_<i>.png (the face), frame_<i>.png (the camera frame)
// and flat_<i>.png (the frame flattened by the project's own edges and
// warp); with --pgm only card_<i>.pgm, the flattened frame (test fixtures).
// One line per card tells its number, layout, typeface, relief, strip row
// and digit cells. With --varied the digits are drawn varied beyond their
// typeface, as the trainer draws them.

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "card_synth.h"
#include "tool_arguments.h"
#include "typefaces.h"

namespace {

// The faces of a split ("training", "held-out"), or the one face named.
std::vector<cardsynth::Typeface> chosenTypefaces(const std::string& split, const std::string& face) {
  std::vector<cardsynth::Typeface> all = cardsynth::readTypefaces(cardsynth::defaultTypefaceList());
  std::vector<cardsynth::Typeface> chosen;
  for (const cardsynth::Typeface& typeface : all) {
    if (!face.empty() ? typeface.face == face : cardsynth::splitName(typeface.split) == split) {
      chosen.push_back(typeface);
    }
  }
  if (chosen.empty()) throw std::runtime_error("no typeface matches (split \"" + split + "\", face \"" + face + "\")");
  return chosen;
}

int run(int argc, char** argv) {
  std::string folder;
  uint64_t seed = 1;
  int count = 8;
  std::string split = "training";
  std::string face;
  bool pgm = false, varied = false;
  const bool parsed =
      cardtool::Arguments("<folder> [--seed N] [--count N] [--split training|held-out] [--face NAME] [--pgm] [--varied]")
          .operand(&folder)
          .option("--seed", &seed)
          .option("--count", &count)
          .option("--split", &split)
          .option("--face", &face)
          .flag("--pgm", &pgm)
          .flag("--varied", &varied)
          .parse(argc, argv);
  if (!parsed) return 2;
  cardsynth::Generator generator(chosenTypefaces(split, face), seed);
  generator.setVariedGlyphs(varied);
  CsContextPtr context(cs_context_create());
  for (int i = 0; i < count; ++i) {
    cardsynth::Card card = generator.nextCard();
    std::printf("card %d: %s layout %d face \"%s\" %s strip y %d pitch %.2f cells", i, card.number.c_str(),
                card.layout, generator.typefaces()[card.typeface].face.c_str(), cardsynth::reliefName(card.relief),
                card.stripY, card.pitch);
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
