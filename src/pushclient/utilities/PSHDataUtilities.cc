/*
 * Wraps the platform's clock, digest, Base64 and JSON calls, compresses with zlib and lays out an
 * IPv4 socket address. The functions keep no state and do not call one another. Compression, JSON
 * conversion and address building answer a failure with nullopt, so callers must test the result;
 * the JSON length and the date strings fall back to 0 and empty strings instead.
 */
#include "pushclient/utilities/PSHDataUtilities.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <zlib.h>

#include <cmath>
#include <cstring>
#include <ctime>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/json/json.h"
#include "platform/foundation/text/text.h"
#include "platform/security/crypto/crypto.h"

double PSHCurrentTime() {
  const double now = plat::Clock::shared()->secondsSince1970();
  const double seconds = std::floor(now);
  // Digits past the microsecond are dropped, not rounded: 12.3456789 gives 12 + 345678 / 1000000 =
  // 12.345678.
  const double microseconds = std::floor((now - seconds) * 1'000'000.0);
  return seconds + microseconds / 1'000'000.0;
}

std::pair<std::string, std::string> PSHDateAndTimeStrings(double secondsSince1970) {
  // Floor, because a plain cast cuts toward zero and would move -0.5 to second 0 instead of -1.
  const auto time = static_cast<std::time_t>(std::floor(secondsSince1970));
  std::tm local{};
  if (!localtime_r(&time, &local)) return {"", ""};
  char date[32];
  char clock[32];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  return {date, clock};
}

std::string PSHMD5HexOfString(std::optional<std::string_view> text) {
  return plat::crypto::hex(plat::crypto::md5(text.value_or(std::string_view())));
}

std::string PSHMD5HexOfData(const plat::Data& data) { return plat::crypto::hex(plat::crypto::md5(data)); }

std::string PSHBase64Encode(const plat::Data& data) { return plat::text::base64Encode(data); }

std::optional<plat::Value> PSHJSONObjectFromData(const std::optional<plat::Data>& data) {
  if (!data) return std::nullopt;
  return plat::json::read(std::string_view(reinterpret_cast<const char*>(data->data()), data->size()));
}

std::optional<plat::Data> PSHJSONDataFromObject(const plat::Value& object) {
  if (!plat::json::isValidJSONObject(object)) return std::nullopt;
  std::optional<std::string> text = plat::json::write(object);
  if (!text) return std::nullopt;
  return plat::Data(text->begin(), text->end());
}

size_t PSHJSONLength(const plat::Value& value) {
  // Fragments keep their JSON syntax, so the string ab counts 4 bytes with its quotes.
  std::optional<std::string> text = plat::json::write(value, {.allowFragments = true});
  return text ? text->size() : 0;
}

std::optional<plat::Data> PSHGzipData(const plat::Data& data) {
  // Returned before zlib starts, so empty input does not become a gzip header and trailer without
  // content.
  if (data.empty()) return data;
  z_stream stream{};
  // Window bits 15 + 16: a gzip wrapper around the deflate stream.
  constexpr int kGzipWindowBits = 31;
  constexpr int kMemoryLevel = 8;
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindowBits, kMemoryLevel,
                   Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::nullopt;
  }
  // The bound holds the whole output, so one call finishes the stream.
  plat::Data compressed(deflateBound(&stream, static_cast<uLong>(data.size())));
  stream.next_in = const_cast<Bytef*>(data.data());
  stream.avail_in = static_cast<uInt>(data.size());
  stream.next_out = compressed.data();
  stream.avail_out = static_cast<uInt>(compressed.size());
  int status = Z_OK;
  while (status == Z_OK) {
    if (stream.avail_out == 0) {
      const size_t written = compressed.size();
      compressed.resize(written + 16384);
      // The resize may move the buffer, so the output pointer is taken afresh, just past the bytes
      // already written.
      stream.next_out = compressed.data() + written;
      stream.avail_out = 16384;
    }
    status = deflate(&stream, Z_FINISH);
  }
  const size_t written = stream.total_out;
  // Runs before the status check so that zlib's state is freed on failure too.
  deflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  compressed.resize(written);
  return compressed;
}

std::optional<plat::Data> PSHAddressDataForHost(std::optional<std::string_view> host, uint16_t port) {
  if (!host || host->empty()) return std::nullopt;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  if (*host == "localhost" || *host == "loopback") {
    // INADDR_LOOPBACK is in host order and needs htonl; inet_pton below already writes network
    // order.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  } else {
    // inet_pton needs a terminated string, which a string_view does not promise. It resolves no
    // names, so "example.com" ends as nullopt.
    const std::string text(*host);
    if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1) return std::nullopt;
  }
  static_assert(sizeof address == 16);
  plat::Data bytes(sizeof address);
  std::memcpy(bytes.data(), &address, sizeof address);
  return bytes;
}
