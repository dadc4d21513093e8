#pragma once
// Undoes what the clients compress, with zlib's own reader, apart from the
// clients' code: zlib streams (the analytics envelopes and configuration
// requests) and gzip streams (the push client's reports).

#include <optional>
#include <string>
#include <string_view>

namespace fakeservices {

enum class CompressedFormat { Zlib, Gzip };

// The content of one whole stream of that format; nullopt when the bytes are
// not one (a wrong header, a bad checksum, or cut short).
std::optional<std::string> inflateStream(std::string_view bytes, CompressedFormat format);

}  // namespace fakeservices
