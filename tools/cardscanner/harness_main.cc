// Measures card recognition end to end on generated camera frames:
//   cardscanner_harness [--cards N] [--seed N] [--font NAME] [--frames N]
// Each card is shown frame after frame (a fresh perspective, blur and noise
// each time) until its scanner completes or the frame budget runs out; every
// fourth card is held upside down and is read through the flipped retry. The
// defaults are a seed and a font that training never uses. Prints the scan
// completion rate, the frames needed to complete, wrong numbers accepted and
// the per-frame cost of each stage.

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "card_synth.h"
#include "tool_arguments.h"
#include "cardscanner/core/CardEyeCardScanner.h"
#include "cardscanner/core/cs_edges.h"
#include "cardscanner/core/cs_recognition.h"
#include "cardscanner/core/CardEyeIplImage.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double, std::milli>(to - from).count(); }

struct Stage {
  const char* name;
  double total = 0;
  long count = 0;
  void add(double value) {
    total += value;
    ++count;
  }
  void print() const {
    std::printf("  %-34s %8.2f ms  (%ld frames)\n", name, count ? total / static_cast<double>(count) : 0.0, count);
  }
};

int run(int argc, char** argv) {
  int cards = 100;
  uint64_t seed = 777;
  int maxFrames = 30;
  std::string font = cardsynth::heldOutFont();
  const bool parsed = cardtool::Arguments("[--cards N] [--seed N] [--font NAME] [--frames N]")
                          .option("--cards", &cards)
                          .option("--seed", &seed)
                          .option("--font", &font)
                          .option("--frames", &maxFrames)
                          .parse(argc, argv);
  if (!parsed) return 2;
  cardsynth::Generator generator({font}, seed);
  CsContextPtr context(cs_context_create());
  if (context->filter == nullptr) {
    std::fprintf(stderr, "no OpenGL ES 2 context: the warp cannot run\n");
    return 1;
  }

  Stage edges{"edge search (640x480)"}, warp{"GPU warp to 428x270"}, scanner{"scanner addFrame (incl. retry)"},
      strip{"  strip search (row classifier)"}, segmentation{"  column profile + segmentation"},
      cells{"  digit cells (3 networks)"};
  int completed = 0, wrong = 0, upsideDownCards = 0, upsideDownCompleted = 0, framesSeen = 0, framesFound = 0;
  int flippedRetries = 0;
  std::vector<int> framesToComplete;
  for (int c = 0; c < cards; ++c) {
    cardsynth::Card card = generator.nextCard();
    bool upsideDown = c % 4 == 3;
    upsideDownCards += upsideDown;
    CardEyeCardScanner cardScanner;
    for (int f = 0; f < maxFrames; ++f) {
      cardsynth::Frame frame = generator.cameraFrame(card, upsideDown);
      ++framesSeen;
      auto t0 = Clock::now();
      CsFrameEdges frameEdges;
      CsCorners corners;
      bool found = cs_detect_edges(frame.y.get(), frame.cb.get(), frame.cr.get(), 3, &frameEdges, &corners);
      auto t1 = Clock::now();
      edges.add(ms(t0, t1));
      if (!found) continue;
      IplImage* flat = nullptr;
      bool warped = cs_transform_card(context.get(), frame.y.get(), &corners, 3, &flat);
      auto t2 = Clock::now();
      warp.add(ms(t1, t2));
      if (!warped) continue;
      ++framesFound;
      auto image = CardEyeIplImage::imageWithIplImage(imv_adopt_image(flat));

      // The stages of recognition, timed apart on the same card image.
      {
        auto s0 = Clock::now();
        CsNumberStrip found = cs_find_number_strip(cs_default_model(), image->image());
        auto s1 = Clock::now();
        strip.add(ms(s0, s1));
        if (found.y > kCsUpsideDownLimit && found.score > 15.0f) {
          float profile[kCsProfileWidth];
          cs_column_profile(image->image(), found.y, profile);
          CsCharacterSegmentation cut = cs_segment_strip(profile, &found);
          auto s2 = Clock::now();
          segmentation.add(ms(s1, s2));
          CsFrameScanResult result;
          cs_read_strip(cs_default_model(), image->image(), found, &result);
          auto s3 = Clock::now();
          // cs_read_strip repeats the profile and segmentation: take them off.
          cells.add(std::max(0.0, ms(s2, s3) - ms(s1, s2)));
          (void)cut;
        }
      }

      auto r0 = Clock::now();
      cardScanner.addFrame(*image, 0, 0, 0, 0, false, false);
      if (!cardScanner.lastFrameWasUsable() && cardScanner.lastFrameWasUpsideDown()) {
        // The frame pipeline's second attempt: the card image turned by 180 degrees.
        cvFlip(image->image(), nullptr, -1);
        cardScanner.addFrame(*image, 0, 0, 0, 0, false, true);
        ++flippedRetries;
      }
      bool complete = cardScanner.complete();
      scanner.add(ms(r0, Clock::now()));
      if (!complete) continue;
      ++completed;
      upsideDownCompleted += upsideDown;
      framesToComplete.push_back(f + 1);
      if (cardScanner.cardInfo()->numbers() != card.number) {
        ++wrong;
        std::printf("WRONG: card %d read %s, is %s\n", c, cardScanner.cardInfo()->numbers().c_str(), card.number.c_str());
      }
      break;
    }
  }

  std::sort(framesToComplete.begin(), framesToComplete.end());
  auto at = [&](double q) {
    if (framesToComplete.empty()) return 0;
    return framesToComplete[std::min(framesToComplete.size() - 1, static_cast<size_t>(q * framesToComplete.size()))];
  };
  double mean = 0;
  for (int n : framesToComplete) mean += n;
  if (!framesToComplete.empty()) mean /= static_cast<double>(framesToComplete.size());

  std::printf("held-out set: seed %llu, font \"%s\", %d cards (%d upside down), up to %d frames each\n",
              static_cast<unsigned long long>(seed), font.c_str(), cards, upsideDownCards, maxFrames);
  std::printf("scan completion rate: %d/%d = %.1f%%  (upside-down cards: %d/%d)\n", completed, cards,
              100.0 * completed / std::max(cards, 1), upsideDownCompleted, upsideDownCards);
  std::printf("frames to complete: mean %.2f, median %d, 90th percentile %d, min %d (the vote needs at least 3)\n",
              mean, at(0.5), at(0.9), framesToComplete.empty() ? 0 : framesToComplete.front());
  std::printf("wrong numbers accepted: %d\n", wrong);
  std::printf("frames with the card found: %d/%d; flipped retries: %d\n", framesFound, framesSeen, flippedRetries);
  std::printf("per-frame cost by stage (mean):\n");
  edges.print();
  warp.print();
  scanner.print();
  strip.print();
  segmentation.print();
  cells.print();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cardtool::runTool(argc, argv, run); }
