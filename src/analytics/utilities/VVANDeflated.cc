/*
 * Compresses a buffer with zlib directly behind room left for a prefix, avoiding a second buffer.
 */
#include "analytics/utilities/VVANDeflated.h"

#include <zlib.h>

#include <limits>

std::optional<plat::Data> VVANDeflated::deflatedDataPrefixedWith(const std::optional<plat::Data>& prefix,
                                                                 int32_t level, const plat::Data& source) {
  // zlib's lengths are 32-bit here; a larger source would be cut silently.
  if (source.size() > std::numeric_limits<uint32_t>::max() / 2) return std::nullopt;
  const size_t prefixLength = prefix ? prefix->size() : 0;
  // Worst-case size on input; compress2 replaces it with the size actually written.
  uLongf capacity = compressBound(static_cast<uLong>(source.size()));
  plat::Data out(prefixLength + capacity);
  if (compress2(out.data() + prefixLength, &capacity, source.data(), static_cast<uLong>(source.size()), level) !=
      Z_OK) {
    return std::nullopt;
  }
  if (prefix) std::copy(prefix->begin(), prefix->end(), out.begin());
  // Drops the unused tail: a 4-byte prefix and 20 compressed bytes leave 24.
  out.resize(prefixLength + capacity);
  return out;
}
