// Feeds arbitrary bytes to the track readers, as GPX and as CSV. A track
// either is refused with an error or comes out replayable: at least one
// point, offsets from zero on that never go back, coordinates on the globe.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <variant>

#include "platform/foundation/log/log.h"
#include "platform/location/location_track.h"

namespace {

void check(const std::optional<plat::LocationTrack>& track, const plat::Error& error) {
  if (!track) {
    if (error.domain.empty()) std::abort();
    return;
  }
  if (track->points.empty()) std::abort();
  double previous = 0;
  for (const plat::LocationTrackPoint& point : track->points) {
    if (!(point.offsetSeconds >= previous)) std::abort();
    previous = point.offsetSeconds;
    if (const auto* fix = std::get_if<plat::Location>(&point.event)) {
      const plat::LocationCoordinate2D& c = fix->coordinate;
      if (!(c.latitude >= -90 && c.latitude <= 90 && c.longitude >= -180 && c.longitude <= 180)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::LogCapture quiet;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  plat::Error gpxError;
  check(plat::LocationTrack::fromGpx(text, &gpxError), gpxError);
  plat::Error csvError;
  check(plat::LocationTrack::fromCsv(text, &csvError), csvError);
  return 0;
}
