#pragma once
// A scanning session's evidence about the card number: the records one frame
// yields, the state that folds usable frames together, and the vote that
// decides when the number is known.

#include <opencv2/core/core_c.h>

#include <cstdint>
#include <map>
#include <string>

// Size of the flat card image that each frame is warped into and read from.
inline constexpr int kCsCardWidth = 428;
inline constexpr int kCsCardHeight = 270;

inline constexpr int kCsMaxDigits = 16;
inline constexpr int kCsDigitClasses = 10;
inline constexpr int kCsLayoutSlots = 19;
inline constexpr int kCsFramesRingSize = 20;

// Where the digit cells of one frame sit in the card image.
struct CsCharacterSegmentation {
  uint8_t n_digits = 0;
  uint16_t x_offsets[kCsMaxDigits] = {};  // left edge of each 19-column digit cell
  float score = 0;
  float pitch = 0;
  uint16_t start_offset = 0;
};

// The 27-row strip that carries the number, and its digit layout.
struct CsNumberStrip {
  float score = 0;
  uint16_t y = 0;       // top row
  uint8_t layout = 0;   // 0 none, 1 sixteen digits (4-4-4-4), 2 fifteen digits (4-6-5)
  uint8_t pattern[kCsLayoutSlots] = {};  // 1 = digit slot, 0 = gap
  uint8_t n_slots = 0;
  uint8_t n_digits = 0;
};

// One frame: the sensor values come from the caller, the rest from the analysis.
struct CsFrameScanResult {
  float focus_score = 0;
  float scores[kCsMaxDigits][kCsDigitClasses] = {};  // rows past the digit count stay 0
  CsCharacterSegmentation segmentation;
  CsNumberStrip strip;
  bool usable = false;
  bool upside_down = false;
  bool flipped = false;
  bool torch_is_on = false;
  float brightness_score = 0;
  float shutter_speed = 0;
  uint16_t iso_speed = 0;
};

struct CsFrameRecord {
  uint32_t frame_index = 0;
  std::map<std::string, std::string> frame_values;  // nothing fills it
};

struct CsSessionAnalytics {
  uint32_t num_frames_scanned = 0;  // frames analysed and not upside down
  uint8_t frames_ring_start = 0;    // ring slot of the oldest entry
  CsFrameRecord frames_ring[kCsFramesRingSize];
};

struct CsScannerState {
  uint16_t count15 = 0;
  uint16_t count16 = 0;
  float aggregated15[kCsMaxDigits][kCsDigitClasses] = {};
  float aggregated16[kCsMaxDigits][kCsDigitClasses] = {};
  CsSessionAnalytics session_analytics;
};

struct CsScanResult {
  bool complete = false;
  uint8_t predictions[kCsMaxDigits] = {};
  uint8_t n_numbers = 0;
};

// Zeroes the counts, both aggregates, the frame counter and the ring start.
// The ring entries are left as they are.
void cs_scanner_init(CsScannerState* state);
// The same as cs_scanner_init, on a live state.
void cs_scanner_reset(CsScannerState* state);
// Nothing to release: the state is held by value.
void cs_scanner_destroy(CsScannerState* state);

// Analyses one 428×270 8-bit grey card image into *result (strip,
// segmentation, scores, usable, upside_down; the sensor fields are the
// caller's) and folds it into the state. The card image's region of interest
// is reset.
void cs_scanner_add_frame(CsScannerState* state, IplImage* card, CsFrameScanResult* result);

// Folds one analysed frame into the state: upside-down frames change nothing;
// others are recorded in the ring; usable 15- and 16-digit frames update
// their layout's smoothed scores and count.
void cs_scanner_accumulate(CsScannerState* state, const CsFrameScanResult* result);

// The number the state holds, when the layout vote is decided, every digit
// is clear enough, the number has a known card type and passes Luhn.
CsScanResult cs_scanner_result(const CsScannerState* state);
