// Trains the recognition core's four networks on synthetic cards drawn in the
// training families of typefaces.txt and writes the weight table:
//   cardscanner_train <weights.bin> [--cards N] [--seed N] [--threads N]
//                     [--row-epochs N] [--digit-epochs N] [--samples FILE]
//                     [--sharpen F]
// Every card goes through a camera frame, the core's own edge search and GPU
// warp, and the inputs are prepared by the core's own functions
// (cs_prepare_row, cs_prepare_digit_cell), so the networks learn exactly what
// they will see; the drawn face is then located in the flat card so that the
// labels sit where the strip and the digits really are. The digits are drawn
// varied beyond their typefaces (wider, narrower, slanted, bolder, gently
// warped), so that the networks learn digit shapes rather than the training
// faces. Digit cells are cut up to 6 rows above and below the strip, as the
// strip search may place it.
// With --samples, the drawn samples are saved to FILE, or loaded from it when
// it exists (then the card options no longer matter).
//
// --sharpen F multiplies each digit network's output layer by F once it is
// trained. The vote takes a position only when its best digit holds 70% of
// the scores gathered there, and a frame's score for a digit is the mean of
// the two networks that believe it least. Cells cut off the strip's centre,
// as the search places them, teach the networks to hedge on every cell, so a
// digit all three read right often stays short of that bar; sharpening keeps
// every network's decisions (the largest output stays the largest) and lets
// the digits they agree on through.
//
// Reproducible: each card depends only on the seed and its index, the cards
// are gathered in index order whatever thread drew them, and each network
// trains on one thread from its own seed, so a rerun writes the same bits.
// tools/cardscanner/train.sh runs it and writes the checksum beside the file.

#include <opencv2/core/core_c.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "card_synth.h"
#include "cardscanner/core/cs_model_weights.h"
#include "cardscanner/core/cs_recognition.h"
#include "tool_arguments.h"
#include "trainer.h"
#include "typefaces.h"

