// The committed networks on generated cards (see cardscanner/support/generated_card_fixture.h).

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "cardscanner/core/CardEyeCardScanner.h"
#include "cardscanner/core/cs_recognition.h"
#include "cardscanner/core/CardEyeIplImage.h"
#include "cardscanner/support/generated_card_fixture.h"

namespace {

using hbtest::GeneratedCard;

const auto& kCards = hbtest::kGeneratedCards;

std::shared_ptr<CardEyeIplImage> loadCard(const std::string& number) { return hbtest::loadGeneratedCard(number); }

TEST(CsTrainedRecognition, CommittedTableIsLaidOutAsTheCoreReadsIt) {
  const float* table = cs_model_weights();
  // The trainer writes the character template into its own slot: a table
  // shifted by even one value would not hold it there.
  for (size_t i = 0; i < kCsTemplateSize; ++i) EXPECT_EQ(table[kCsTemplateOffset + i], cs_character_template[i]);

  // The softmax takes exp of the raw outputs: each output, bounded by its
  // weights over tanh units, must stay clear of float overflow and underflow
  // (about ±88) for every possible input.
  auto maxOutput = [](const float* weights, const float* bias, size_t outputs, size_t hidden) {
    float largest = 0;
    for (size_t k = 0; k < outputs; ++k) {
      float bound = std::fabs(bias[k]);
      for (size_t j = 0; j < hidden; ++j) bound += std::fabs(weights[k * hidden + j]);
      largest = std::max(largest, bound);
    }
    return largest;
  };
  for (size_t n = 0; n < kCsDigitNetworks; ++n) {
    const float* w2 = table + n * kCsDigitNetworkSize + kCsDigitKernelWeights + kCsDigitKernels +
                      kCsDigitHidden * kCsDigitFeatures + kCsDigitHidden;
    EXPECT_LT(maxOutput(w2, w2 + kCsDigitOutputs * kCsDigitHidden, kCsDigitOutputs, kCsDigitHidden), 80.0f);
  }
  const float* rowW2 = table + kCsRowNetworkOffset + kCsRowHidden * kCsRowInputs + kCsRowHidden;
  EXPECT_LT(maxOutput(rowW2, rowW2 + kCsRowOutputs * kCsRowHidden, kCsRowOutputs, kCsRowHidden), 80.0f);
}

TEST(CsTrainedRecognition, FindsTheStripAndLayoutOfGeneratedCards) {
  for (const GeneratedCard& truth : kCards) {
    SCOPED_TRACE(truth.number);
    auto card = loadCard(truth.number);
    ASSERT_NE(card, nullptr);
    CsNumberStrip strip = cs_find_number_strip(cs_default_model(), card->image());
    EXPECT_EQ(strip.layout, truth.layout);
    EXPECT_NEAR(strip.y, truth.stripY, 3);
    EXPECT_GT(strip.score, 15.0f);
    EXPECT_EQ(card->image()->roi, nullptr);

    // The cells found on that strip sit on the drawn digits.
    float profile[kCsProfileWidth];
    cs_column_profile(card->image(), strip.y, profile);
    CsCharacterSegmentation cells = cs_segment_strip(profile, &strip);
    ASSERT_EQ(cells.n_digits, truth.cells.size());
    for (size_t i = 0; i < truth.cells.size(); ++i) EXPECT_NEAR(cells.x_offsets[i], truth.cells[i], 2) << "cell " << i;
  }
}

TEST(CsTrainedRecognition, ReadsEveryDigitOfAGeneratedCard) {
  for (const GeneratedCard& truth : kCards) {
    SCOPED_TRACE(truth.number);
    auto card = loadCard(truth.number);
    ASSERT_NE(card, nullptr);
    CsFrameScanResult result;
    cs_analyse_frame(cs_default_model(), card->image(), &result);
    ASSERT_TRUE(result.usable);
    EXPECT_FALSE(result.upside_down);
    for (size_t i = 0; i < std::string(truth.number).size(); ++i) {
      const float* row = result.scores[i];
      int best = 0;
      for (int d = 1; d < kCsDigitClasses; ++d) best = row[d] > row[best] ? d : best;
      EXPECT_EQ(best, truth.number[i] - '0') << "digit " << i;
    }
  }
}

TEST(CsTrainedRecognition, TurnedCardIsFlaggedAndReadsOnceTurnedBack) {
  auto card = loadCard(kCards[1].number);
  ASSERT_NE(card, nullptr);
  cvFlip(card->image(), nullptr, -1);

  CardEyeCardScanner scanner;
  scanner.addFrame(*card, 0, 0, 0, 0, false, false);
  EXPECT_TRUE(scanner.lastFrameWasUpsideDown());
  EXPECT_FALSE(scanner.lastFrameWasUsable());
  EXPECT_EQ(scanner.scanSessionAnalytics().num_frames_scanned, 0u);

  // The retry on the card turned back, three times: the vote needs three frames.
  cvFlip(card->image(), nullptr, -1);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_FALSE(scanner.complete()) << "frame " << frame;
    scanner.addFrame(*card, 0, 0, 0, 0, false, true);
    EXPECT_TRUE(scanner.lastFrameWasUsable());
  }
  auto info = scanner.cardInfo();
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->numbers(), kCards[1].number);
  EXPECT_EQ(info->yOffset(), scanner.yOffset());
  EXPECT_EQ(info->xOffsets().size(), 15u);
  EXPECT_EQ(scanner.scanSessionAnalytics().num_frames_scanned, 3u);
}

}  // namespace
