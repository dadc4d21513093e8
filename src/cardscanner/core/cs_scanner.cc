/*
 * Gathers evidence about a card number over many frames and decides when it is settled. Each
 * frame's digit scores are blended into one of two running tables, one for 15 digits and one for
 * 16, and a counter per table serves as the layout vote. The state must be initialised before
 * frames are added; the result can be asked for after any frame, since reading it leaves the state
 * unchanged.
 */
#include "cardscanner/core/cs_scanner.h"

#include <algorithm>
#include <cstring>

#include "cardscanner/core/cs_card_number.h"
#include "cardscanner/core/cs_recognition.h"

namespace {

constexpr float kSmoothingKeep = 0.8f;
// 1 − 0.8 in single precision: the float just below 0.2.
constexpr float kSmoothingTake = 1.0f - kSmoothingKeep;
constexpr float kClearDigitShare = 0.7f;
constexpr int kDecisiveMargin = 3;

void blend(float aggregate[kCsMaxDigits][kCsDigitClasses], const float scores[kCsMaxDigits][kCsDigitClasses]) {
  for (int i = 0; i < kCsMaxDigits; ++i) {
    for (int d = 0; d < kCsDigitClasses; ++d) {
      // Tables start at zero, so a first score of 0.9 is stored as about 0.18. The result divides
      // by the row total, which cancels this scale.
      aggregate[i][d] = kSmoothingKeep * aggregate[i][d] + kSmoothingTake * scores[i][d];
    }
  }
}

void recordFrame(CsSessionAnalytics* analytics) {
  uint32_t k = analytics->num_frames_scanned;
  // Once the ring is full, this write replaces the oldest entry, so the next slot becomes the
  // oldest: k = 20 overwrites slot 0 and moves the start to 1.
  if (k >= kCsFramesRingSize) analytics->frames_ring_start = static_cast<uint8_t>((k + 1) % kCsFramesRingSize);
  analytics->frames_ring[k % kCsFramesRingSize].frame_index = k;
  analytics->num_frames_scanned = k + 1;
}

}  // namespace

void cs_scanner_init(CsScannerState* state) {
  state->count15 = 0;
  state->count16 = 0;
  std::memset(state->aggregated15, 0, sizeof(state->aggregated15));
  std::memset(state->aggregated16, 0, sizeof(state->aggregated16));
  state->session_analytics.num_frames_scanned = 0;
  state->session_analytics.frames_ring_start = 0;
}

void cs_scanner_reset(CsScannerState* state) { cs_scanner_init(state); }

void cs_scanner_destroy(CsScannerState*) {}

void cs_scanner_add_frame(CsScannerState* state, IplImage* card, CsFrameScanResult* result) {
  cs_analyse_frame(cs_default_model(), card, result);
  cs_scanner_accumulate(state, result);
}

void cs_scanner_accumulate(CsScannerState* state, const CsFrameScanResult* result) {
  if (result->upside_down) return;
  recordFrame(&state->session_analytics);
  if (!result->usable) return;
  if (result->segmentation.n_digits == 15) {
    blend(state->aggregated15, result->scores);
    ++state->count15;
  } else if (result->segmentation.n_digits == 16) {
    blend(state->aggregated16, result->scores);
    ++state->count16;
  }
}

CsScanResult cs_scanner_result(const CsScannerState* state) {
  CsScanResult result;
  int fifteen = state->count15;
  int sixteen = state->count16;
  int high = std::max(fifteen, sixteen);
  int low = std::min(fifteen, sixteen);
  // The winner needs a lead of 3 and at least twice the loser's count: 6 against 3 passes, 7
  // against 4 does not.
  if (high - low < kDecisiveMargin || 2 * low > high) return result;

  bool isFifteen = fifteen > sixteen;
  uint8_t digits = isFifteen ? 15 : 16;
  const auto& aggregate = isFifteen ? state->aggregated15 : state->aggregated16;
  for (int i = 0; i < digits; ++i) {
    int bestDigit = 0;
    float total = 0;
    for (int d = 0; d < kCsDigitClasses; ++d) {
      total += aggregate[i][d];
      if (aggregate[i][d] > aggregate[i][bestDigit]) bestDigit = d;
    }
    // A row with no evidence at all would divide 0 by 0, and NaN is never
    // "below" the threshold: such a digit is not clear.
    if (!(total > 0) || aggregate[i][bestDigit] / total < kClearDigitShare) return result;
    result.predictions[i] = static_cast<uint8_t>(bestDigit);
  }
  // Set before the last two checks, so a rejected number still carries digits and a count; only
  // complete marks acceptance.
  result.n_numbers = digits;
  if (cs_card_info_for_number(result.predictions, digits, false).card_type < CsCardTypeAmex) return result;
  if (!cs_passes_luhn_checksum(result.predictions, digits)) return result;
  result.complete = true;
  return result;
}
