/*
 * Reads a recorded track from GPX or CSV text into points, each an offset in seconds from the
 * start with a fix or, from CSV, an error. fromFile() loads the file and picks the reader by its
 * first meaningful character. The GPX reader builds one point at a time as elements open and
 * close; the CSV reader goes line by line. Both refuse the whole track at the first bad point.
 * Both also keep the offsets from going back and below a ceiling, because the player walks them
 * forward on a timer.
 */
#include "platform/location/location_track.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <sstream>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/xml/xml_parser.h"

namespace plat {

namespace {

// How many metres one unit of dilution of precision stands for.
constexpr double kMetresPerDilution = 5;
// A GPX point without <hdop> is as exact as a phone's fix outdoors.
constexpr double kDefaultHorizontalAccuracy = 5;
// For a point with an altitude but no vertical accuracy: the negative default would mark that
// altitude as not valid.
constexpr double kDefaultVerticalAccuracy = 10;
// Replayed on a clock of nanoseconds: longer tracks are refused.
constexpr double kLongestTrackSeconds = 10 * 365.25 * 86400;
constexpr const char* kTooLongMessage = "a track may last at most ten years";

// Every refusal made here has code 1, so only the message tells them apart.
Error trackError(const std::string& message) {
  return Error{kLocationTrackErrorDomain, 1, Value::dictionary({{kLocalizedDescriptionKey, message}})};
}

std::string trimmed(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const size_t last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A finite number taking the whole text; nullopt otherwise.
std::optional<double> finiteNumber(std::string_view text) {
  // strtod skips blanks before a number but not after it, and the check below wants the end of the
  // text right behind the number.
  const std::string copy = trimmed(text);
  if (copy.empty()) return std::nullopt;
  char* end = nullptr;
  // strtod sets errno on failure but does not clear it, so an ERANGE left from earlier would
  // refuse a good number.
  errno = 0;
  const double value = std::strtod(copy.c_str(), &end);
  // Refuses "12abc", which stops at the a, "1e999", which is out of range, and "nan" and "inf",
  // which strtod accepts.
  if (*end != '\0' || errno == ERANGE || !std::isfinite(value)) return std::nullopt;
  return value;
}

// "2020-09-13T12:26:40Z", with optional fractions of a second and an offset
// ("+02:00", "-0500") in place of "Z"; without either it is taken as UTC.
std::optional<double> iso8601Seconds(std::string_view text) {
  const std::string value = trimmed(text);
  int year, month, day, hour, minute, consumed = 0;
  double second;
  // The %n does not count among the six values; it stores where the seconds ended, which is where
  // the zone begins.
  if (std::sscanf(value.c_str(), "%4d-%2d-%2dT%2d:%2d:%lf%n", &year, &month, &day, &hour, &minute, &second,
                  &consumed) != 6) {
    return std::nullopt;
  }
  // sscanf reads "nan" and "inf" as seconds too.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || !std::isfinite(second) ||
      second < 0 || second >= 61) {
    return std::nullopt;
  }
  std::string_view zone = std::string_view(value).substr(static_cast<size_t>(consumed));
  double offset = 0;
  if (zone == "Z" || zone.empty()) {
    offset = 0;
  } else if (zone[0] == '+' || zone[0] == '-') {
    std::string digits;
    for (char c : zone.substr(1)) {
      // Without the colon, "+02:00" and "+0200" are both read as the four digits 0200.
      if (c != ':') digits += c;
    }
    if (digits.size() != 4 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    // The offset is how far the local time is ahead of UTC: "+02:00" gives 7200, and taking it
    // away below turns 12:26:40 into 10:26:40 UTC.
    offset = (std::stoi(digits.substr(0, 2)) * 3600 + std::stoi(digits.substr(2)) * 60) * (zone[0] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_min = minute;
  // tm holds whole seconds, so 40.25 is split into 40 and 0.25 and the fraction is added back
  // below. A leap second of 60 is carried into the next minute by timegm, which reads the parts as
  // UTC whatever the machine's zone.
  const double whole = std::floor(second);
  parts.tm_sec = static_cast<int>(whole);
  return static_cast<double>(timegm(&parts)) + (second - whole) - offset;
}

bool validCoordinate(double latitude, double longitude) {
  return latitude >= -90 && latitude <= 90 && longitude >= -180 && longitude <= 180;
}

// Collects the points of a GPX document as the parser reads it.
class GpxReader : public XmlParserDelegate {
 public:
  void didStartElement(XmlParser& parser, const std::string& name,
                       const std::map<std::string, std::string>& attributes) override {
    // Drops the text gathered before this element, such as the indentation in its parent.
    text_.clear();
    if (name != "trkpt" && name != "rtept" && name != "wpt") return;
    auto lat = attributes.find("lat");
    auto lon = attributes.find("lon");
    std::optional<double> latitude = lat == attributes.end() ? std::nullopt : finiteNumber(lat->second);
    std::optional<double> longitude = lon == attributes.end() ? std::nullopt : finiteNumber(lon->second);
    if (!latitude || !longitude || !validCoordinate(*latitude, *longitude)) {
      fail(parser, "a point needs a latitude and longitude in degrees");
      return;
    }
    // Starts from the defaults, where the vertical accuracy of -1 also tells didEndElement() that
    // none has been read yet.
    point_ = Location{};
    point_->coordinate = {*latitude, *longitude};
    point_->horizontalAccuracy = kDefaultHorizontalAccuracy;
    // Otherwise a point without a time would take the one of the point before it.
    time_.reset();
  }

  // Appended, so that text arriving in several pieces is joined.
  void foundCharacters(XmlParser&, const std::string& characters) override { text_ += characters; }

  void didEndElement(XmlParser& parser, const std::string& name) override {
    // Elements outside a point are passed over, such as the <time> in a GPX file's <metadata>.
    if (!point_) return;
    if (name == "trkpt" || name == "rtept" || name == "wpt") {
      finishPoint(parser);
      return;
    }
    // A text that is not a number leaves its member at the default; only an unreadable time
    // refuses the track.
    const std::optional<double> number = finiteNumber(text_);
    if (name == "time") {
      time_ = iso8601Seconds(text_);
      if (!time_) fail(parser, "the time \"" + trimmed(text_) + "\" is not an ISO 8601 time");
    } else if (name == "ele" && number) {
      point_->altitude = *number;
      // Only fills a gap, so <vdop> counts whether it comes before or after <ele>.
      if (point_->verticalAccuracy < 0) point_->verticalAccuracy = kDefaultVerticalAccuracy;
    } else if (name == "course" && number) {
      point_->course = *number;
    } else if (name == "speed" && number) {
      point_->speed = *number;
    } else if (name == "hdop" && number && *number >= 0) {
      // An <hdop> of 1.2 gives 1.2 * 5 = 6 metres.
      point_->horizontalAccuracy = *number * kMetresPerDilution;
    } else if (name == "vdop" && number && *number >= 0) {
      point_->verticalAccuracy = *number * kMetresPerDilution;
    }
    text_.clear();
  }

  void parseErrorOccurred(XmlParser&, const Error& error) override {
    // The first error stays, so a report that follows from stopping the parser cannot replace the
    // message set by fail().
    if (!error_) error_ = error;
  }

  std::optional<Error> error_;
  LocationTrack track_;

 private:
  void finishPoint(XmlParser& parser) {
    if (!time_) {
      fail(parser, "a point has no time");
      return;
    }
    // The first point sets the zero for the whole document: times of 12:26:40 and 12:26:45 become
    // offsets 0 and 5. Later track segments count from it too.
    if (!start_) start_ = *time_;
    const double offset = *time_ - *start_;
    // Equal times pass; the player delivers such points together.
    if (offset < 0 || (!track_.points.empty() && offset < track_.points.back().offsetSeconds)) {
      fail(parser, "a point's time is before the one before it");
      return;
    }
    // The ceiling is 315,576,000 seconds, about 3.2e17 nanoseconds, which a signed 64-bit count
    // can hold.
    if (offset > kLongestTrackSeconds) {
      fail(parser, kTooLongMessage);
      return;
    }
    track_.points.push_back({offset, *point_});
    point_.reset();
  }

  void fail(XmlParser& parser, const std::string& message) {
    if (!error_) error_ = trackError("GPX line " + std::to_string(parser.lineNumber()) + ": " + message);
    // With no point open, didEndElement() ignores what the parser may still report.
    point_.reset();
    parser.abortParsing();
  }

  std::optional<Location> point_;
  std::optional<double> time_;
  std::optional<double> start_;
  std::string text_;
};

std::vector<std::string> csvFields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream stream(line);
  std::string field;
  while (std::getline(stream, field, ',')) fields.push_back(trimmed(field));
  // getline gives nothing after a last comma, so "0,1,2," would lose its empty fourth field.
  if (!line.empty() && line.back() == ',') fields.emplace_back();
  return fields;
}

}  // namespace

std::optional<LocationTrack> LocationTrack::fromGpx(std::string_view document, Error* error) {
  XmlParser parser{std::string(document)};
  GpxReader reader;
  const bool parsed = parser.parse(reader);
  // The reader's own error goes first, since it names the line and the reason; the parser's is
  // taken only when there is none.
  if (!reader.error_ && !parsed) reader.error_ = parser.parserError();
  if (!reader.error_ && reader.track_.points.empty()) reader.error_ = trackError("GPX: the track has no point");
  if (reader.error_) {
    if (error) *error = *reader.error_;
    return std::nullopt;
  }
  return std::move(reader.track_);
}

std::optional<LocationTrack> LocationTrack::fromCsv(std::string_view text, Error* error) {
  LocationTrack track;
  std::istringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  bool firstLine = true;
  auto refuse = [&](const std::string& message) -> std::optional<LocationTrack> {
    if (error) *error = trackError("CSV line " + std::to_string(number) + ": " + message);
    return std::nullopt;
  };
  while (std::getline(lines, line)) {
    // Counted before blank lines and comments are skipped, so that the number in a message is the
    // line's place in the text.
    ++number;
    const std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    const std::vector<std::string> fields = csvFields(content);
    // The content is not empty here, so there is at least one field.
    const std::optional<double> offset = finiteNumber(fields[0]);
    const bool titles = firstLine;
    firstLine = false;
    if (!offset) {
      // The first line with content may hold column titles and is skipped when it does not begin
      // with a number; any later line like that is refused.
      if (titles) continue;
      return refuse("the first field is the time in seconds from the start");
    }
    if (*offset < 0 || (!track.points.empty() && *offset < track.points.back().offsetSeconds)) {
      return refuse("times may not go back");
    }
    if (*offset > kLongestTrackSeconds) return refuse(kTooLongMessage);
    if (fields.size() >= 2 && fields[1] == "error") {
      const std::optional<double> code = fields.size() == 3 ? finiteNumber(fields[2]) : std::nullopt;
      // Checked before the cast, so that the code is whole and fits: "1" becomes kCLErrorDenied,
      // while "1.5" is refused.
      if (!code || *code != std::floor(*code) || std::fabs(*code) > INT32_MAX) {
        return refuse("an error line is: seconds,error,CODE");
      }
      track.points.push_back({*offset, Error{kCLErrorDomain, static_cast<int64_t>(*code), {}}});
      continue;
    }
    if (fields.size() < 3 || fields.size() > 8) {
      return refuse("needs seconds, latitude, longitude and at most five more values");
    }
    std::vector<std::optional<double>> values;
    for (size_t i = 1; i < fields.size(); ++i) {
      // An empty field from the altitude on means not given and keeps its place, so later values
      // stay in their columns. An empty latitude or longitude goes on and is refused as not a
      // number.
      if (fields[i].empty() && i >= 3) {
        values.emplace_back();
        continue;
      }
      std::optional<double> value = finiteNumber(fields[i]);
      if (!value) return refuse("\"" + fields[i] + "\" is not a number");
      values.push_back(value);
    }
    if (!validCoordinate(*values[0], *values[1])) return refuse("the coordinate is outside the globe");
    Location fix;
    fix.coordinate = {*values[0], *values[1]};
    fix.horizontalAccuracy = kDefaultHorizontalAccuracy;
    // In the order of the columns after the longitude. At most eight fields give at most seven
    // values, so i - 2 stays within these five.
    double* optionalFields[] = {&fix.altitude, &fix.horizontalAccuracy, &fix.verticalAccuracy, &fix.course, &fix.speed};
    for (size_t i = 2; i < values.size(); ++i) {
      if (values[i]) *optionalFields[i - 2] = *values[i];
    }
    // The altitude is values[2] and its accuracy values[4]. "0,48.1,11.5,520" gets the default of
    // 10 metres, while "0,48.1,11.5,520,,3" keeps its 3.
    if (values.size() > 2 && values[2] && !(values.size() > 4 && values[4])) {
      fix.verticalAccuracy = kDefaultVerticalAccuracy;
    }
    track.points.push_back({*offset, fix});
  }
  if (track.points.empty()) {
    if (error) *error = trackError("CSV: the track has no point");
    return std::nullopt;
  }
  return track;
}

std::optional<LocationTrack> LocationTrack::fromFile(const std::filesystem::path& path, Error* error) {
  std::optional<Data> contents = files::contentsOfFile(path, error);
  if (!contents) return std::nullopt;
  const std::string text(contents->begin(), contents->end());
  // Passes over blanks and the bytes of a UTF-8 byte order mark to find the first character that
  // tells the format.
  const size_t first = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  // The file's name plays no part. An empty file goes to the CSV reader, which refuses it for
  // having no point.
  if (first != std::string::npos && text[first] == '<') return fromGpx(text, error);
  return fromCsv(text, error);
}

}  // namespace plat
