// Measures card recognition end to end on generated camera frames:
//   cardscanner_harness [--cards N] [--seed N] [--font NAME] [--frames N]
// Each card is shown frame after frame (a fresh perspective, blur and noise
// each time), as a camera's bi-planar picture through frame processing, until
// its scanner completes or the frame budget runs out; every fourth card is
// held upside down and is read through frame processing's flipped retry. The
// defaults are a seed and a font that training never uses. Prints the scan
// completion rate, the frames needed to complete, wrong numbers accepted and
// the per-frame cost, whole and of the recognition's stages.

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "card_synth.h"
#include "tool_arguments.h"
#include "cardscanner/core/CardEyeCardScanner.h"
#include "cardscanner/core/CardEyeIplImage.h"
#include "cardscanner/core/cs_recognition.h"
#include "cardscanner/gpu/cs_context.h"
#include "cardscanner/video/CardEyeVideoFrame.h"
#include "platform/media/sample_buffer.h"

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

// The generated frame as the camera delivers it: bi-planar YCbCr with padded
// rows, the luma taken as it is, Cb and Cr interleaved.
std::shared_ptr<plat::SampleBuffer> cameraBuffer(const cardsynth::Frame& frame) {
  auto picture = plat::PixelBuffer::create(plat::kPixelFormat420YpCbCr8BiPlanarVideoRange, frame.y->width,
                                           frame.y->height, true);
  plat::PixelBufferLock lock(*picture);
  for (int y = 0; y < frame.y->height; ++y) {
    std::copy_n(reinterpret_cast<const uint8_t*>(frame.y->imageData + y * frame.y->widthStep), frame.y->width,
                picture->baseAddressOfPlane(0) + picture->bytesPerRowOfPlane(0) * static_cast<size_t>(y));
  }
  for (int y = 0; y < frame.cb->height; ++y) {
    const auto* cb = reinterpret_cast<const uint8_t*>(frame.cb->imageData + y * frame.cb->widthStep);
    const auto* cr = reinterpret_cast<const uint8_t*>(frame.cr->imageData + y * frame.cr->widthStep);
    uint8_t* pairs = picture->baseAddressOfPlane(1) + picture->bytesPerRowOfPlane(1) * static_cast<size_t>(y);
    for (int x = 0; x < frame.cb->width; ++x) {
      pairs[2 * x] = cb[x];
      pairs[2 * x + 1] = cr[x];
    }
  }
  return std::make_shared<plat::SampleBuffer>(std::move(picture), plat::Duration(0), plat::Value::dictionary());
}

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

  Stage whole{"frame processing (640x480, all of it)"}, strip{"  strip search (row classifier)"},
      segmentation{"  column profile + segmentation"}, cells{"  digit cells (3 networks)"};
  std::vector<double> frameTimes;
  int completed = 0, wrong = 0, upsideDownCards = 0, upsideDownCompleted = 0, framesSeen = 0, framesFound = 0;
  int flippedRetries = 0, framesInFocus = 0;
  std::vector<int> framesToComplete;
  for (int c = 0; c < cards; ++c) {
    cardsynth::Card card = generator.nextCard();
    bool upsideDown = c % 4 == 3;
    upsideDownCards += upsideDown;
    auto cardScanner = std::make_shared<CardEyeCardScanner>();
    for (int f = 0; f < maxFrames; ++f) {
      cardsynth::Frame generated = generator.cameraFrame(card, upsideDown);
      ++framesSeen;
      // Read in landscape, as the generator holds the card; the camera's
      // exposure is unknown.
      CardEyeVideoFrame frame(cameraBuffer(generated), 3);
      frame.setScanner(cardScanner);
      frame.setCs(context.get());
      frame.setIsoSpeed(CardEyeVideoFrame::kUnknownIsoSpeed);
      auto t0 = Clock::now();
      frame.process();
      const double spent = ms(t0, Clock::now());
      whole.add(spent);
      frameTimes.push_back(spent);
      framesInFocus += frame.focusOk();
      if (frame.cardY() == nullptr) continue;
      ++framesFound;
      flippedRetries += frame.flipped();

      // The stages of recognition, timed apart on the same card image.
      {
        IplImage* image = frame.cardY()->image();
        auto s0 = Clock::now();
        CsNumberStrip found = cs_find_number_strip(cs_default_model(), image);
        auto s1 = Clock::now();
        strip.add(ms(s0, s1));
        if (found.y > kCsUpsideDownLimit && found.score > 15.0f) {
          float profile[kCsProfileWidth];
          cs_column_profile(image, found.y, profile);
          CsCharacterSegmentation cut = cs_segment_strip(profile, &found);
          auto s2 = Clock::now();
          segmentation.add(ms(s1, s2));
          CsFrameScanResult result;
          cs_read_strip(cs_default_model(), image, found, &result);
          auto s3 = Clock::now();
          // cs_read_strip repeats the profile and segmentation: take them off.
          cells.add(std::max(0.0, ms(s2, s3) - ms(s1, s2)));
          (void)cut;
        }
      }

      if (frame.cardInfo() == nullptr) continue;
      ++completed;
      upsideDownCompleted += upsideDown;
      framesToComplete.push_back(f + 1);
      if (frame.cardInfo()->numbers() != card.number) {
        ++wrong;
        std::printf("WRONG: card %d read %s, is %s\n", c, frame.cardInfo()->numbers().c_str(), card.number.c_str());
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
  // Frames out of focus end before the edge search, as they do from a camera.
  std::printf("frames in focus: %d/%d; with the card found: %d; flipped retries: %d\n", framesInFocus, framesSeen,
              framesFound, flippedRetries);
  std::sort(frameTimes.begin(), frameTimes.end());
  auto timeAt = [&](double q) {
    return frameTimes.empty() ? 0.0 : frameTimes[std::min(frameTimes.size() - 1, static_cast<size_t>(q * frameTimes.size()))];
  };
  std::printf("per-frame cost: median %.2f ms, 90th percentile %.2f ms\n", timeAt(0.5), timeAt(0.9));
  std::printf("per-frame cost by stage (mean):\n");
  whole.print();
  strip.print();
  segmentation.print();
  cells.print();
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cardtool::runTool(argc, argv, run); }
