/*
 * Builds replies for the upload service and decodes what clients send. responseBytes() writes a
 * Thrift binary record field by field through the small helpers, and thriftAnswer() or
 * jsonAnswer() wraps a body as an HTTP response. The functions here besides the constructor keep
 * no state.
 */
#include "fakeservices/fake_upload_server.h"

#include <cctype>
#include <string>

#include "fakeservices/zlib_inflate.h"

namespace fakeservices {

namespace {

// Thrift binary protocol type codes.
constexpr uint8_t kI32 = 8, kI64 = 10, kString = 11, kStruct = 12, kMap = 13;

// Writes the lowest `bytes` bytes of value, highest first: 0x1234 with 2 bytes gives 12 34.
// Callers cast signed values to the unsigned type of the same width first.
void putBigEndian(std::string& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}
// One type byte and a two-byte id: a string field with id 1 starts with 0b 00 01.
void fieldHeader(std::string& out, uint8_t type, int16_t id) {
  out.push_back(static_cast<char>(type));
  putBigEndian(out, static_cast<uint16_t>(id), 2);
}
// The length counts bytes and no terminator follows: "ok" is written as 00 00 00 02 6f 6b.
void string(std::string& out, const std::string& text) {
  putBigEndian(out, static_cast<uint32_t>(text.size()), 4);
  out += text;
}

}  // namespace

FakeUploadServer::FakeUploadServer(std::shared_ptr<plat::Clock> clock, uint16_t port)
    : server_(std::move(clock), port, "analytics upload service") {}

// The order of the writes is the wire layout, so lines cannot be swapped freely. With code 200 and
// no imprint the result is 08 00 01 00 00 00 c8 00.
std::string FakeUploadServer::responseBytes(int32_t respCode, const std::optional<Imprint>& imprint) {
  std::string out;
  fieldHeader(out, kI32, 1);
  putBigEndian(out, static_cast<uint32_t>(respCode), 4);
  if (imprint) {
    fieldHeader(out, kStruct, 3);
    // A map has no field headers for its entries: the key type, the value type and a four-byte
    // count come first, then bare keys and values.
    fieldHeader(out, kMap, 1);
    out.push_back(static_cast<char>(kString));
    out.push_back(static_cast<char>(kStruct));
    putBigEndian(out, static_cast<uint32_t>(imprint->property.size()), 4);
    for (const auto& [key, value] : imprint->property) {
      string(out, key);
      fieldHeader(out, kString, 1);
      string(out, value.value);
      fieldHeader(out, kI64, 2);
      putBigEndian(out, static_cast<uint64_t>(value.ts), 8);
      fieldHeader(out, kString, 3);
      string(out, value.guid);
      // A zero byte ends each struct: here the map value, further down the imprint, and last the
      // response itself. Leaving one out would make a reader take the following bytes for another
      // field.
      out.push_back(0);
    }
    fieldHeader(out, kI32, 2);
    putBigEndian(out, static_cast<uint32_t>(imprint->version), 4);
    fieldHeader(out, kString, 3);
    string(out, imprint->checksum);
    out.push_back(0);
  }
  out.push_back(0);
  return out;
}

FakeHttpResponse FakeUploadServer::thriftAnswer(std::string body, int status, std::string contentType) {
  return FakeHttpResponse(status, {{"Content-Type", std::move(contentType)}}, std::move(body));
}

FakeHttpResponse FakeUploadServer::jsonAnswer(std::string body, int status, std::string contentType) {
  return FakeHttpResponse(status, {{"Content-Type", std::move(contentType)}}, std::move(body));
}

std::string FakeUploadServer::inflated(const std::string& body) {
  // A damaged stream and a valid stream of nothing both give empty text.
  return inflateStream(body, CompressedFormat::Zlib).value_or(std::string());
}

std::string FakeUploadServer::percentDecoded(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // Needs two hex digits after the percent sign; otherwise it is copied as it stands, as in
    // "50%" or "%4". The casts matter because isxdigit is undefined for negative char values.
    // Output is not decoded again, so "%2541" gives "%41", and "+" stays a plus.
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out.push_back(static_cast<char>(std::stoi(text.substr(i + 1, 2), nullptr, 16)));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace fakeservices
