/*
 * Checks how the readings of single frames are merged into one card number, and when that number
 * counts as complete. cs_scanner_accumulate folds a frame's digit scores into the running table of
 * its digit count, raises that table's frame count and logs the frame in a ring. cs_scanner_result
 * then reads the same state: the two counts pick a table, its rows must be clear enough, and the
 * resulting number must pass the type and Luhn checks. The result tests write counts and tables
 * straight into the state, so they do not depend on accumulation. A state has to go through
 * cs_scanner_init before any of this.
 */
#include "cardscanner/core/cs_scanner.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Aggregated scores that name `number` with certainty: 1 for its digit at
// each position, 0 elsewhere.
void writeCertain(float aggregate[kCsMaxDigits][kCsDigitClasses], const std::string& number) {
  for (size_t i = 0; i < number.size(); ++i) {
    // Clearing the row first lets a second number replace an earlier one, as when a test
    // overwrites the Visa digits that stateWith put there.
    for (int d = 0; d < kCsDigitClasses; ++d) aggregate[i][d] = 0;
    aggregate[i][number[i] - '0'] = 1;
  }
}

// Predictions hold digit values 0 to 9, not characters, hence the added '0'.
std::string predicted(const CsScanResult& result) {
  std::string text;
  for (int i = 0; i < result.n_numbers; ++i) text.push_back(static_cast<char>('0' + result.predictions[i]));
  return text;
}

constexpr const char* kAmex = "378282246310005";    // 15 digits, passes Luhn
constexpr const char* kVisa = "4111111111111111";   // 16 digits, passes Luhn

// Both tables hold a valid number, so the counts alone decide the outcome, and the number returned
// reveals which table was picked.
CsScannerState stateWith(uint16_t count15, uint16_t count16) {
  CsScannerState state;
  cs_scanner_init(&state);
  state.count15 = count15;
  state.count16 = count16;
  writeCertain(state.aggregated15, kAmex);
  writeCertain(state.aggregated16, kVisa);
  return state;
}

// Both conditions include their limit: 6 against 3 has a margin of 3 and exactly twice the count,
// so it passes. 7 against 4 also leads by 3 but falls short of 8, and 5 against 3 leads by only 2.
TEST(CsScannerResult, LayoutVoteNeedsAMarginOfThreeAndTwiceTheOtherCount) {
  struct Case {
    uint16_t count15, count16;
    const char* expected;  // nullptr: undecided
  } cases[] = {
      {3, 0, kAmex}, {0, 3, kVisa}, {6, 3, kAmex}, {3, 6, kVisa}, {7, 4, nullptr},   {4, 7, nullptr},
      {5, 3, nullptr}, {2, 0, nullptr}, {4, 4, nullptr}, {0, 0, nullptr}, {40, 40, nullptr}, {300, 20, kAmex},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "count15 " << c.count15 << ", count16 " << c.count16);
    CsScannerState state = stateWith(c.count15, c.count16);
    CsScanResult result = cs_scanner_result(&state);
    if (c.expected == nullptr) {
      EXPECT_FALSE(result.complete);
      continue;
    }
    EXPECT_TRUE(result.complete);
    EXPECT_EQ(predicted(result), c.expected);
  }
}

// The share is taken of the row's own sum, not of 1: 0.35 out of 0.5 is 70 percent and passes,
// while 0.34 out of 0.5 is 68 percent and fails.
TEST(CsScannerResult, EveryDigitMustHoldSeventyPercentOfItsRow) {
  struct Case {
    float best, rest;  // the best value of position 5, and the rest of its row spread over one other digit
    bool complete;
  } cases[] = {{0.69f, 0.31f, false}, {0.71f, 0.29f, true}, {0.35f, 0.15f, true}, {0.34f, 0.16f, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.best << " of " << c.best + c.rest);
    CsScannerState state = stateWith(0, 3);
    // Digit 1 is what the Visa number already has at position 5, so this lowers its certainty
    // without changing the number read.
    state.aggregated16[5][1] = c.best;
    state.aggregated16[5][7] = c.rest;
    EXPECT_EQ(cs_scanner_result(&state).complete, c.complete);
  }
}

TEST(CsScannerResult, AnEmptyRowIsNotAClearDigit) {
  CsScannerState state = stateWith(0, 3);
  // With a sum of 0 there is no share to compute, and a plain "best is at least 0.7 of the sum"
  // would hold as 0 against 0.
  for (float& value : state.aggregated16[9]) value = 0;
  EXPECT_FALSE(cs_scanner_result(&state).complete);
}

TEST(CsScannerResult, NumberMustHaveAKnownTypeAndPassLuhn) {
  struct Case {
    const char* number;
    bool complete;
  } cases[] = {
      {"4111111111111111", true},    // Visa
      {"4111111111111112", false},   // Visa prefix, fails Luhn
      {"5019717010103742", true},    // 50: accepted 16-digit range without a public type
      {"6999999999999991", true},    // 69: the same group
      {"1111111111111117", false},   // passes Luhn, no network starts with 1
      {"5555555555554444", true},    // Mastercard
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    CsScannerState state = stateWith(0, 5);
    writeCertain(state.aggregated16, c.number);
    CsScanResult result = cs_scanner_result(&state);
    EXPECT_EQ(result.complete, c.complete);
    if (c.complete) {
      EXPECT_EQ(predicted(result), c.number);
    }
  }
}

CsFrameScanResult frameOf(uint8_t digits, bool usable, bool upsideDown, float score) {
  CsFrameScanResult frame;
  frame.segmentation.n_digits = digits;
  frame.usable = usable;
  frame.upside_down = upsideDown;
  for (int i = 0; i < digits; ++i) frame.scores[i][3] = score;
  return frame;
}

