/*
 * Reads the card number from a flat grey card image. cs_analyse_frame first has
 * cs_find_number_strip classify single pixel rows and pick the band of rows, and the digit layout,
 * with the highest summed probability. cs_read_strip then reduces that band to a column profile,
 * fits evenly spaced digit positions to it, and runs three small networks on each digit cell. The
 * stages pass data through the image's region of interest, so each must leave it in the state the
 * next one expects.
 */
#include "cardscanner/core/cs_recognition.h"

#include <opencv2/imgproc/imgproc_c.h>

#include <Eigen/Core>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cardscanner/core/cs_error.h"
#include "cardscanner/core/cs_image_measures.h"
#include "cardscanner/core/imv_image_ops.h"
#include "cardscanner/core/imv_plane.h"
#include "cardscanner/core/ipl_image_ptr.h"

// Indexed by the layout number that cs_best_strip_window reports. A 1 marks a slot holding a digit
// and a 0 a gap: entry 1 groups the digits 4-4-4-4 over 19 slots, entry 2 groups them 4-6-5 over
// 17.
const CsLayoutPattern cs_layout_patterns[3] = {
    {0, 0, {0}},
    {19, 16, {1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1, 0, 1, 1, 1, 1}},
    {17, 15, {1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0}},
};

namespace {

constexpr int kCoarseRowStep = 4;
constexpr int kFineRowsBefore = 8;
constexpr int kFineRowsAfter = 35;
constexpr float kUsableStripScore = 15.0f;
constexpr float kUsableMissingDigitMass = 3.0f;

using RowHiddenWeights = Eigen::Map<const Eigen::Matrix<float, kCsRowHidden, kCsRowInputs, Eigen::RowMajor>>;
using RowOutputWeights = Eigen::Map<const Eigen::Matrix<float, kCsRowOutputs, kCsRowHidden, Eigen::RowMajor>>;
using DigitHiddenWeights =
    Eigen::Map<const Eigen::Matrix<float, kCsDigitHidden, kCsDigitFeatures, Eigen::RowMajor>>;
using DigitOutputWeights =
    Eigen::Map<const Eigen::Matrix<float, kCsDigitOutputs, kCsDigitHidden, Eigen::RowMajor>>;
template <int N>
using ConstVector = Eigen::Map<const Eigen::Matrix<float, N, 1>>;

IplImagePtr createImage(int width, int height, int depth) {
  return imv_adopt_image(cvCreateImage(cvSize(width, height), depth, 1));
}

// Work images for classifying rows, made once per frame.
struct RowWork {
  IplImagePtr gradient = createImage(kCsRowWidth, 1, IPL_DEPTH_8U);
  IplImagePtr halved = createImage(kCsRowInputs, 1, IPL_DEPTH_8U);
  IplImagePtr inputs = createImage(kCsRowInputs, 1, IPL_DEPTH_32F);
};

void classifyCardRow(const CsModel& model, IplImage* card, int y, RowWork& work, float* sixteen, float* fifteen) {
  // The region is one row high, so the gradient taken from it sees only left and right neighbours.
  // Afterwards the region is reset to the whole image, not to what it was before.
  cvSetImageROI(card, cvRect(kCsRowX, y, kCsRowWidth, 1));
  float probabilities[3];
  cs_classify_row_with(model, card, work.gradient.get(), work.halved.get(), work.inputs.get(), probabilities);
  cvResetImageROI(card);
  sixteen[y] = probabilities[1];
  fifteen[y] = probabilities[2];
}

// Linear resizing of one 8-bit row to exactly half its width: each output
// pixel the rounded mean of the two it covers, which is what cvResize's
// fixed-point weights of one half each give. False, untouched, for other sizes.
bool halveRow(const IplImage* row, IplImage* half) {
  const ImvPlane in = imv_plane_of(row);
  const ImvPlane out = imv_plane_of(half);
  if (!imv_is_u8(row, 1) || !imv_is_u8(half, 1) || in.height != 1 || out.height != 1 || in.width != 2 * out.width) {
    return false;
  }
  for (int x = 0; x < out.width; ++x) {
    // The added 1 rounds halves up: 10 and 13 give 24 >> 1 = 12.
    out.data[x] = static_cast<uint8_t>((in.data[2 * x] + in.data[2 * x + 1] + 1) >> 1);
  }
  return true;
}

float sumOfScores(const CsFrameScanResult& result) {
  float total = 0;
  for (const auto& row : result.scores) {
    for (float value : row) total += value;
  }
  return total;
}

}  // namespace