namespace {

using Clock = std::chrono::steady_clock;

// How far from the true strip digit cells are cut: the strip search's reach.
constexpr int kStripOffsetReach = 6;

// The samples one card gives.
struct CardSamples {
  cardtrain::Dataset rows{kCsRowInputs, {}, {}};
  cardtrain::Dataset digits{kCsCellHeight * kCsCellWidth, {}, {}};
  bool found = false;
};

struct RowWork {
  IplImagePtr gradient = imv_adopt_image(cvCreateImage(cvSize(kCsRowWidth, 1), IPL_DEPTH_8U, 1));
  IplImagePtr halved = imv_adopt_image(cvCreateImage(cvSize(kCsRowInputs, 1), IPL_DEPTH_8U, 1));
  IplImagePtr inputs = imv_adopt_image(cvCreateImage(cvSize(kCsRowInputs, 1), IPL_DEPTH_32F, 1));
};

void addRow(IplImage* card, int y, uint8_t label, RowWork& work, cardtrain::Dataset& out) {
  cvSetImageROI(card, cvRect(kCsRowX, y, kCsRowWidth, 1));
  cs_prepare_row(card, work.gradient.get(), work.halved.get(), work.inputs.get());
  cvResetImageROI(card);
  out.add(reinterpret_cast<const float*>(work.inputs->imageData), label);
}

// Rows of a flat card whose strip starts at stripY and whose digits cover
// the rows from bandTop to bandBottom (in rows below the strip's top): the
// rows the digits cross, and the one on either side that the row gradient
// still reaches, with the layout; a sample of the rest of the card, and rows
// near the strip, as "no number". The strip's blank margins are left out:
// one row cannot tell them from the plastic around the strip, and teaching
// the classifier that blank plastic is half a number would leave every
// strip's score short.
void addRows(IplImage* card, int stripY, float bandTop, float bandBottom, uint8_t layout, std::mt19937_64& random,
             RowWork& work, cardtrain::Dataset& out) {
  const int first = std::max(0, static_cast<int>(std::floor(bandTop)) - 1);
  const int last = std::min(kCsStripHeight - 1, static_cast<int>(std::ceil(bandBottom)));
  for (int y = stripY + first; y <= stripY + last; ++y) addRow(card, y, layout, work, out);
  std::uniform_int_distribution<int> anyRow(0, kCsCardHeight - 1);
  int added = 0;
  for (int tries = 0; added < 30 && tries < 200; ++tries) {
    int y = anyRow(random);
    if (y >= stripY - 1 && y <= stripY + kCsStripHeight) continue;
    addRow(card, y, 0, work, out);
    ++added;
  }
  for (int d = 2; d <= 14; d += 2) {
    if (stripY - d >= 0) addRow(card, stripY - d, 0, work, out);
    if (stripY + kCsStripHeight - 1 + d < kCsCardHeight) addRow(card, stripY + kCsStripHeight - 1 + d, 0, work, out);
  }
}

// A strip offset as the strip search makes them: a 27-row window over digits
// 15 to 24 rows tall sits anywhere it still holds them, most often near the
// middle, now and then a little beyond (a triangular spread over ±6 rows).
int stripOffset(std::mt19937_64& random) {
  std::uniform_int_distribution<int> half(-kStripOffsetReach / 2, kStripOffsetReach / 2);
  return half(random) + half(random);
}

// Cells of an upright flat card whose drawing lies shifted by (dx, dy): where
// the core's own segmentation puts them on the true strip when it agrees
// with the drawing, and twice more at strip offsets the search may make, a
// column either way.
void addDigits(IplImage* card, const cardsynth::Card& truth, int dx, int dy, std::mt19937_64& random,
               cardtrain::Dataset& out) {
  CsNumberStrip strip;
  const CsLayoutPattern& pattern = cs_layout_patterns[truth.layout];
  int stripY = truth.stripY + dy;
  strip.y = static_cast<uint16_t>(stripY);
  strip.layout = truth.layout;
  std::memcpy(strip.pattern, pattern.pattern, sizeof(strip.pattern));
  strip.n_slots = pattern.n_slots;
  strip.n_digits = pattern.n_digits;
  float profile[kCsProfileWidth];
  cs_column_profile(card, strip.y, profile);
  CsCharacterSegmentation segmentation = cs_segment_strip(profile, &strip);
  std::uniform_int_distribution<int> jitterX(-1, 1);
  float inputs[kCsCellHeight * kCsCellWidth];
  for (size_t i = 0; i < truth.xOffsets.size(); ++i) {
    int x = truth.xOffsets[i] + dx;
    if (std::abs(segmentation.x_offsets[i] - x) <= 3) x = segmentation.x_offsets[i];
    for (int copy = 0; copy < 3; ++copy) {
      int cx = std::clamp(x + (copy ? jitterX(random) : 0), 0, kCsCardWidth - kCsCellWidth);
      int cy = std::clamp(stripY + (copy ? stripOffset(random) : 0), 0, kCsCardHeight - kCsCellHeight);
      cs_prepare_digit_cell(card, static_cast<uint16_t>(cx), static_cast<uint16_t>(cy), inputs);
      out.add(inputs, static_cast<uint8_t>(truth.number[i] - '0'));
    }
  }
}

// One card: drawn, shown to the camera (upside down now and then), found and
// flattened by the core, located, and cut into samples.
CardSamples cardSamples(cardsynth::Generator& generator, CsContext* context, uint64_t seed, int index) {
  CardSamples samples;
  generator.reseed(cardsynth::cardSeed(seed, static_cast<uint64_t>(index)));
  cardsynth::Card card = generator.nextCard();
  std::mt19937_64& random = generator.random();
  const bool upsideDown = index % 5 == 4;
  cardsynth::Frame frame = generator.cameraFrame(card, upsideDown);
  IplImagePtr flat = cardsynth::flattenFrame(context, frame);
  if (!flat) return samples;
  RowWork work;
  int dx = 0, dy = 0;
  if (upsideDown) {
    // The turned card still shows its strip, higher up: the classifier
    // should find it there so that the frame is flagged and read turned.
    IplImagePtr turnedFace = imv_adopt_image(cvCloneImage(card.face.get()));
    cvFlip(turnedFace.get(), nullptr, -1);
    int turnedStrip = kCsCardHeight - kCsStripHeight - card.stripY;
    if (!cardsynth::locateFace(turnedFace.get(), flat.get(), turnedStrip, 10, &dx, &dy)) return samples;
    const float bandBottom = kCsStripHeight - card.digitTop;
    addRows(flat.get(), turnedStrip + dy, bandBottom - card.digitHeight, bandBottom, card.layout, random, work,
            samples.rows);
    // Frame processing reads such a card again turned back.
    cvFlip(flat.get(), nullptr, -1);
  } else {
    if (!cardsynth::locateFace(card.face.get(), flat.get(), card.stripY, 10, &dx, &dy)) return samples;
    addRows(flat.get(), card.stripY + dy, card.digitTop, card.digitTop + card.digitHeight, card.layout, random, work,
            samples.rows);
  }
  if (!cardsynth::locateFace(card.face.get(), flat.get(), card.stripY, 10, &dx, &dy)) return samples;
  addDigits(flat.get(), card, dx, dy, random, samples.digits);
  samples.found = true;
  return samples;
}

// Saves or loads the drawn samples, so that training settings can be tried
// without drawing the cards again.
bool saveDatasets(const std::string& path, const std::vector<const cardtrain::Dataset*>& sets) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  bool ok = true;
  for (const cardtrain::Dataset* set : sets) {
    uint64_t count = set->size();
    ok = ok && std::fwrite(&count, sizeof count, 1, file) == 1 &&
         std::fwrite(set->features.data(), sizeof(float), set->features.size(), file) == set->features.size() &&
         std::fwrite(set->labels.data(), 1, set->labels.size(), file) == set->labels.size();
  }
  return std::fclose(file) == 0 && ok;
}

