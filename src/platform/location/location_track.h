#pragma once
// A recorded journey for the location stand-in to replay: fixes (and
// failures) at offsets from the start, read from a GPX file or a CSV file
// with times.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/foundation/value/error.h"
#include "platform/location/location.h"

namespace plat {

// One moment of a track: a fix, or a failure of the location hardware (an
// error of kCLErrorDomain). A fix's timestamp is left for the player to set:
// a device stamps a fix when it takes it.
struct LocationTrackPoint {
  double offsetSeconds = 0;  // from the track's start, never negative
  std::variant<Location, Error> event;
};

struct LocationTrack {
  std::vector<LocationTrackPoint> points;  // in offset order

  // GPX: every <trkpt lat=… lon=…> (and <rtept>, <wpt>) with its <time>
  // (ISO 8601, UTC "Z" or an offset), optional <ele>, <course>, <speed> and
  // <hdop>/<vdop> (times 5 metres, the accuracy); offsets count from the
  // first point's time. A point without a time, or with a time before the
  // one before it, is refused: a track is replayed in time order.
  static std::optional<LocationTrack> fromGpx(std::string_view document, Error* error = nullptr);
  // CSV, one point a line: seconds from the start, latitude, longitude, then
  // optionally altitude, horizontal accuracy, vertical accuracy, course and
  // speed (an empty field keeps its default); or "seconds,error,CODE" for a
  // failure with that kCLErrorDomain code. A first line that does not start
  // with a number is a header; blank lines and lines starting with "#" are
  // skipped. Offsets may not go back.
  static std::optional<LocationTrack> fromCsv(std::string_view text, Error* error = nullptr);
  // By content: a document starting with "<" is GPX, anything else CSV.
  static std::optional<LocationTrack> fromFile(const std::filesystem::path& path, Error* error = nullptr);
};

// The error domain of a bad track file; its description names the line.
inline constexpr const char* kLocationTrackErrorDomain = "LocationTrackErrorDomain";

}  // namespace plat