// Tries each full window of kCsStripHeight rows for both layouts and keeps the largest sum. The
// comparisons are strict, so on a tie the earlier window wins, and at the same start layout 1 wins
// over layout 2.
CsStripWindow cs_best_strip_window(const float layout1[kCsCardHeight], const float layout2[kCsCardHeight]) {
  CsStripWindow best;
  // Running sums: each new row is added and the row leaving the window taken
  // away, in single precision.
  float sumSixteen = 0;
  float sumFifteen = 0;
  for (int i = 0; i < kCsCardHeight; ++i) {
    sumSixteen += layout1[i];
    sumFifteen += layout2[i];
    if (i >= kCsStripHeight) {
      sumSixteen -= layout1[i - kCsStripHeight];
      sumFifteen -= layout2[i - kCsStripHeight];
    }
    if (i < kCsStripHeight - 1) continue;
    auto start = static_cast<uint16_t>(i - (kCsStripHeight - 1));
    if (sumSixteen > best.score) best = CsStripWindow{sumSixteen, start, 1};
    if (sumFifteen > best.score) best = CsStripWindow{sumFifteen, start, 2};
  }
  return best;
}

void cs_prepare_row(IplImage* row, IplImage* gradient, IplImage* halved, IplImage* inputs) {
  // The gradient and the halving as OpenCV's morphology and linear resizing
  // compute them, without building their filters for every row.
  cs_morph_gradient_cross(row, gradient);
  if (!halveRow(gradient, halved)) cvResize(gradient, halved, CV_INTER_LINEAR);
  cvConvertScale(halved, inputs, static_cast<double>(1.0f / 255.0f), 0);
  // Stretches each row to the full range 0 to 1, so faint and strong print reach the classifier
  // alike. A row without any gradient becomes all zeros.
  cvNormalize(inputs, inputs, 0, 1, CV_MINMAX, nullptr);
}

void cs_classify_row_with(const CsModel& model, IplImage* row, IplImage* gradient, IplImage* halved,
                          IplImage* inputs, float probabilities[3]) {
  cs_prepare_row(row, gradient, halved, inputs);
  // The table holds 50×204 hidden weights, 50 hidden biases, 3×50 output weights and 3 output
  // biases, at offsets 0, 10200, 10250 and 10400. These steps must match the order in which the
  // table was written.
  const float* weights = model.row_classifier;
  const float* hiddenBias = weights + kCsRowHidden * kCsRowInputs;
  const float* outputWeights = hiddenBias + kCsRowHidden;
  const float* outputBias = outputWeights + kCsRowOutputs * kCsRowHidden;

  ConstVector<kCsRowInputs> x(reinterpret_cast<const float*>(inputs->imageData));
  Eigen::Matrix<float, kCsRowHidden, 1> hidden =
      (RowHiddenWeights(weights) * x + ConstVector<kCsRowHidden>(hiddenBias)).array().tanh().matrix();
  Eigen::Matrix<float, kCsRowOutputs, 1> output =
      RowOutputWeights(outputWeights) * hidden + ConstVector<kCsRowOutputs>(outputBias);
  Eigen::Matrix<float, kCsRowOutputs, 1> exponentials = output.array().exp().matrix();
  float total = exponentials.sum();
  // Dividing by the total makes the three values sum to 1, which lets the window search add them
  // up across rows.
  for (size_t k = 0; k < kCsRowOutputs; ++k) probabilities[k] = exponentials[k] / total;
}

void cs_classify_row(IplImage* row, IplImage* gradient, IplImage* halved, IplImage* inputs, float probabilities[3]) {
  cs_classify_row_with(cs_default_model(), row, gradient, halved, inputs, probabilities);
}

CsNumberStrip cs_find_number_strip(const CsModel& model, IplImage* card) {
  float sixteen[kCsCardHeight] = {};
  float fifteen[kCsCardHeight] = {};
  RowWork work;
  // The coarse pass classifies every fourth row and leaves the others at 0. Each window then sums
  // only a sample of its rows, which is enough to compare windows with one another.
  for (int y = 0; y < kCsCardHeight; y += kCoarseRowStep) classifyCardRow(model, card, y, work, sixteen, fifteen);
  CsStripWindow coarse = cs_best_strip_window(sixteen, fifteen);

  int fineEnd = std::min(coarse.start + kFineRowsAfter, kCsCardHeight);
  // Fills in the rows around the coarse winner. A start of 100 covers rows 92 to 134, of which 11
  // are already done and 32 are new. The subtraction is done in int, so a start below 8 goes
  // negative and is clamped to 0.
  for (int y = std::max(coarse.start - kFineRowsBefore, 0); y < fineEnd; ++y) {
    // Two zeros mean that the row has not been classified yet.
    if (sixteen[y] == 0 && fifteen[y] == 0) classifyCardRow(model, card, y, work, sixteen, fifteen);
  }
  CsStripWindow fine = cs_best_strip_window(sixteen, fifteen);

  CsNumberStrip strip;
  const CsLayoutPattern& layout = cs_layout_patterns[fine.layout];
  strip.score = fine.score;
  strip.y = fine.start;
  strip.layout = fine.layout;
  std::memcpy(strip.pattern, layout.pattern, sizeof(strip.pattern));
  strip.n_slots = layout.n_slots;
  strip.n_digits = layout.n_digits;
  return strip;
}

