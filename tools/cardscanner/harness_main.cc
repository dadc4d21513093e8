// Measures card recognition end to end on generated camera frames:
//   cardscanner_harness [--cards N] [--seed N] [--split held-out|training] [--frames N] [--threads N]
//                       [--first N] [--dump DIR]
// Each card is drawn in a face of the chosen split (typefaces.txt; the
// held-out families by default, never seen in training) and shown frame
// after frame (a fresh perspective and fresh camera faults each time), as a
// camera's bi-planar picture through frame processing, until its scanner
// completes or the frame budget runs out; every fourth card is held upside
// down and is read through frame processing's flipped retry. Each card
// depends only on the seed and its index, so the figures do not depend on the
// thread count (the timings do: measure cost with --threads 1); --first N
// starts at card N, to look again at a card of an earlier run.
//
// Prints the scan completion rate, the frames needed to complete against the
// vote's minimum, the wrong numbers accepted, why frames were not usable and
// why cards stayed incomplete, the per-digit confusion of the frames read,
// confident misreads and misplaced cells by digit position, how far the strip
// search lands from the true strip, completion by relief style, digit height,
// relief depth (of the digits without their coloured top, whose light and
// shade alone show them), zero style, family and face, and the per-frame
// cost, whole and of the recognition's stages. With --dump, each card left incomplete gets a line
// saying why, and the last flat card the scanner read of it (or of a card
// read wrong) is written to DIR/card_<index>.png for a person to look at.

#include <opencv2/core/core_c.h>
#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "card_synth.h"
#include "cardscanner/core/CardEyeCardScanner.h"
#include "cardscanner/core/CardEyeIplImage.h"
#include "cardscanner/core/cs_recognition.h"
#include "cardscanner/core/cs_scanner.h"
#include "cardscanner/gpu/cs_context.h"
#include "cardscanner/video/CardEyeVideoFrame.h"
#include "platform/media/sample_buffer.h"
#include "tool_arguments.h"
#include "typefaces.h"