TEST(CsScannerAccumulate, UsableFramesSmoothTheirLayoutsScores) {
  CsScannerState state;
  cs_scanner_init(&state);
  CsFrameScanResult sixteen = frameOf(16, true, false, 1.0f);
  cs_scanner_accumulate(&state, &sixteen);
  // The new frame's weight is 1 - 0.8 taken in single precision.
  EXPECT_EQ(state.aggregated16[0][3], 1.0f - 0.8f);
  // The exact comparison matters: the literal 0.2f is a different float, slightly above 0.2.
  EXPECT_EQ(state.aggregated16[0][3], 0.199999988f);
  cs_scanner_accumulate(&state, &sixteen);
  // The old value keeps 0.8 of its weight and the new frame adds 0.2, so two certain frames give
  // about 0.36. Position 15 shows that the last digit is smoothed too.
  EXPECT_EQ(state.aggregated16[15][3], 0.8f * (1.0f - 0.8f) + (1.0f - 0.8f));
  EXPECT_EQ(state.count16, 2);
  EXPECT_EQ(state.count15, 0);
  EXPECT_EQ(state.aggregated15[0][3], 0);

  CsFrameScanResult fifteen = frameOf(15, true, false, 1.0f);
  cs_scanner_accumulate(&state, &fifteen);
  EXPECT_EQ(state.count15, 1);
  EXPECT_EQ(state.aggregated15[14][3], 0.199999988f);
  EXPECT_EQ(state.session_analytics.num_frames_scanned, 3u);
}

TEST(CsScannerAccumulate, OnlyUsableFifteenAndSixteenDigitFramesVote) {
  struct Case {
    CsFrameScanResult frame;
    uint32_t framesScanned;
  } cases[] = {
      {frameOf(16, false, false, 1.0f), 1},  // unusable: counted as scanned, no vote
      {frameOf(0, true, false, 1.0f), 1},    // no digits
      {frameOf(14, true, false, 1.0f), 1},   // a digit count no layout has
      {frameOf(16, true, true, 1.0f), 0},    // upside down: nothing at all
      {frameOf(16, false, true, 1.0f), 0},
  };
  for (const Case& c : cases) {
    CsScannerState state;
    cs_scanner_init(&state);
    cs_scanner_accumulate(&state, &c.frame);
    EXPECT_EQ(state.count15 + state.count16, 0);
    EXPECT_EQ(state.aggregated16[0][3], 0);
    EXPECT_EQ(state.session_analytics.num_frames_scanned, c.framesScanned);
  }
}

TEST(CsScannerAccumulate, RingKeepsTheLastTwentyFrames) {
  CsScannerState state;
  cs_scanner_init(&state);
  // Unusable frames still take a ring slot, so no votes are needed here.
  CsFrameScanResult frame = frameOf(16, false, false, 0);
  for (uint32_t k = 0; k < 20; ++k) cs_scanner_accumulate(&state, &frame);
  EXPECT_EQ(state.session_analytics.frames_ring_start, 0);
  EXPECT_EQ(state.session_analytics.frames_ring[19].frame_index, 19u);

  // The 21st frame (k = 20) overwrites entry 0; the oldest is now in slot 1.
  cs_scanner_accumulate(&state, &frame);
  EXPECT_EQ(state.session_analytics.frames_ring[0].frame_index, 20u);
  EXPECT_EQ(state.session_analytics.frames_ring_start, 1);
  EXPECT_EQ(state.session_analytics.num_frames_scanned, 21u);

  // An upside-down frame takes no slot.
  CsFrameScanResult upsideDown = frameOf(16, false, true, 0);
  cs_scanner_accumulate(&state, &upsideDown);
  EXPECT_EQ(state.session_analytics.num_frames_scanned, 21u);

  // Frames 25 to 44 remain. The newest, 44, sits in slot 4, so the oldest, 25, is in slot 5, where
  // the ring now starts.
  for (uint32_t k = 21; k < 45; ++k) cs_scanner_accumulate(&state, &frame);
  EXPECT_EQ(state.session_analytics.num_frames_scanned, 45u);
  EXPECT_EQ(state.session_analytics.frames_ring_start, (44 + 1) % 20);
  EXPECT_EQ(state.session_analytics.frames_ring[44 % 20].frame_index, 44u);
  for (int slot = 0; slot < 20; ++slot) {
    uint32_t index = state.session_analytics.frames_ring[slot].frame_index;
    EXPECT_GE(index, 25u);
    EXPECT_EQ(index % 20, static_cast<uint32_t>(slot));
  }
}

TEST(CsScannerInit, ResetClearsCountsScoresAndCounterButNotTheRing) {
  CsScannerState state;
  cs_scanner_init(&state);
  CsFrameScanResult frame = frameOf(16, true, false, 1.0f);
  for (int k = 0; k < 22; ++k) cs_scanner_accumulate(&state, &frame);
  cs_scanner_reset(&state);
  EXPECT_EQ(state.count16, 0);
  EXPECT_EQ(state.aggregated16[0][3], 0);
  EXPECT_EQ(state.session_analytics.num_frames_scanned, 0u);
  EXPECT_EQ(state.session_analytics.frames_ring_start, 0);
  // Of the 22 frames, the last (index 21) landed in slot 1 and is still there after the reset, so
  // old entries must be judged by the frame counter.
  EXPECT_EQ(state.session_analytics.frames_ring[1].frame_index, 21u);
  cs_scanner_destroy(&state);
}

}  // namespace