void cs_column_profile(IplImage* card, uint16_t y, float profile[kCsProfileWidth]) {
  IplImagePtr gradient = createImage(kCsProfileWidth, kCsStripHeight, IPL_DEPTH_8U);
  IplImagePtr sums = createImage(kCsProfileWidth, 1, IPL_DEPTH_32F);
  {
    ImvRoiGuard guard(card);
    cvSetImageROI(card, cvRect(0, y, kCsProfileWidth, kCsStripHeight));
    cs_morph_gradient_cross(card, gradient.get());
  }
  // Adds up each column over the height of the strip. The stretch to 0..1 that follows puts the
  // profile on a scale that can be compared with the digit template.
  cvReduce(gradient.get(), sums.get(), 0, CV_REDUCE_SUM);
  cvNormalize(sums.get(), sums.get(), 0, 1, CV_MINMAX, nullptr);
  std::memcpy(profile, sums->imageData, sizeof(float) * kCsProfileWidth);
}

// Searches a grid of pitches and start offsets. Each candidate lays the digit template at its
// digit slots, leaves the gaps at 0, and is scored by the summed absolute difference from the
// profile, so lower is better. The result passed in is the one to beat and comes back unchanged if
// nothing does.
CsCharacterSegmentation cs_best_segmentation(const float profile[kCsProfileWidth], const CsNumberStrip* strip,
                                             CsCharacterSegmentation best, float pitch_from, float pitch_to,
                                             float pitch_step, uint16_t offset_from, uint16_t offset_limit,
                                             uint16_t offset_step) {
  // A step of zero would keep the loops below from ending.
  if (pitch_step <= 0 || offset_step == 0) return best;
  float model[kCsProfileWidth];
  uint16_t xs[kCsMaxDigits];
  for (float pitch = pitch_from; pitch < pitch_to; pitch += pitch_step) {
    // Leaves room for all slots: at pitch 18.1, 19 slots take 344 columns, so the offset must stay
    // below the profile width minus 344. An offset_limit of 0xFFFF means that the caller sets no
    // limit of its own.
    int limit = kCsProfileWidth - static_cast<int>(lrintf(pitch * strip->n_slots));
    if (offset_limit != 0xFFFF && offset_limit <= limit) limit = offset_limit;
    for (int offset = offset_from; offset < limit; offset += offset_step) {
      std::fill(std::begin(model), std::end(model), 0.0f);
      bool valid = true;
      int digits = 0;
      for (int slot = 0; slot < strip->n_slots && slot < kCsLayoutSlots && valid; ++slot) {
        if (strip->pattern[slot] != 1) continue;
        // Each position is rounded from the exact product, so errors do not add up from slot to
        // slot. Pitch 17.6, slot 5 and offset 40 give column 128.
        auto x = static_cast<uint16_t>(lrintf(pitch * static_cast<float>(slot)) + offset);
        // Keeps the template copy below inside the model array; one digit that does not fit
        // rejects the whole candidate.
        if (x + kCsCellWidth > kCsProfileWidth - 1) {
          valid = false;
          break;
        }
        // At pitches below the template's 19 columns neighbours can overlap, and the later digit
        // overwrites the earlier one: at pitch 17.6, slot 1 starts on slot 0's last column.
        std::copy(std::begin(cs_character_template), std::end(cs_character_template), model + x);
        if (digits < kCsMaxDigits) xs[digits++] = x;
      }
      if (!valid) continue;
      float score = 0;
      for (int column = 0; column < kCsProfileWidth; ++column) score += std::fabs(profile[column] - model[column]);
      if (!(score < best.score)) continue;
      std::copy(xs, xs + digits, best.x_offsets);
      best.score = score;
      best.pitch = pitch;
      best.start_offset = static_cast<uint16_t>(offset);
    }
  }
  return best;
}

