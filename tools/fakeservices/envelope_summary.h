#pragma once
// What an analytics upload carries, read from its outer record (the
// envelope's Thrift binary fields) without the client's code: the version,
// application key, serial number, the log entry's length before compression
// and whether it is encrypted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct EnvelopeSummary {
  std::string version;
  std::string appKey;
  int32_t serialNumber = 0;
  int32_t entryLength = 0;
  size_t entityBytes = 0;
  bool encrypted = false;
};

// Nullopt when the bytes are not an envelope: cut short, a field of an
// unexpected type, or a required field (version, key, serial number, length,
// entity) missing.
std::optional<EnvelopeSummary> readEnvelopeSummary(std::string_view bytes);
