#pragma once
// Reading one flat card image: the row classifier that finds the number
// strip, the template search that cuts it into digit cells, and the three
// digit networks whose agreement scores each cell.

#include <opencv2/core/core_c.h>

#include <cstdint>

#include "cardscanner/core/cs_model_weights.h"
#include "cardscanner/core/cs_scanner.h"

inline constexpr int kCsRowX = 10;
inline constexpr int kCsRowWidth = 408;
inline constexpr int kCsStripHeight = 27;
inline constexpr int kCsCellWidth = 19;
inline constexpr int kCsCellHeight = 27;
inline constexpr int kCsProfileWidth = 428;
// A strip whose top row is at or above this lies in the card's upper part.
inline constexpr int kCsUpsideDownLimit = 120;

// Layout 0 (no number), 1 (4-4-4-4) and 2 (4-6-5): slot count, digit count
// and slot mask.
struct CsLayoutPattern {
  uint8_t n_slots;
  uint8_t n_digits;
  uint8_t pattern[kCsLayoutSlots];
};
extern const CsLayoutPattern cs_layout_patterns[3];

// The 204 classifier inputs of one row: cross gradient of the 408×1 region
// `row` (the card image with that region of interest), linear halving,
// scaling by 1/255, min-max normalisation. Work images: 408×1 and 204×1
// 8-bit, 204×1 float; the inputs are left in the float image.
void cs_prepare_row(IplImage* row, IplImage* gradient, IplImage* halved, IplImage* inputs);

// The probabilities (no number, layout 1, layout 2) of a row, summing to 1.
void cs_classify_row_with(const CsModel& model, IplImage* row, IplImage* gradient, IplImage* halved,
                          IplImage* inputs, float probabilities[3]);
void cs_classify_row(IplImage* row, IplImage* gradient, IplImage* halved, IplImage* inputs, float probabilities[3]);

// The best window of 27 consecutive rows over per-row scores of layout 1 and
// layout 2 (rows never classified hold 0). A window replaces the best only
// when its sum is strictly greater, layout 1's sum tried first, so layout 1
// wins a tie; with no sum above 0 the result is score 0, start 0, layout 0.
struct CsStripWindow {
  float score = 0;
  uint16_t start = 0;
  uint8_t layout = 0;
};
CsStripWindow cs_best_strip_window(const float layout1[kCsCardHeight], const float layout2[kCsCardHeight]);

// Finds the number strip of a 428×270 8-bit card image: coarse rows, window
// search, fine rows around the winner, window search again.
CsNumberStrip cs_find_number_strip(const CsModel& model, IplImage* card);

// The min-max normalised column sums of the cross gradient of the strip
// (0, y, 428×27) of the card image.
void cs_column_profile(IplImage* card, uint16_t y, float profile[kCsProfileWidth]);

// One template search over pitches and offsets; returns `best` unless a
// placement scores strictly lower. An offset limit of 0xFFFF means none.
CsCharacterSegmentation cs_best_segmentation(const float profile[kCsProfileWidth], const CsNumberStrip* strip,
                                             CsCharacterSegmentation best, float pitch_from, float pitch_to,
                                             float pitch_step, uint16_t offset_from, uint16_t offset_limit,
                                             uint16_t offset_step);
// The four coarse-to-fine passes of that search for the strip's layout.
CsCharacterSegmentation cs_segment_strip(const float profile[kCsProfileWidth], const CsNumberStrip* strip);

// The 27×19 network input of the cell (x, y) of the card image: cross
// gradient, histogram equalisation, scaling by 1/255; row-major.
void cs_prepare_digit_cell(IplImage* card, uint16_t x, uint16_t y, float inputs[kCsCellHeight * kCsCellWidth]);

// One digit network's class probabilities for a prepared cell.
void cs_digit_network_probabilities(const float* network, const float inputs[kCsCellHeight * kCsCellWidth],
                                    float probabilities[kCsDigitOutputs]);

// Per digit value, the mean of the two smaller of the three probabilities.
void cs_combine_digit_probabilities(const float first[kCsDigitOutputs], const float second[kCsDigitOutputs],
                                    const float third[kCsDigitOutputs], float scores[kCsDigitOutputs]);

// Reads a frame whose strip has been found: flags a strip in the card's upper
// part (top row at or above 120) as upside down, leaves a weak strip (score
// 15 or less) unusable, else cuts it into cells and scores them; the frame is
// usable when the scores miss less than 3 digits' worth of certainty.
void cs_read_strip(const CsModel& model, IplImage* card, const CsNumberStrip& strip, CsFrameScanResult* result);

// Analyses a frame with a given model (a card image that is not 428×270,
// 8-bit, one channel raises a cv::Exception); the committed model's version is
// cs_scanner_add_frame, which also accumulates.
void cs_analyse_frame(const CsModel& model, IplImage* card, CsFrameScanResult* result);