// Narrows the fit from coarse to fine. The first pass tries pitches from 17.1 to 19.6 at every
// tenth offset, and three more passes search around the best so far with smaller pitch steps and
// single-column offsets. As each pass starts from the previous best, the score never gets worse.
CsCharacterSegmentation cs_segment_strip(const float profile[kCsProfileWidth], const CsNumberStrip* strip) {
  CsCharacterSegmentation best;
  best.score = 428.0f;
  best.n_digits = strip->n_digits;
  best = cs_best_segmentation(profile, strip, best, 17.1f, 19.7f, 0.5f, 0, 0xFFFF, 10);
  struct Pass {
    float pitchReach, pitchStep;
    int offsetReach;
  };
  constexpr Pass kFinerPasses[] = {{0.5f, 0.2f, 10}, {0.2f, 0.1f, 3}, {0.1f, 0.05f, 3}};
  for (const Pass& pass : kFinerPasses) {
    int offset = best.start_offset;
    // After a best of pitch 18.1 and offset 40, the first finer pass covers pitches from 17.6 to
    // just under 18.6 and offsets 30 to 49.
    best = cs_best_segmentation(profile, strip, best, best.pitch - pass.pitchReach, best.pitch + pass.pitchReach,
                                pass.pitchStep, static_cast<uint16_t>(std::max(offset - pass.offsetReach, 0)),
                                static_cast<uint16_t>(offset + pass.offsetReach), 1);
  }
  return best;
}

void cs_prepare_digit_cell(IplImage* card, uint16_t x, uint16_t y, float inputs[kCsCellHeight * kCsCellWidth]) {
  IplImagePtr cell = createImage(kCsCellWidth, kCsCellHeight, IPL_DEPTH_8U);
  IplImagePtr scaled = createImage(kCsCellWidth, kCsCellHeight, IPL_DEPTH_32F);
  {
    ImvRoiGuard guard(card);
    cvSetImageROI(card, cvRect(x, y, kCsCellWidth, kCsCellHeight));
    // The region ends at the cell's border, so pixels of neighbouring digits do not enter the
    // gradient.
    cs_morph_gradient_cross(card, cell.get());
  }
  imv_equalize_hist(cell.get(), cell.get());
  cvConvertScale(cell.get(), scaled.get(), static_cast<double>(1.0f / 255.0f), 0);
  // Copied row by row because image rows are widthStep bytes apart, while the network expects them
  // packed.
  for (int row = 0; row < kCsCellHeight; ++row) {
    std::memcpy(inputs + row * kCsCellWidth, scaled->imageData + row * scaled->widthStep, sizeof(float) * kCsCellWidth);
  }
}

// Runs one digit network: eight 3×3 kernels, 3×3 max pooling, a tanh hidden layer and ten outputs
// turned into probabilities. A 27×19 cell would allow a 25×17 map, but only 24×15 is computed,
// which pooling divides evenly into 8×5; the cell's last row and last two columns are therefore
// not read.
void cs_digit_network_probabilities(const float* network, const float inputs[kCsCellHeight * kCsCellWidth],
                                    float probabilities[kCsDigitOutputs]) {
  constexpr int kMapRows = 24;
  constexpr int kMapColumns = 15;
  constexpr int kPooledRows = kMapRows / 3;
  constexpr int kPooledColumns = kMapColumns / 3;
  const float* kernels = network;
  const float* kernelBias = kernels + kCsDigitKernelWeights;
  const float* hiddenWeights = kernelBias + kCsDigitKernels;
  const float* hiddenBias = hiddenWeights + kCsDigitHidden * kCsDigitFeatures;
  const float* outputWeights = hiddenBias + kCsDigitHidden;
  const float* outputBias = outputWeights + kCsDigitOutputs * kCsDigitHidden;

  Eigen::Matrix<float, kCsDigitFeatures, 1> features;
  for (size_t k = 0; k < kCsDigitKernels; ++k) {
    const float* kernel = kernels + k * 9;
    float map[kMapRows][kMapColumns];
    for (int r = 0; r < kMapRows; ++r) {
      for (int q = 0; q < kMapColumns; ++q) {
        float sum = 0;
        for (int dr = -1; dr <= 1; ++dr) {
          for (int dc = -1; dc <= 1; ++dc) {
            // The kernel is applied without flipping it, so the stored weights must be in that
            // orientation.
            sum += kernel[(dr + 1) * 3 + (dc + 1)] * inputs[(r + 1 + dr) * kCsCellWidth + (q + 1 + dc)];
          }
        }
        map[r][q] = sum;
      }
    }
    for (int pr = 0; pr < kPooledRows; ++pr) {
      for (int pc = 0; pc < kPooledColumns; ++pc) {
        float largest = map[pr * 3][pc * 3];
        for (int r = 0; r < 3; ++r) {
          for (int q = 0; q < 3; ++q) largest = std::max(largest, map[pr * 3 + r][pc * 3 + q]);
        }
        // Features run by kernel, then pooled row, then pooled column, the order the hidden
        // weights expect: kernel 2, row 3, column 4 is feature 2·40 + 3·5 + 4 = 99. Adding the
        // bias after pooling gives the same maximum as adding it to each map value.
        features[static_cast<int>(k) * kPooledRows * kPooledColumns + pr * kPooledColumns + pc] =
            std::tanh(largest + kernelBias[k]);
      }
    }
  }
  Eigen::Matrix<float, kCsDigitHidden, 1> hidden =
      (DigitHiddenWeights(hiddenWeights) * features + ConstVector<kCsDigitHidden>(hiddenBias)).array().tanh().matrix();
  Eigen::Matrix<float, kCsDigitOutputs, 1> output =
      DigitOutputWeights(outputWeights) * hidden + ConstVector<kCsDigitOutputs>(outputBias);
  Eigen::Matrix<float, kCsDigitOutputs, 1> exponentials = output.array().exp().matrix();
  float total = exponentials.sum();
  for (size_t d = 0; d < kCsDigitOutputs; ++d) probabilities[d] = exponentials[d] / total;
}

