#pragma once
// Helpers for the wire-core tests: hex byte strings, and writing or reading a
// record through a binary protocol over a memory buffer.

#include <cctype>
#include <memory>
#include <string>
#include <string_view>

#include "analytics/thrift/VVTBase.h"
#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTMemoryBuffer.h"
#include "platform/foundation/value/value.h"

namespace vvttest {

// "0B 00 07" -> {0x0B, 0x00, 0x07}; spaces are ignored.
inline plat::Data hex(std::string_view text) {
  plat::Data out;
  int high = -1;
  for (char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    const int nibble = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = nibble;
    } else {
      out.push_back(static_cast<uint8_t>(high * 16 + nibble));
      high = -1;
    }
  }
  return out;
}

// The bytes of a text, for splicing into expected output.
inline plat::Data ascii(std::string_view text) { return plat::Data(text.begin(), text.end()); }

inline plat::Data concat(std::initializer_list<plat::Data> parts) {
  plat::Data out;
  for (const auto& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

// A protocol writing into a fresh buffer.
struct Writer {
  std::shared_ptr<VVTMemoryBuffer> buffer = std::make_shared<VVTMemoryBuffer>();
  VVTBinaryProtocol protocol{buffer};
  plat::Data bytes() const { return buffer->getBuffer(); }
};

// A protocol reading the given bytes.
struct Reader {
  explicit Reader(plat::Data data) : buffer(std::make_shared<VVTMemoryBuffer>(std::move(data))) {}
  std::shared_ptr<VVTMemoryBuffer> buffer;
  VVTBinaryProtocol protocol{buffer};
};

inline plat::Data writeRecord(const VVTBase& record) {
  Writer writer;
  record.write(writer.protocol);
  return writer.bytes();
}

template <class Record>
std::shared_ptr<Record> readRecord(const plat::Data& data) {
  Reader reader(data);
  auto record = std::make_shared<Record>();
  record->read(reader.protocol);
  return record;
}

// A record's archive dictionary: every set field and its value, nested
// records included, so two records with equal archives hold the same data.
inline plat::Value archiveOf(const VVTBase& record) {
  plat::Value coder = plat::Value::dictionary();
  record.encodeWithCoder(coder);
  return coder;
}

}  // namespace vvttest
