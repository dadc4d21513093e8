#pragma once
// Plain functions of the push client for time, digests, Base64, JSON, gzip
// and socket addresses. Stateless; callable from any thread.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/foundation/value/value.h"

// Seconds since 1970, to the microsecond.
double PSHCurrentTime();
// The time in the local time zone as "yyyy-MM-dd" and "HH:mm:ss".
std::pair<std::string, std::string> PSHDateAndTimeStrings(double secondsSince1970);

// MD5 as 32 lower-case hexadecimal digits, of the text's UTF-8 bytes (absent
// text is hashed as the empty text) or of the bytes.
std::string PSHMD5HexOfString(std::optional<std::string_view> text);
std::string PSHMD5HexOfData(const plat::Data& data);

// Standard Base64 with "=" padding and no line breaks; empty data gives "".
std::string PSHBase64Encode(const plat::Data& data);

// The parsed JSON array or object; nullopt for absent data or a parse error.
std::optional<plat::Value> PSHJSONObjectFromData(const std::optional<plat::Data>& data);
// Compact JSON bytes; nullopt when the value is not a JSON array or object.
std::optional<plat::Data> PSHJSONDataFromObject(const plat::Value& object);
// The length of the value's compact JSON text (a fragment counts too); 0 for
// a value that has none.
size_t PSHJSONLength(const plat::Value& value);

// The bytes compressed with a gzip wrapper (default level). Empty data is
// returned unchanged; nullopt when the compressor fails.
std::optional<plat::Data> PSHGzipData(const plat::Data& data);

// The 16-byte IPv4 socket address (struct sockaddr_in of this system, port in
// network byte order) of a dotted IPv4 address, or of "localhost" and
// "loopback" (127.0.0.1). nullopt for absent or empty text and for text that
// is not a dotted IPv4 address.
std::optional<plat::Data> PSHAddressDataForHost(std::optional<std::string_view> host, uint16_t port);