// Averages the two lower of the three probabilities, so one confident network cannot carry a digit
// alone: 0.9, 0.8 and 0.1 give 0.45. A digit's ten scores can therefore sum to less than 1.
void cs_combine_digit_probabilities(const float first[kCsDigitOutputs], const float second[kCsDigitOutputs],
                                    const float third[kCsDigitOutputs], float scores[kCsDigitOutputs]) {
  for (size_t d = 0; d < kCsDigitOutputs; ++d) {
    float largest = std::max({first[d], second[d], third[d]});
    scores[d] = (first[d] + second[d] + third[d] - largest) * 0.5f;
  }
}

void cs_read_strip(const CsModel& model, IplImage* card, const CsNumberStrip& strip, CsFrameScanResult* result) {
  // The whole result is reset before the early returns, so a rejected frame carries no scores from
  // an earlier one.
  result->strip = strip;
  result->usable = false;
  result->upside_down = false;
  result->segmentation = CsCharacterSegmentation{};
  std::memset(result->scores, 0, sizeof(result->scores));
  // A strip this near the top is reported as an upside-down card and not read, whatever its score.
  if (strip.y <= kCsUpsideDownLimit) {
    result->upside_down = true;
    return;
  }
  if (!(strip.score > kUsableStripScore)) return;

  float profile[kCsProfileWidth];
  cs_column_profile(card, strip.y, profile);
  result->segmentation = cs_segment_strip(profile, &result->strip);

  float inputs[kCsCellHeight * kCsCellWidth];
  int digits = std::min<int>(result->segmentation.n_digits, kCsMaxDigits);
  for (int i = 0; i < digits; ++i) {
    cs_prepare_digit_cell(card, result->segmentation.x_offsets[i], strip.y, inputs);
    float probabilities[kCsDigitNetworks][kCsDigitOutputs];
    for (size_t n = 0; n < kCsDigitNetworks; ++n) {
      cs_digit_network_probabilities(model.digit_networks[n], inputs, probabilities[n]);
    }
    cs_combine_digit_probabilities(probabilities[0], probabilities[1], probabilities[2], result->scores[i]);
  }
  // Each digit adds at most about 1 to the sum, so the difference measures how much certainty is
  // missing. With 16 digits the scores must total more than 13: 13.4 leaves 2.6 and passes.
  result->usable = (static_cast<float>(result->segmentation.n_digits) - sumOfScores(*result)) < kUsableMissingDigitMass;
}

void cs_analyse_frame(const CsModel& model, IplImage* card, CsFrameScanResult* result) {
  bool valid = card != nullptr && card->depth == IPL_DEPTH_8U && card->nChannels == 1 &&
               card->width == kCsCardWidth && card->height == kCsCardHeight;
  if (!valid) {
    cs_raise_error(CV_StsBadArg, "the card image must be 428x270, 8-bit, one channel", "cs_scanner_add_frame",
                   __LINE__);
  }
  // Row classification relies on starting from the whole image. The caller's own region of
  // interest is not kept; the image comes back with none set.
  cvResetImageROI(card);
  CsNumberStrip strip = cs_find_number_strip(model, card);
  cs_read_strip(model, card, strip, result);
  cvResetImageROI(card);
}
