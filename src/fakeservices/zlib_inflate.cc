/*
 * Inflates one complete in-memory stream in 16 KiB steps and hands the text back only once zlib
 * has reached the stream's end with a matching checksum.
 */
#include "fakeservices/zlib_inflate.h"

#include <zlib.h>

namespace fakeservices {

std::optional<std::string> inflateStream(std::string_view bytes, CompressedFormat format) {
  // 15 window bits read a zlib header; 16 more read a gzip one instead.
  const int windowBits = format == CompressedFormat::Gzip ? 15 + 16 : 15;
  z_stream stream{};
  if (inflateInit2(&stream, windowBits) != Z_OK) return std::nullopt;
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  std::string out;
  char chunk[16384];
  int status = Z_OK;
  // Cut-short input ends the loop as well: with nothing left to read, inflate answers Z_BUF_ERROR,
  // not Z_OK.
  while (status == Z_OK) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    status = inflate(&stream, Z_NO_FLUSH);
    out.append(chunk, sizeof chunk - stream.avail_out);
  }
  inflateEnd(&stream);
  if (status != Z_STREAM_END) return std::nullopt;
  return out;
}

}  // namespace fakeservices