namespace {

using Clock = std::chrono::steady_clock;

// The fewest frames the vote can complete on: three usable frames of one
// layout, as one layout must lead the other by three to be decided.
constexpr int kVoteMinimumFrames = 3;
// Strip offsets are tallied from -kOffsetReach to +kOffsetReach rows; beyond, at the ends.
constexpr int kOffsetReach = 8;
// A digit score at or above this, on a wrong digit, is a confident misread:
// the vote's own bar for a position.
constexpr float kConfident = 0.7f;

double ms(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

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

// Why a card's scan did not complete, read from its scanner's state at the
// end of the frame budget.
enum class Shortfall {
  None,
  FewUsable,        // fewer usable frames than the vote needs
  LayoutUndecided,  // usable frames split between the layouts
  WrongLayout,      // the vote chose the other layout
  UnclearPosition,  // a position's best digit holds less than the vote's share
  RefusedNumber,    // every position clear, but a wrong digit among them (the number rules refused it)
};

struct Diagnosis {
  Shortfall shortfall = Shortfall::None;
  int unclearPositions = 0;
  int truth = 0, lean = 0;  // the first unclear position: its true digit and the best-scored one
  std::string details;      // every unclear position: "position:truth->lean share"
};

Diagnosis diagnose(const CsScannerState& state, const std::string& number, long framesUsable) {
  Diagnosis out;
  if (framesUsable < kVoteMinimumFrames) {
    out.shortfall = Shortfall::FewUsable;
    return out;
  }
  const int high = std::max(state.count15, state.count16), low = std::min(state.count15, state.count16);
  if (high - low < kVoteMinimumFrames || 2 * low > high) {
    out.shortfall = Shortfall::LayoutUndecided;
    return out;
  }
  const bool fifteen = state.count15 > state.count16;
  if ((fifteen ? 15u : 16u) != number.size()) {
    out.shortfall = Shortfall::WrongLayout;
    return out;
  }
  const auto& aggregate = fifteen ? state.aggregated15 : state.aggregated16;
  out.shortfall = Shortfall::RefusedNumber;
  for (size_t i = 0; i < number.size(); ++i) {
    int best = 0;
    float total = 0;
    for (int d = 0; d < kCsDigitClasses; ++d) {
      total += aggregate[i][d];
      if (aggregate[i][d] > aggregate[i][best]) best = d;
    }
    if (total > 0 && aggregate[i][best] / total >= kConfident) continue;
    char detail[48];
    std::snprintf(detail, sizeof detail, " %zu:%c->%d %.2f", i, number[i], best,
                  total > 0 ? static_cast<double>(aggregate[i][best] / total) : 0.0);
    out.details += detail;
    if (out.unclearPositions++ == 0) {
      out.shortfall = Shortfall::UnclearPosition;
      out.truth = number[i] - '0';
      out.lean = best;
    }
  }
  return out;
}

// What one card's sequence showed.
struct CardOutcome {
  size_t typeface = 0;
  cardsynth::Relief relief = cardsynth::Relief::TippedDark;
  float digitHeight = 0;
  float reliefDepth = 0;
  bool upsideDown = false;
  bool completed = false;
  bool wrong = false;
  int frames = 0;      // frames shown until completion (or the budget)
  int framesRead = 0;  // of those, frames in focus with the card found: the frames the scanner read
  std::string number, read;
  long confusion[kCsDigitClasses][kCsDigitClasses] = {};  // [truth][read], per digit cell of frames read
  long confidentMisreads = 0;
  long cellsRead = 0;
  // Per digit position, of usable frames: cells read, confident misreads, and
  // cells the segmentation put 3 or more columns from the digit (when the
  // drawn face was located in the frame).
  long positionCells[kCsMaxDigits] = {}, positionMisreads[kCsMaxDigits] = {}, positionMisplaced[kCsMaxDigits] = {};
  long offsets[2 * kOffsetReach + 1] = {};  // strip found minus true strip, frames with the card's layout
  long framesSeen = 0, framesInFocus = 0, framesFound = 0, framesUsable = 0, flippedRetries = 0;
  // Why frames the scanner read were not usable.
  long framesTurned = 0, framesWeakStrip = 0, framesWrongLayout = 0, framesWeakDigits = 0;
  std::vector<double> frameTimes;
  std::vector<float> focusScores;
  double stripTime = 0, segmentTime = 0, cellTime = 0;
  long stageFrames = 0;
  Diagnosis diagnosis;  // of an incomplete card
  IplImagePtr lastRead;  // the last flat card the scanner read, kept for --dump
};

// Reads the card image of a processed frame once more, stage by stage, for
// the timings and for what the scanner saw: the strip's offset from the
// truth and each cell's best digit.
void examineFrame(const cardsynth::Card& card, IplImage* image, CardOutcome& out) {
  auto s0 = Clock::now();
  CsNumberStrip found = cs_find_number_strip(cs_default_model(), image);
  auto s1 = Clock::now();
  out.stripTime += ms(s0, s1);
  ++out.stageFrames;
  if (found.y <= kCsUpsideDownLimit) {
    ++out.framesTurned;
    return;
  }
  if (!(found.score > 15.0f)) {
    ++out.framesWeakStrip;
    return;
  }
  float profile[kCsProfileWidth];
  cs_column_profile(image, found.y, profile);
  CsCharacterSegmentation cut = cs_segment_strip(profile, &found);
  auto s2 = Clock::now();
  out.segmentTime += ms(s1, s2);
  CsFrameScanResult result;
  cs_read_strip(cs_default_model(), image, found, &result);
  auto s3 = Clock::now();
  // cs_read_strip repeats the profile and segmentation: take them off.
  out.cellTime += std::max(0.0, ms(s2, s3) - ms(s1, s2));
  (void)cut;

  if (found.layout != card.layout) {
    ++out.framesWrongLayout;
    return;
  }
  int dx = 0, dy = 0;
  IplImage* face = card.face.get();
  const bool located = cardsynth::locateFace(face, image, card.stripY, 10, &dx, &dy);
  if (located) {
    int offset = std::clamp(static_cast<int>(found.y) - (card.stripY + dy), -kOffsetReach, kOffsetReach);
    ++out.offsets[offset + kOffsetReach];
  }
  if (!result.usable) {
    ++out.framesWeakDigits;
    return;
  }
  ++out.framesUsable;
  for (size_t i = 0; i < card.number.size(); ++i) {
    const float* row = result.scores[i];
    int best = 0;
    for (int d = 1; d < kCsDigitClasses; ++d) best = row[d] > row[best] ? d : best;
    int truth = card.number[i] - '0';
    ++out.confusion[truth][best];
    ++out.cellsRead;
    ++out.positionCells[i];
    if (best != truth && row[best] >= kConfident) {
      ++out.confidentMisreads;
      ++out.positionMisreads[i];
    }
    if (located && std::abs(result.segmentation.x_offsets[i] - (card.xOffsets[i] + dx)) >= 3) ++out.positionMisplaced[i];
  }
}

CardOutcome scanCard(cardsynth::Generator& generator, CsContext* context, uint64_t seed, int index, int maxFrames,
                     bool keepLastRead) {
  generator.reseed(cardsynth::cardSeed(seed, static_cast<uint64_t>(index)));
  cardsynth::Card card = generator.nextCard();
  CardOutcome out;
  out.digitHeight = card.digitHeight;
  out.typeface = card.typeface;
  out.relief = card.relief;
  out.reliefDepth = card.reliefDepth;
  out.upsideDown = index % 4 == 3;
  out.number = card.number;
  auto scanner = std::make_shared<CardEyeCardScanner>();
  for (int f = 0; f < maxFrames; ++f) {
    cardsynth::Frame generated = generator.cameraFrame(card, out.upsideDown);
    ++out.framesSeen;
    out.frames = f + 1;
    // Read in landscape, as the generator holds the card; the camera's
    // exposure is unknown.
    CardEyeVideoFrame frame(cameraBuffer(generated), 3);
    frame.setScanner(scanner);
    frame.setCs(context);
    frame.setIsoSpeed(CardEyeVideoFrame::kUnknownIsoSpeed);
    auto t0 = Clock::now();
    frame.process();
    out.frameTimes.push_back(ms(t0, Clock::now()));
    out.framesInFocus += frame.focusOk();
    out.focusScores.push_back(frame.focusScore());
    if (frame.cardY() == nullptr) continue;
    ++out.framesFound;
    ++out.framesRead;
    out.flippedRetries += frame.flipped();
    examineFrame(card, frame.cardY()->image(), out);
    if (keepLastRead) out.lastRead = imv_adopt_image(cvCloneImage(frame.cardY()->image()));
    if (frame.cardInfo() == nullptr) continue;
    out.completed = true;
    out.read = frame.cardInfo()->numbers();
    out.wrong = out.read != card.number;
    break;
  }
  if (!out.completed) out.diagnosis = diagnose(scanner->scannerState(), card.number, out.framesUsable);
  if (out.completed && !out.wrong) out.lastRead.reset();
  return out;
}

struct Tally {
  int cards = 0, completed = 0;
  long framesRead = 0, framesUsable = 0, framesWeakStrip = 0;
  void add(const CardOutcome& card) {
    ++cards;
    completed += card.completed;
    framesRead += card.framesRead;
    framesUsable += card.framesUsable;
    framesWeakStrip += card.framesWeakStrip;
  }
  double rate() const { return cards ? 100.0 * completed / cards : 0; }
};

double percent(long part, long whole) { return whole ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0; }

void printTallies(const char* title, const std::map<std::string, Tally>& tallies) {
  std::printf("completion by %s (and of the frames read: usable, weak strip):\n", title);
  for (const auto& [name, tally] : tallies) {
    std::printf("  %-28s %5d/%-5d %6.1f%%   %5.1f%% %5.1f%%\n", name.c_str(), tally.completed, tally.cards, tally.rate(),
                percent(tally.framesUsable, tally.framesRead), percent(tally.framesWeakStrip, tally.framesRead));
  }
}

int run(int argc, char** argv) {
  int cards = 500;
  int first = 0;
  uint64_t seed = 777;
  int maxFrames = 30;
  int threads = 8;
  std::string split = "held-out";
  std::string dump;
  const bool parsed =
      cardtool::Arguments("[--cards N] [--seed N] [--split held-out|training] [--frames N] [--threads N] [--first N] "
                          "[--dump DIR]")
          .option("--cards", &cards)
          .option("--seed", &seed)
          .option("--split", &split)
          .option("--frames", &maxFrames)
          .option("--threads", &threads)
          .option("--first", &first)
          .option("--dump", &dump)
          .parse(argc, argv);
  if (!parsed) return 2;
  if (split != "held-out" && split != "training") {
    std::fprintf(stderr, "--split is held-out or training, not \"%s\"\n", split.c_str());
    return 2;
  }
  threads = std::max(1, threads);
  cardsynth::runCardsInParallel();
  std::vector<cardsynth::Typeface> typefaces = cardsynth::typefacesOf(
      cardsynth::readTypefaces(cardsynth::defaultTypefaceList()),
      split == "training" ? cardsynth::Split::Training : cardsynth::Split::HeldOut);

  std::vector<CardOutcome> outcomes(static_cast<size_t>(std::max(cards, 0)));
  std::atomic<int> next{0};
  std::atomic<bool> noContext{false};
  auto started = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      cardsynth::Generator generator(typefaces, seed);
      CsContextPtr context(cs_context_create());
      if (context->filter == nullptr) {
        noContext = true;
        return;
      }
      for (int c = next++; c < cards; c = next++) {
        outcomes[static_cast<size_t>(c)] = scanCard(generator, context.get(), seed, first + c, maxFrames,
                                                           !dump.empty());
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  if (noContext) {
    std::fprintf(stderr, "no OpenGL ES 2 context: the warp cannot run\n");
    return 1;
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

  CardOutcome total;
  Tally all, upsideDown;
  std::map<std::string, Tally> byRelief, byZero, byFamily, byFace, byHeight, byBareDepth;
  std::vector<int> framesToComplete, framesReadToComplete;
  std::vector<double> frameTimes;
  std::vector<float> focusScores;
  int wrong = 0;
  // Cards left incomplete, by what stopped them; for an unclear position,
  // the true digit against the one it leaned to.
  std::map<Shortfall, int> shortfalls;
  long unclearPositions = 0;
  long leanings[kCsDigitClasses][kCsDigitClasses] = {};
  for (int c = 0; c < cards; ++c) {
    const CardOutcome& card = outcomes[static_cast<size_t>(c)];
    const int index = first + c;
    const cardsynth::Typeface& typeface = typefaces[card.typeface];
    all.add(card);
    if (card.upsideDown) upsideDown.add(card);
    byRelief[cardsynth::reliefName(card.relief)].add(card);
    char rows[24];
    const int band = static_cast<int>(card.digitHeight / 2) * 2;
    std::snprintf(rows, sizeof rows, "%d to %d rows", band, band + 2);
    byHeight[rows].add(card);
    if (card.relief == cardsynth::Relief::ReliefOnly || card.relief == cardsynth::Relief::WornTips) {
      const int depth = static_cast<int>(card.reliefDepth / 20) * 20;
      char depthName[24];
      std::snprintf(depthName, sizeof depthName, "%3d to %3d", depth, depth + 20);  // padded: sorts by depth
      byBareDepth[depthName].add(card);
    }
    byZero[cardsynth::zeroStyleName(typeface.zero)].add(card);
    byFamily[typeface.family].add(card);
    byFace[typeface.face].add(card);
    if (card.completed) {
      framesToComplete.push_back(card.frames);
      framesReadToComplete.push_back(card.framesRead);
    }
    if (!card.completed) {
      ++shortfalls[card.diagnosis.shortfall];
      unclearPositions += card.diagnosis.unclearPositions;
      if (card.diagnosis.shortfall == Shortfall::UnclearPosition) ++leanings[card.diagnosis.truth][card.diagnosis.lean];
    }
    if (!dump.empty() && !card.completed) {
      static const char* const kShortfalls[] = {"complete", "few usable frames", "layout undecided", "other layout",
                                                "unclear position", "refused number"};
      std::printf("INCOMPLETE: card %d (%s, %s, digits %.1f rows): %s, %ld of %d frames read usable, %ld weak strips;%s\n",
                  index, typeface.face.c_str(), cardsynth::reliefName(card.relief),
                  static_cast<double>(card.digitHeight),
                  kShortfalls[static_cast<int>(card.diagnosis.shortfall)], card.framesUsable, card.framesRead,
                  card.framesWeakStrip, card.diagnosis.details.c_str());
    }
    if (card.wrong) {
      ++wrong;
      std::printf("WRONG: card %d (%s, %s) read %s, is %s\n", index, typeface.face.c_str(),
                  cardsynth::reliefName(card.relief), card.read.c_str(), card.number.c_str());
    }
    if (card.lastRead) {
      const std::string path = dump + "/card_" + std::to_string(index) + ".png";
      if (!cv::imwrite(path, cv::cvarrToMat(card.lastRead.get()))) std::fprintf(stderr, "could not write %s\n", path.c_str());
    }
    for (int t = 0; t < kCsDigitClasses; ++t) {
      for (int r = 0; r < kCsDigitClasses; ++r) total.confusion[t][r] += card.confusion[t][r];
    }
    for (int i = 0; i <= 2 * kOffsetReach; ++i) total.offsets[i] += card.offsets[i];
    total.confidentMisreads += card.confidentMisreads;
    for (int i = 0; i < kCsMaxDigits; ++i) {
      total.positionCells[i] += card.positionCells[i];
      total.positionMisreads[i] += card.positionMisreads[i];
      total.positionMisplaced[i] += card.positionMisplaced[i];
    }
    total.cellsRead += card.cellsRead;
    total.framesSeen += card.framesSeen;
    total.framesInFocus += card.framesInFocus;
    total.framesFound += card.framesFound;
    total.framesUsable += card.framesUsable;
    total.framesTurned += card.framesTurned;
    total.framesWeakStrip += card.framesWeakStrip;
    total.framesWrongLayout += card.framesWrongLayout;
    total.framesWeakDigits += card.framesWeakDigits;
    total.flippedRetries += card.flippedRetries;
    total.stripTime += card.stripTime;
    total.segmentTime += card.segmentTime;
    total.cellTime += card.cellTime;
    total.stageFrames += card.stageFrames;
    frameTimes.insert(frameTimes.end(), card.frameTimes.begin(), card.frameTimes.end());
    focusScores.insert(focusScores.end(), card.focusScores.begin(), card.focusScores.end());
  }


  std::printf("%s families: %zu faces, seed %llu, %d cards (%d upside down), up to %d frames each; %.0f s on %d threads\n",
              split.c_str(), typefaces.size(), static_cast<unsigned long long>(seed), cards, upsideDown.cards,
              maxFrames, seconds, threads);
  std::printf("scan completion rate: %d/%d = %.1f%%  (upside-down cards: %d/%d)\n", all.completed, all.cards,
              all.rate(), upsideDown.completed, upsideDown.cards);
  // Frames shown count the ones frame processing drops (out of focus, no
  // card found); frames read are those the scanner saw, the vote's unit.
  auto printFrames = [](const char* what, std::vector<int> counts) {
    if (counts.empty()) return;
    std::sort(counts.begin(), counts.end());
    double mean = 0;
    for (int n : counts) mean += n;
    mean /= static_cast<double>(counts.size());
    auto at = [&](double q) { return counts[std::min(counts.size() - 1, static_cast<size_t>(q * counts.size()))]; };
    std::printf("frames %s to complete: mean %.2f (%.2fx the vote's minimum of %d), median %d, 90th percentile %d\n",
                what, mean, mean / kVoteMinimumFrames, kVoteMinimumFrames, at(0.5), at(0.9));
  };
  printFrames("shown", framesToComplete);
  printFrames("read", framesReadToComplete);
  std::printf("wrong numbers accepted: %d\n", wrong);
  std::printf("frames: %ld shown, %ld in focus, %ld with the card found, %ld usable; flipped retries %ld\n",
              total.framesSeen, total.framesInFocus, total.framesFound, total.framesUsable, total.flippedRetries);
  std::printf("frames read but not usable: %ld still upside down, %ld with a weak strip, %ld of the other layout, "
              "%ld with digits scored too low\n",
              total.framesTurned, total.framesWeakStrip, total.framesWrongLayout, total.framesWeakDigits);
  std::printf("cards left incomplete: %d with fewer than %d usable frames, %d with the layout undecided, %d with the "
              "other layout decided, %d with an unclear position (%ld unclear positions in all), %d with every position "
              "clear but a wrong digit (refused by the number rules)\n",
              shortfalls[Shortfall::FewUsable], kVoteMinimumFrames, shortfalls[Shortfall::LayoutUndecided],
              shortfalls[Shortfall::WrongLayout], shortfalls[Shortfall::UnclearPosition], unclearPositions,
              shortfalls[Shortfall::RefusedNumber]);
  std::vector<std::pair<long, std::pair<int, int>>> leaningList;
  for (int t = 0; t < kCsDigitClasses; ++t) {
    for (int r = 0; r < kCsDigitClasses; ++r) {
      if (leanings[t][r] > 0) leaningList.push_back({leanings[t][r], {t, r}});
    }
  }
  std::sort(leaningList.rbegin(), leaningList.rend());
  if (!leaningList.empty()) {
    std::printf("  first unclear position, true digit -> best-scored digit (cards):");
    for (size_t i = 0; i < std::min<size_t>(leaningList.size(), 12); ++i) {
      std::printf(" %d->%d:%ld", leaningList[i].second.first, leaningList[i].second.second, leaningList[i].first);
    }
    std::printf("\n");
  }

  std::sort(focusScores.begin(), focusScores.end());
  if (!focusScores.empty()) {
    auto focusAt = [&](double q) { return focusScores[std::min(focusScores.size() - 1, static_cast<size_t>(q * focusScores.size()))]; };
    std::printf("focus scores (in focus above 6): 10th percentile %.2f, median %.2f, 90th percentile %.2f\n",
                static_cast<double>(focusAt(0.1)), static_cast<double>(focusAt(0.5)), static_cast<double>(focusAt(0.9)));
  }
  std::printf("per-digit confusion of usable frames (row: true digit, column: best-scored digit), %ld cells, %ld "
              "confident misreads (score >= %.1f):\n",
              total.cellsRead, total.confidentMisreads, static_cast<double>(kConfident));
  std::printf("       ");
  for (int r = 0; r < kCsDigitClasses; ++r) std::printf("%7d", r);
  std::printf("   right\n");
  for (int t = 0; t < kCsDigitClasses; ++t) {
    long rowTotal = 0;
    for (int r = 0; r < kCsDigitClasses; ++r) rowTotal += total.confusion[t][r];
    std::printf("  %d  ", t);
    for (int r = 0; r < kCsDigitClasses; ++r) std::printf("%7ld", total.confusion[t][r]);
    std::printf("  %5.1f%%\n", rowTotal ? 100.0 * static_cast<double>(total.confusion[t][t]) / static_cast<double>(rowTotal) : 0.0);
  }
  std::printf("by digit position (usable frames): confident misreads per thousand cells / cells placed 3 or more "
              "columns off per thousand:\n ");
  for (int i = 0; i < kCsMaxDigits; ++i) {
    std::printf(" %d:%.0f/%.0f", i, 10 * percent(total.positionMisreads[i], total.positionCells[i]),
                10 * percent(total.positionMisplaced[i], total.positionCells[i]));
  }
  std::printf("\n");
  std::printf("strip found minus true strip (rows; frames with the right layout):\n ");
  for (int i = 0; i <= 2 * kOffsetReach; ++i) {
    std::printf(" %s%d:%ld", i == 0 ? "<=" : i == 2 * kOffsetReach ? ">=" : "", i - kOffsetReach, total.offsets[i]);
  }
  std::printf("\n");
  printTallies("relief style", byRelief);
  printTallies("digit height", byHeight);
  printTallies("relief depth, relief only and worn tips", byBareDepth);
  printTallies("zero style", byZero);
  printTallies("family", byFamily);
  printTallies("face", byFace);

  std::sort(frameTimes.begin(), frameTimes.end());
  auto timeAt = [&](double q) {
    return frameTimes.empty() ? 0.0
                              : frameTimes[std::min(frameTimes.size() - 1, static_cast<size_t>(q * frameTimes.size()))];
  };
  auto perFrame = [&](double value) { return total.stageFrames ? value / static_cast<double>(total.stageFrames) : 0.0; };
  std::printf("per-frame cost: median %.2f ms, 90th percentile %.2f ms (frame processing, 640x480, all of it)\n",
              timeAt(0.5), timeAt(0.9));
  std::printf("  recognition stages, mean per frame with a card: strip search %.3f ms, profile and segmentation "
              "%.3f ms, digit cells %.3f ms\n",
              perFrame(total.stripTime), perFrame(total.segmentTime), perFrame(total.cellTime));
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cardtool::runTool(argc, argv, run); }