bool loadDatasets(const std::string& path, const std::vector<cardtrain::Dataset*>& sets) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  bool ok = true;
  for (cardtrain::Dataset* set : sets) {
    uint64_t count = 0;
    ok = ok && std::fread(&count, sizeof count, 1, file) == 1;
    if (!ok) break;
    set->features.resize(count * set->dim);
    set->labels.resize(count);
    ok = std::fread(set->features.data(), sizeof(float), set->features.size(), file) == set->features.size() &&
         std::fread(set->labels.data(), 1, set->labels.size(), file) == set->labels.size();
  }
  std::fclose(file);
  return ok;
}

void append(cardtrain::Dataset& to, const cardtrain::Dataset& from) {
  to.features.insert(to.features.end(), from.features.begin(), from.features.end());
  to.labels.insert(to.labels.end(), from.labels.begin(), from.labels.end());
}

int run(int argc, char** argv) {
  std::string output;
  int cards = 6000;
  uint64_t seed = 20241;
  int threads = 8;
  int rowEpochs = 8, digitEpochs = 10;
  float sharpen = 1;
  std::string samplesPath;
  const bool parsed = cardtool::Arguments(
                          "<weights.bin> [--cards N] [--seed N] [--threads N] [--row-epochs N] [--digit-epochs N] "
                          "[--samples FILE] [--sharpen F]")
                          .operand(&output)
                          .option("--cards", &cards)
                          .option("--seed", &seed)
                          .option("--threads", &threads)
                          .option("--row-epochs", &rowEpochs)
                          .option("--digit-epochs", &digitEpochs)
                          .option("--samples", &samplesPath)
                          .option("--sharpen", &sharpen)
                          .parse(argc, argv);
  if (!parsed) return 2;
  if (!(sharpen > 0)) {
    // A factor of 0 would erase the digit networks' decisions, and a negative
    // one would turn every decision into its opposite.
    std::fprintf(stderr, "--sharpen takes a factor above 0, not %g\n", static_cast<double>(sharpen));
    return 2;
  }
  threads = std::max(1, threads);
  cardsynth::runCardsInParallel();
  auto started = Clock::now();
  std::vector<cardsynth::Typeface> typefaces = cardsynth::typefacesOf(
      cardsynth::readTypefaces(cardsynth::defaultTypefaceList()), cardsynth::Split::Training);

  cardtrain::Dataset rows{kCsRowInputs, {}, {}}, rowsValidation{kCsRowInputs, {}, {}};
  cardtrain::Dataset digits{kCsCellHeight * kCsCellWidth, {}, {}}, digitsValidation{kCsCellHeight * kCsCellWidth, {}, {}};
  int found = 0;
  if (!samplesPath.empty() && loadDatasets(samplesPath, {&rows, &rowsValidation, &digits, &digitsValidation})) {
    std::printf("samples loaded from %s\n", samplesPath.c_str());
  } else {
    // Draw the cards on every thread, then gather them in index order.
    std::vector<CardSamples> perCard(static_cast<size_t>(std::max(cards, 0)));
    std::atomic<int> next{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
      workers.emplace_back([&] {
        cardsynth::Generator generator(typefaces, seed);
        generator.setVariedGlyphs(true);
        CsContextPtr context(cs_context_create());
        for (int c = next++; c < cards; c = next++) {
          perCard[static_cast<size_t>(c)] = cardSamples(generator, context.get(), seed, c);
        }
      });
    }
    for (std::thread& worker : workers) worker.join();
    for (int c = 0; c < cards; ++c) {
      CardSamples& samples = perCard[static_cast<size_t>(c)];
      found += samples.found;
      bool validation = c % 20 == 19;
      append(validation ? rowsValidation : rows, samples.rows);
      append(validation ? digitsValidation : digits, samples.digits);
      samples = CardSamples{};
    }
    if (!samplesPath.empty() && !saveDatasets(samplesPath, {&rows, &rowsValidation, &digits, &digitsValidation})) {
      std::fprintf(stderr, "could not save the samples to %s\n", samplesPath.c_str());
    }
  }
  std::printf("%zu training faces, %d cards (%d found and located in their frame): %zu rows, %zu cells; %.0f s\n",
              typefaces.size(), cards, found, rows.size(), digits.size(),
              std::chrono::duration<double>(Clock::now() - started).count());
  std::fflush(stdout);

  // The four networks, each on a thread of its own.
  std::vector<float> table(kCsModelWeightsSize, 0.0f);
  cardtrain::DigitNetwork digit;
  cardtrain::RowNetwork row;
  std::vector<std::string> names;
  for (size_t n = 0; n < kCsDigitNetworks; ++n) names.push_back("digit network " + std::to_string(n + 1));
  std::vector<std::thread> trainers;
  for (size_t n = 0; n < kCsDigitNetworks; ++n) {
    trainers.emplace_back([&, n] {
      cardtrain::TrainOptions options;
      options.epochs = digitEpochs;
      options.seed = seed * 10 + n;
      options.name = names[n].c_str();
      std::vector<float> p = cardtrain::train(digit, digits, digitsValidation, options);
      cardtrain::sharpenOutputs(p, kCsDigitHidden, kCsDigitOutputs, sharpen);
      std::copy(p.begin(), p.end(), table.begin() + static_cast<long>(n * kCsDigitNetworkSize));
    });
  }
  trainers.emplace_back([&] {
    cardtrain::TrainOptions options;
    options.epochs = rowEpochs;
    options.seed = seed * 10 + 7;
    options.name = "row classifier";
    std::vector<float> p = cardtrain::train(row, rows, rowsValidation, options);
    std::copy(p.begin(), p.end(), table.begin() + static_cast<long>(kCsRowNetworkOffset));
  });
  for (std::thread& trainer : trainers) trainer.join();
  std::copy(std::begin(cs_character_template), std::end(cs_character_template),
            table.begin() + static_cast<long>(kCsTemplateOffset));

  FILE* file = std::fopen(output.c_str(), "wb");
  if (file == nullptr || std::fwrite(table.data(), sizeof(float), table.size(), file) != table.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "could not write %s\n", output.c_str());
    return 1;
  }
  std::printf("wrote %s (%zu floats) in %.0f s\n", output.c_str(), table.size(),
              std::chrono::duration<double>(Clock::now() - started).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cardtool::runTool(argc, argv, run); }
