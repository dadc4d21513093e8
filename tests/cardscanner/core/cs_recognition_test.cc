#include "cardscanner/core/cs_recognition.h"

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <vector>

#include "cardscanner/core/ipl_image_ptr.h"

namespace {

// ---- strip window search ----

TEST(CsBestStripWindow, FindsTheStrongestTwentySevenRowsAndTheirLayout) {
  struct Case {
    const char* name;
    int firstA, lastA;  // rows with layout-1 score 1 (inclusive; -1: none)
    int firstB, lastB;
    float bScore;
    uint16_t start;
    uint8_t layout;
    float score;
  } cases[] = {
      {"nothing", -1, -1, -1, -1, 0, 0, 0, 0},
      {"layout 1 block", 150, 176, -1, -1, 0, 150, 1, 27},
      {"layout 2 block", -1, -1, 180, 206, 1, 180, 2, 27},
      {"equal sums: layout 1 wins", 150, 176, 150, 176, 1, 150, 1, 27},
      {"layout 2 stronger", 150, 176, 150, 176, 1.5f, 150, 2, 40.5f},
      {"short block: the first window holding all of it", 200, 209, -1, -1, 0, 183, 1, 10},
      {"block at the last rows", 243, 269, -1, -1, 0, 243, 1, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float a[kCsCardHeight] = {};
    float b[kCsCardHeight] = {};
    for (int y = c.firstA; y >= 0 && y <= c.lastA; ++y) a[y] = 1;
    for (int y = c.firstB; y >= 0 && y <= c.lastB; ++y) b[y] = c.bScore;
    CsStripWindow window = cs_best_strip_window(a, b);
    EXPECT_EQ(window.start, c.start);
    EXPECT_EQ(window.layout, c.layout);
    EXPECT_FLOAT_EQ(window.score, c.score);
  }
}

// ---- reading a found strip ----

IplImagePtr plainCard(uint8_t value = 180) {
  IplImagePtr card = imv_adopt_image(cvCreateImage(cvSize(kCsCardWidth, kCsCardHeight), IPL_DEPTH_8U, 1));
  cvSet(card.get(), cvScalarAll(value));
  return card;
}

CsNumberStrip stripAt(uint16_t y, float score, uint8_t layout = 1) {
  CsNumberStrip strip;
  strip.y = y;
  strip.score = score;
  strip.layout = layout;
  std::copy(std::begin(cs_layout_patterns[layout].pattern), std::end(cs_layout_patterns[layout].pattern),
            strip.pattern);
  strip.n_slots = cs_layout_patterns[layout].n_slots;
  strip.n_digits = cs_layout_patterns[layout].n_digits;
  return strip;
}

// A table of zero weights whose digit networks all answer `digit` with
// certainty, through their output biases.
std::vector<float> certainModel(int digit) {
  std::vector<float> table(kCsModelWeightsSize, 0.0f);
  for (size_t n = 0; n < kCsDigitNetworks; ++n) {
    float* outputBias = table.data() + n * kCsDigitNetworkSize + kCsDigitNetworkSize - kCsDigitOutputs;
    outputBias[digit] = 40;
  }
  return table;
}

TEST(CsReadStrip, UpperStripsAreUpsideDownAndWeakStripsUnusable) {
  std::vector<float> table = certainModel(4);
  CsModel model = CsModel::fromTable(table.data());
  IplImagePtr card = plainCard();
  struct Case {
    uint16_t y;
    float score;
    bool upsideDown, usable;
  } cases[] = {
      {0, 0, true, false},      // nothing found: strip y 0
      {120, 27, true, false},   // top row at 120 is the upper part
      {121, 15.0f, false, false},
      {121, 15.01f, false, true},
      {200, 27, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "y " << c.y << ", score " << c.score);
    CsFrameScanResult result;
    result.scores[3][3] = 9;  // left over from an earlier frame
    cs_read_strip(model, card.get(), stripAt(c.y, c.score), &result);
    EXPECT_EQ(result.upside_down, c.upsideDown);
    EXPECT_EQ(result.usable, c.usable);
    EXPECT_EQ(result.strip.y, c.y);
    if (!c.usable) {
      EXPECT_EQ(result.segmentation.n_digits, 0);
      EXPECT_EQ(result.scores[3][3], 0);
    } else {
      EXPECT_EQ(result.segmentation.n_digits, 16);
      EXPECT_NEAR(result.scores[15][4], 1.0f, 1e-6);
    }
    EXPECT_EQ(card->roi, nullptr);
  }
}

TEST(CsReadStrip, FrameIsUsableWhenScoresMissLessThanThreeDigits) {
  // Networks 1 and 2 are certain of digit 4; network 3 gives it p3 (its output
  // bias b against nine zeros). Each cell then scores (1 + p3) / 2 for digit 4
  // and 0 elsewhere, so a frame of n digits misses n (1 - p3) / 2.
  IplImagePtr card = plainCard();
  struct Case {
    uint8_t layout;
    float bias;
    bool usable;
  } cases[] = {
      {1, 40, true},       // p3 1: nothing missing
      {1, 3.0f, true},     // p3 0.691: 16 digits miss 2.47
      {1, 2.0f, false},    // p3 0.451: misses 4.39
      {2, 2.645f, true},   // p3 0.610: 15 digits total 12.08, above 12
      {1, 2.645f, false},  // the same cells on 16 digits miss 3.12
      {2, 2.5f, false},    // p3 0.575: 15 digits total 11.81
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << ", bias " << c.bias);
    std::vector<float> table = certainModel(4);
    table[2 * kCsDigitNetworkSize + kCsDigitNetworkSize - kCsDigitOutputs + 4] = c.bias;
    CsFrameScanResult result;
    cs_read_strip(CsModel::fromTable(table.data()), card.get(), stripAt(200, 27, c.layout), &result);
    EXPECT_EQ(result.usable, c.usable);
  }
}

TEST(CsAnalyseFrame, RefusesImagesThatAreNotFlatCards) {
  std::vector<float> table(kCsModelWeightsSize, 0.0f);
  CsModel model = CsModel::fromTable(table.data());
  IplImagePtr wrongSize = imv_adopt_image(cvCreateImage(cvSize(640, 480), IPL_DEPTH_8U, 1));
  IplImagePtr wrongChannels = imv_adopt_image(cvCreateImage(cvSize(kCsCardWidth, kCsCardHeight), IPL_DEPTH_8U, 3));
  CsFrameScanResult result;
  EXPECT_THROW(cs_analyse_frame(model, wrongSize.get(), &result), cv::Exception);
  EXPECT_THROW(cs_analyse_frame(model, wrongChannels.get(), &result), cv::Exception);
  EXPECT_THROW(cs_analyse_frame(model, nullptr, &result), cv::Exception);
}

TEST(CsAnalyseFrame, UntrainedRowsFindNoStripAndLeaveNoRegionOfInterest) {
  // Zero weights give every row a third for each class: all windows tie, the
  // first (y 0) wins, and a strip that high is taken for an upside-down card.
  std::vector<float> table(kCsModelWeightsSize, 0.0f);
  IplImagePtr card = plainCard();
  cvSetImageROI(card.get(), cvRect(5, 5, 20, 20));
  CsFrameScanResult result;
  cs_analyse_frame(CsModel::fromTable(table.data()), card.get(), &result);
  EXPECT_TRUE(result.upside_down);
  EXPECT_FALSE(result.usable);
  EXPECT_EQ(result.strip.y, 0);
  EXPECT_EQ(result.strip.layout, 1);
  EXPECT_EQ(card->roi, nullptr);
}

// ---- segmentation ----

// The profile of a perfect strip: the character template at each digit slot.
std::vector<float> templateProfile(const CsNumberStrip& strip, float pitch, int offset) {
  std::vector<float> profile(kCsProfileWidth, 0.0f);
  for (int slot = 0; slot < strip.n_slots; ++slot) {
    if (strip.pattern[slot] != 1) continue;
    long x = lrintf(pitch * static_cast<float>(slot)) + offset;
    std::copy(std::begin(cs_character_template), std::end(cs_character_template), profile.begin() + x);
  }
  return profile;
}

TEST(CsSegmentStrip, RecoversPitchAndOffsetOfAPerfectProfile) {
  struct Case {
    uint8_t layout;
    float pitch;
    int offset;
  } cases[] = {{1, 18.0f, 40}, {1, 19.2f, 21}, {2, 17.5f, 63}, {2, 18.65f, 30}, {1, 17.3f, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "layout " << int(c.layout) << ", pitch " << c.pitch << ", offset " << c.offset);
    CsNumberStrip strip = stripAt(200, 27, c.layout);
    std::vector<float> profile = templateProfile(strip, c.pitch, c.offset);
    CsCharacterSegmentation segmentation = cs_segment_strip(profile.data(), &strip);
    ASSERT_EQ(segmentation.n_digits, strip.n_digits);
    EXPECT_LT(segmentation.score, 1.0f);
    int digit = 0;
    for (int slot = 0; slot < strip.n_slots; ++slot) {
      if (strip.pattern[slot] != 1) continue;
      long expected = lrintf(c.pitch * static_cast<float>(slot)) + c.offset;
      EXPECT_NEAR(segmentation.x_offsets[digit], expected, 1) << "digit " << digit;
      ++digit;
    }
  }
}

TEST(CsBestSegmentation, SkipsPlacementsThatRunPastTheLastColumn) {
  CsNumberStrip strip = stripAt(200, 27, 1);
  // At pitch 18 the offsets run below 428 - 19 × 18 = 86, but the last slot
  // (18) sits at 324 + offset and its cell must end by column 427: offset 85
  // would put it at 409..427 and is skipped, though it matches the profile.
  std::vector<float> profile = templateProfile(strip, 18.0f, 85);
  CsCharacterSegmentation start;
  start.score = 428.0f;
  start.n_digits = 16;
  CsCharacterSegmentation best =
      cs_best_segmentation(profile.data(), &strip, start, 18.0f, 18.05f, 0.1f, 80, 0xFFFF, 1);
  EXPECT_EQ(best.start_offset, 84);
  EXPECT_EQ(best.x_offsets[15], 324 + 84);

  // No valid placement at all: the starting values come back unchanged.
  start.x_offsets[0] = 77;
  start.pitch = 3.5f;
  CsCharacterSegmentation none = cs_best_segmentation(profile.data(), &strip, start, 23.0f, 30.0f, 0.5f, 0, 0xFFFF, 1);
  EXPECT_EQ(none.score, 428.0f);
  EXPECT_EQ(none.x_offsets[0], 77);
  EXPECT_EQ(none.pitch, 3.5f);
}

TEST(CsColumnProfile, SegmentsDrawnDigitCellsOfACard) {
  // Digit-like glyphs (a box with a bar) drawn at pitch 18.4 from x 37 into a
  // strip at row 170; the profile is read through the cross gradient.
  IplImagePtr card = plainCard(170);
  CsNumberStrip strip = stripAt(170, 27, 2);
  const float pitch = 18.4f;
  const int offset = 37;
  std::vector<long> truth;
  for (int slot = 0; slot < strip.n_slots; ++slot) {
    if (strip.pattern[slot] != 1) continue;
    long x = lrintf(pitch * static_cast<float>(slot)) + offset;
    truth.push_back(x);
    cvRectangle(card.get(), cvPoint(x + 3, 173), cvPoint(x + 15, 193), cvScalarAll(90), 2);
    cvLine(card.get(), cvPoint(x + 9, 174), cvPoint(x + 9, 192), cvScalarAll(90), 2);
  }
  float profile[kCsProfileWidth];
  cs_column_profile(card.get(), strip.y, profile);
  EXPECT_EQ(card->roi, nullptr);
  EXPECT_FLOAT_EQ(*std::max_element(profile, profile + kCsProfileWidth), 1.0f);
  EXPECT_FLOAT_EQ(*std::min_element(profile, profile + kCsProfileWidth), 0.0f);
  CsCharacterSegmentation segmentation = cs_segment_strip(profile, &strip);
  ASSERT_EQ(segmentation.n_digits, 15);
  EXPECT_NEAR(segmentation.pitch, pitch, 0.3);
  for (int i = 0; i < 15; ++i) EXPECT_NEAR(segmentation.x_offsets[i], truth[i], 2) << "digit " << i;
}

// ---- digit networks ----

// One network: kernel `k` is a single tap at `tap` (0..8, row by row over
// the 3×3 offsets), hidden unit 0 reads feature `feature` only, and output
// `digit` follows hidden unit 0 strongly.
std::vector<float> probeNetwork(int k, int tap, int feature, int digit) {
  std::vector<float> net(kCsDigitNetworkSize, 0.0f);
  net[k * 9 + tap] = 1;
  float* hidden = net.data() + kCsDigitKernelWeights + kCsDigitKernels;
  hidden[feature] = 3;
  float* output = hidden + kCsDigitHidden * kCsDigitFeatures + kCsDigitHidden;
  output[digit * kCsDigitHidden] = 40;
  return net;
}

int argmax(const float values[kCsDigitOutputs]) {
  return static_cast<int>(std::max_element(values, values + kCsDigitOutputs) - values);
}

TEST(CsDigitNetwork, ConvolutionPoolingAndFeatureOrder) {
  struct Case {
    const char* name;
    int kernel, tap, row, column;  // the single bright input pixel
    int feature;                   // the feature that pixel must light
    bool lights;
  } cases[] = {
      // Centre tap: pixel (10, 7) is the centre of map cell (9, 6), pooled (3, 2).
      {"centre tap", 2, 4, 10, 7, 2 * 40 + 3 * 5 + 2, true},
      // Tap (-1, 0) reads the row above the centre: pixel (9, 7) lights map (9, 6).
      {"row-above tap", 5, 1, 9, 7, 5 * 40 + 3 * 5 + 2, true},
      // Tap (0, +1) reads the column right of the centre: pixel (4, 16) lights map (3, 14), pooled (1, 4).
      {"right tap", 7, 5, 4, 16, 7 * 40 + 1 * 5 + 4, true},
      {"feature order is kernel, row, column", 1, 4, 22, 2, 1 * 40 + 7 * 5 + 0, true},
      // Input row 26 and columns 17, 18 lie outside every centre's reach for a centre tap.
      {"last input row unused", 0, 4, 26, 5, 0 * 40 + 7 * 5 + 1, false},
      {"last input columns unused", 0, 4, 10, 17, 0 * 40 + 3 * 5 + 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> net = probeNetwork(c.kernel, c.tap, c.feature, 6);
    float inputs[kCsCellHeight * kCsCellWidth] = {};
    inputs[c.row * kCsCellWidth + c.column] = 1;
    float p[kCsDigitOutputs];
    cs_digit_network_probabilities(net.data(), inputs, p);
    EXPECT_NEAR(std::accumulate(p, p + kCsDigitOutputs, 0.0f), 1.0f, 1e-5);
    if (c.lights) {
      EXPECT_EQ(argmax(p), 6);
      EXPECT_GT(p[6], 0.99f);
    } else {
      for (float value : p) EXPECT_NEAR(value, 0.1f, 1e-6);
    }
  }
}

TEST(CsDigitNetwork, CombinationIsTheMeanOfTheTwoSmallerProbabilities) {
  struct Case {
    float p1, p2, p3, expected;
  } cases[] = {
      {1, 1, 1, 1},        // three certain networks
      {1, 0, 0, 0},        // one certain network is outvoted
      {0.9f, 0.5f, 0.7f, 0.6f},
      {0.2f, 0.2f, 0.8f, 0.2f},
  };
  for (const Case& c : cases) {
    float a[kCsDigitOutputs] = {}, b[kCsDigitOutputs] = {}, d[kCsDigitOutputs] = {};
    a[3] = c.p1;
    b[3] = c.p2;
    d[3] = c.p3;
    float scores[kCsDigitOutputs];
    cs_combine_digit_probabilities(a, b, d, scores);
    EXPECT_FLOAT_EQ(scores[3], c.expected);
    EXPECT_EQ(scores[0], 0);
  }
}

// ---- row classifier ----

// The classifier inputs of a row through OpenCV's own operations: cross
// morphology gradient, linear resizing, scaling, min-max normalisation.
std::vector<float> openCVRowInputs(IplImage* row) {
  IplImagePtr gradient = imv_adopt_image(cvCreateImage(cvSize(kCsRowWidth, 1), IPL_DEPTH_8U, 1));
  IplImagePtr halved = imv_adopt_image(cvCreateImage(cvSize(kCsRowInputs, 1), IPL_DEPTH_8U, 1));
  IplImagePtr inputs = imv_adopt_image(cvCreateImage(cvSize(kCsRowInputs, 1), IPL_DEPTH_32F, 1));
  IplConvKernel* cross = cvCreateStructuringElementEx(3, 3, 1, 1, CV_SHAPE_CROSS, nullptr);
  cvMorphologyEx(row, gradient.get(), nullptr, cross, CV_MOP_GRADIENT, 1);
  cvReleaseStructuringElement(&cross);
  cvResize(gradient.get(), halved.get(), CV_INTER_LINEAR);
  cvConvertScale(halved.get(), inputs.get(), static_cast<double>(1.0f / 255.0f), 0);
  cvNormalize(inputs.get(), inputs.get(), 0, 1, CV_MINMAX, nullptr);
  const auto* values = reinterpret_cast<const float*>(inputs->imageData);
  return std::vector<float>(values, values + kCsRowInputs);
}

TEST(CsClassifyRow, PreparedInputsAreExactlyOpenCVsForEveryRow) {
  // Noise of every value, and a card with bars of both polarities whose rows
  // include flat ones; every row, the first and the last included.
  IplImagePtr noisy = plainCard();
  CvRNG rng = cvRNG(11);
  cvRandArr(&rng, noisy.get(), CV_RAND_UNI, cvScalarAll(0), cvScalarAll(256));
  IplImagePtr bars = plainCard(120);
  for (int x = 12; x < 410; x += 17) {
    cvRectangle(bars.get(), cvPoint(x, 40), cvPoint(x + 5, 200), cvScalarAll(x % 2 == 0 ? 250 : 10), -1);
  }
  IplImagePtr gradient = imv_adopt_image(cvCreateImage(cvSize(kCsRowWidth, 1), IPL_DEPTH_8U, 1));
  IplImagePtr halved = imv_adopt_image(cvCreateImage(cvSize(kCsRowInputs, 1), IPL_DEPTH_8U, 1));
  IplImagePtr inputs = imv_adopt_image(cvCreateImage(cvSize(kCsRowInputs, 1), IPL_DEPTH_32F, 1));
  const auto* x = reinterpret_cast<const float*>(inputs->imageData);
  for (IplImage* card : {noisy.get(), bars.get()}) {
    for (int y = 0; y < kCsCardHeight; ++y) {
      cvSetImageROI(card, cvRect(kCsRowX, y, kCsRowWidth, 1));
      std::vector<float> expected = openCVRowInputs(card);
      cs_prepare_row(card, gradient.get(), halved.get(), inputs.get());
      cvResetImageROI(card);
      ASSERT_EQ(std::memcmp(x, expected.data(), sizeof(float) * kCsRowInputs), 0) << "row " << y;
    }
  }
}

TEST(CsClassifyRow, PreparesGradientHalvedAndNormalisedInputs) {
  IplImagePtr card = plainCard(180);
  // Dark bars on rows 150..160 every 20 columns.
  for (int x = 20; x < 400; x += 20) cvRectangle(card.get(), cvPoint(x, 150), cvPoint(x + 4, 160), cvScalarAll(60), -1);
  IplImagePtr gradient = imv_adopt_image(cvCreateImage(cvSize(kCsRowWidth, 1), IPL_DEPTH_8U, 1));
  IplImagePtr halved = imv_adopt_image(cvCreateImage(cvSize(kCsRowInputs, 1), IPL_DEPTH_8U, 1));
  IplImagePtr inputs = imv_adopt_image(cvCreateImage(cvSize(kCsRowInputs, 1), IPL_DEPTH_32F, 1));
  const float* x = reinterpret_cast<const float*>(inputs->imageData);

  cvSetImageROI(card.get(), cvRect(kCsRowX, 155, kCsRowWidth, 1));
  cs_prepare_row(card.get(), gradient.get(), halved.get(), inputs.get());
  EXPECT_FLOAT_EQ(*std::max_element(x, x + kCsRowInputs), 1.0f);
  EXPECT_FLOAT_EQ(*std::min_element(x, x + kCsRowInputs), 0.0f);
  // The bar at column 20 has its edges at card columns 20 and 24: inputs 5 and 7.
  EXPECT_GT(x[5], 0.4f);
  EXPECT_LT(x[2], 0.01f);

  // A blank row gives all-zero inputs, and untrained weights a third for each class.
  cvSetImageROI(card.get(), cvRect(kCsRowX, 60, kCsRowWidth, 1));
  std::vector<float> table(kCsModelWeightsSize, 0.0f);
  float p[3];
  cs_classify_row_with(CsModel::fromTable(table.data()), card.get(), gradient.get(), halved.get(), inputs.get(), p);
  for (size_t i = 0; i < kCsRowInputs; ++i) ASSERT_EQ(x[i], 0.0f);
  for (float value : p) EXPECT_FLOAT_EQ(value, 1.0f / 3);

  // Output biases 0, ln 2 and ln 5 give 1/8, 2/8 and 5/8.
  float* outputBias = table.data() + kCsModelWeightsSize - kCsRowOutputs;
  outputBias[1] = std::log(2.0f);
  outputBias[2] = std::log(5.0f);
  cs_classify_row_with(CsModel::fromTable(table.data()), card.get(), gradient.get(), halved.get(), inputs.get(), p);
  EXPECT_NEAR(p[0], 0.125f, 1e-6);
  EXPECT_NEAR(p[1], 0.25f, 1e-6);
  EXPECT_NEAR(p[2], 0.625f, 1e-6);
  cvResetImageROI(card.get());
}

}  // namespace
