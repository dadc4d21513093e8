/*
 * Turns the scanner's session counters into the parameters of a scan event, then hands them to a
 * reportEvent() that discards them. The parameters grow from the base dictionary, so a key added
 * there appears in each report.
 */
#include "cardscanner/core/CardEyeAnalytics.h"

#include <algorithm>

#include "cardscanner/core/CardEyeCardScanner.h"

void CardEyeAnalytics::reportEventWithLabel(const std::string& label, const CardEyeCardScanner* scanner) {
  reportEvent(label, scanParams(scanner));
}

void CardEyeAnalytics::reportEvent(const std::string&, const plat::Value&) {}

plat::Value CardEyeAnalytics::scanBaseParams() const { return plat::Value::dictionary(); }

plat::Value CardEyeAnalytics::scanParams(const CardEyeCardScanner* scanner) const {
  plat::Value params = scanBaseParams();
  // The copy is taken under the scanner's lock, so the count and the ring agree even while the
  // capture queue adds frames.
  CsSessionAnalytics analytics = scanner != nullptr ? scanner->scanSessionAnalytics() : CsSessionAnalytics{};
  params.set("num_frames_scanned", plat::Value(static_cast<int64_t>(analytics.num_frames_scanned)));
  if (analytics.num_frames_scanned < 1) return params;
  const uint32_t taken = std::min<uint32_t>(analytics.num_frames_scanned, kCsFramesRingSize);
  plat::Value recent = plat::Value::array();
  for (uint32_t i = 0; i < taken; ++i) {
    // From the ring's start, wrapping at the number of entries taken.
    const CsFrameRecord& record = analytics.frames_ring[(analytics.frames_ring_start + i) % taken];
    plat::Value entry = plat::Value::dictionary({{"frame_index", plat::Value(static_cast<int64_t>(record.frame_index))}});
    for (const auto& [key, value] : record.frame_values) entry.set(key, plat::Value(value));
    recent.append(std::move(entry));
  }
  params.set("recent_frames", std::move(recent));
  return params;
}
