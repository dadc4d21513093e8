// Trains the recognition core's four networks on synthetic cards and writes
// the weight table:
//   cardscanner_train <weights.bin> [--cards N] [--seed N]
// Inputs are prepared by the core's own functions (cs_prepare_row,
// cs_prepare_digit_cell) on cards that mostly went through the core's own
// edge search and GPU warp, so the networks learn exactly what they will see.
// tools/cardscanner/train.sh runs it and writes the checksum beside the file.

#include <opencv2/imgproc/imgproc_c.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "card_synth.h"
#include "cardscanner/core/cs_model_weights.h"
#include "cardscanner/core/cs_recognition.h"
#include "tool_arguments.h"
#include "trainer.h"

namespace {

struct Data {
  cardtrain::Dataset rows{kCsRowInputs, {}, {}};
  cardtrain::Dataset rowsValidation{kCsRowInputs, {}, {}};
  cardtrain::Dataset digits{kCsCellHeight * kCsCellWidth, {}, {}};
  cardtrain::Dataset digitsValidation{kCsCellHeight * kCsCellWidth, {}, {}};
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

// Rows of a flat card: every strip row with its layout, rows near the strip
// and a sample of the rest as "no number".
void addRows(IplImage* card, int stripY, uint8_t layout, std::mt19937_64& random, RowWork& work,
             cardtrain::Dataset& out) {
  for (int y = stripY; y < stripY + kCsStripHeight; ++y) addRow(card, y, layout, work, out);
  std::uniform_int_distribution<int> anyRow(0, kCsCardHeight - 1);
  int added = 0;
  for (int tries = 0; added < 30 && tries < 200; ++tries) {
    int y = anyRow(random);
    if (y >= stripY - 1 && y <= stripY + kCsStripHeight) continue;
    addRow(card, y, 0, work, out);
    ++added;
  }
  for (int d = 2; d <= 12; d += 3) {
    if (stripY - d >= 0) addRow(card, stripY - d, 0, work, out);
    if (stripY + kCsStripHeight - 1 + d < kCsCardHeight) addRow(card, stripY + kCsStripHeight - 1 + d, 0, work, out);
  }
}

// Cells of a flat card, placed where the core's own segmentation puts them
// on the true strip when it agrees with the drawing, with a little jitter.
void addDigits(IplImage* card, const cardsynth::Card& truth, std::mt19937_64& random, cardtrain::Dataset& out) {
  CsNumberStrip strip;
  const CsLayoutPattern& pattern = cs_layout_patterns[truth.layout];
  strip.y = static_cast<uint16_t>(truth.stripY);
  strip.layout = truth.layout;
  std::memcpy(strip.pattern, pattern.pattern, sizeof(strip.pattern));
  strip.n_slots = pattern.n_slots;
  strip.n_digits = pattern.n_digits;
  float profile[kCsProfileWidth];
  cs_column_profile(card, strip.y, profile);
  CsCharacterSegmentation segmentation = cs_segment_strip(profile, &strip);
  std::uniform_int_distribution<int> jitterX(-1, 1), jitterY(-2, 2);
  float inputs[kCsCellHeight * kCsCellWidth];
  for (size_t i = 0; i < truth.xOffsets.size(); ++i) {
    int x = truth.xOffsets[i];
    if (std::abs(segmentation.x_offsets[i] - x) <= 3) x = segmentation.x_offsets[i];
    for (int copy = 0; copy < 2; ++copy) {
      int cx = std::clamp(x + (copy ? jitterX(random) : 0), 0, kCsCardWidth - kCsCellWidth);
      int cy = std::clamp(truth.stripY + (copy ? jitterY(random) : 0), 0, kCsCardHeight - kCsCellHeight);
      cs_prepare_digit_cell(card, static_cast<uint16_t>(cx), static_cast<uint16_t>(cy), inputs);
      out.add(inputs, static_cast<uint8_t>(truth.number[i] - '0'));
    }
  }
}

int run(int argc, char** argv) {
  std::string output;
  int cards = 2400;
  uint64_t seed = 20241;
  const bool parsed = cardtool::Arguments("<weights.bin> [--cards N] [--seed N]")
                          .operand(&output)
                          .option("--cards", &cards)
                          .option("--seed", &seed)
                          .parse(argc, argv);
  if (!parsed) return 2;
  auto started = std::chrono::steady_clock::now();

  cardsynth::Generator generator(cardsynth::trainingFonts(), seed);
  std::mt19937_64 random(seed + 1);
  CsContextPtr context(cs_context_create());
  Data data;
  RowWork work;
  int viaCamera = 0;
  for (int c = 0; c < cards; ++c) {
    cardsynth::Card card = generator.nextCard();
    bool validation = c % 20 == 19;
    IplImagePtr flat;
    bool upsideDown = random() % 4 == 0;
    if (random() % 10 < 7) {
      cardsynth::Frame frame = generator.cameraFrame(card, upsideDown);
      flat = cardsynth::flattenFrame(context.get(), frame);
      if (flat) ++viaCamera;
    }
    if (!flat) {
      flat = imv_adopt_image(cvCloneImage(card.face.get()));
      if (upsideDown) cvFlip(flat.get(), nullptr, -1);
    }
    // An upside-down card still shows its strip, higher up: the classifier
    // should find it there so that the frame is flagged and read turned.
    int stripY = upsideDown ? kCsCardHeight - kCsStripHeight - card.stripY : card.stripY;
    addRows(flat.get(), stripY, card.layout, random, work, validation ? data.rowsValidation : data.rows);
    if (upsideDown) continue;
    addDigits(flat.get(), card, random, validation ? data.digitsValidation : data.digits);
  }
  std::printf("%d cards (%d through a camera frame): %zu rows, %zu cells; %.0f s\n", cards, viaCamera,
              data.rows.size(), data.digits.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());

  std::vector<float> table(kCsModelWeightsSize, 0.0f);
  cardtrain::DigitNetwork digit;
  for (size_t n = 0; n < kCsDigitNetworks; ++n) {
    cardtrain::TrainOptions options;
    options.epochs = 10;
    options.seed = seed * 10 + n;
    std::string name = "digit network " + std::to_string(n + 1);
    options.name = name.c_str();
    std::vector<float> p = cardtrain::train(digit, data.digits, data.digitsValidation, options);
    std::copy(p.begin(), p.end(), table.begin() + static_cast<long>(n * kCsDigitNetworkSize));
  }
  std::copy(std::begin(cs_character_template), std::end(cs_character_template),
            table.begin() + static_cast<long>(kCsTemplateOffset));
  cardtrain::RowNetwork row;
  cardtrain::TrainOptions rowOptions;
  rowOptions.epochs = 8;
  rowOptions.seed = seed * 10 + 7;
  rowOptions.name = "row classifier";
  std::vector<float> p = cardtrain::train(row, data.rows, data.rowsValidation, rowOptions);
  std::copy(p.begin(), p.end(), table.begin() + static_cast<long>(kCsRowNetworkOffset));

  FILE* file = std::fopen(output.c_str(), "wb");
  if (file == nullptr || std::fwrite(table.data(), sizeof(float), table.size(), file) != table.size() ||
      std::fclose(file) != 0) {
    std::fprintf(stderr, "could not write %s\n", output.c_str());
    return 1;
  }
  std::printf("wrote %s (%zu floats) in %.0f s\n", output.c_str(), table.size(),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  return 0;
}

}  // namespace

int main(int argc, char** argv) { return cardtool::runTool(argc, argv, run); }
