/*
 * Walks a Thrift binary struct field by field and picks out the values the demo reports. A Reader
 * moves a cursor over the bytes and yields nothing when they run out, which ends the parse without
 * a summary. Reading stops at the stop byte; anything after it is not examined.
 */
#include "envelope_summary.h"

namespace {

// Thrift binary protocol type codes.
constexpr uint8_t kStop = 0, kI32 = 8, kString = 11;

class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}

  // Reads big-endian: bytes 01 02 give 258. The width may be at most 4. The cursor never passes
  // the end, so the subtraction cannot wrap.
  std::optional<uint32_t> u(size_t width) {
    if (bytes_.size() - at_ < width) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < width; ++i) value = (value << 8) | static_cast<uint8_t>(bytes_[at_ + i]);
    at_ += width;
    return value;
  }
  // The returned view points into the caller's buffer.
  std::optional<std::string_view> string() {
    std::optional<uint32_t> length = u(4);
    if (!length || bytes_.size() - at_ < *length) return std::nullopt;
    std::string_view text = bytes_.substr(at_, *length);
    at_ += *length;
    return text;
  }

 private:
  std::string_view bytes_;
  size_t at_ = 0;
};

}  // namespace

std::optional<EnvelopeSummary> readEnvelopeSummary(std::string_view bytes) {
  Reader reader(bytes);
  EnvelopeSummary summary;
  unsigned seen = 0;  // bit per field id
  for (;;) {
    std::optional<uint32_t> type = reader.u(1);
    if (!type) return std::nullopt;
    if (*type == kStop) break;
    std::optional<uint32_t> id = reader.u(2);
    if (!id || *id == 0 || *id > 10) return std::nullopt;
    // Ids 1 to 3 and 7 to 9 are strings, 4 to 6 and 10 are integers; a field of the other type
    // rejects the envelope.
    const bool isText = *id <= 3 || (*id >= 7 && *id <= 9);
    if (*type != (isText ? kString : kI32)) return std::nullopt;
    seen |= 1u << *id;
    if (isText) {
      std::optional<std::string_view> text = reader.string();
      if (!text) return std::nullopt;
      if (*id == 1) summary.version = *text;
      if (*id == 2) summary.appKey = *text;
      if (*id == 7) summary.entityBytes = text->size();
    } else {
      std::optional<uint32_t> value = reader.u(4);
      if (!value) return std::nullopt;
      if (*id == 4) summary.serialNumber = static_cast<int32_t>(*value);
      if (*id == 6) summary.entryLength = static_cast<int32_t>(*value);
      if (*id == 10) summary.encrypted = *value == 1;
    }
  }
  // Fields 3, 5, 8, 9 and 10 may be absent. A repeated field sets its bit once and its last value
  // stands.
  constexpr unsigned kRequired = (1u << 1) | (1u << 2) | (1u << 4) | (1u << 6) | (1u << 7);
  if ((seen & kRequired) != kRequired) return std::nullopt;
  return summary;
}
