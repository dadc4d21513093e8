#pragma once
// zlib compression of the analytics log entry: one zlib stream (header,
// deflate data, Adler-32) after an optional prefix.

#include <cstdint>
#include <optional>

#include "platform/foundation/value/value.h"

class VVANDeflated {
 public:
  // The prefix's bytes, then the source compressed at `level` (-1: zlib's
  // default). nullopt when zlib fails or the source is too large for it.
  static std::optional<plat::Data> deflatedDataPrefixedWith(const std::optional<plat::Data>& prefix, int32_t level,
                                                            const plat::Data& source);
  static std::optional<plat::Data> deflatedData(const plat::Data& source) {
    return deflatedDataPrefixedWith(std::nullopt, -1, source);
  }
};
