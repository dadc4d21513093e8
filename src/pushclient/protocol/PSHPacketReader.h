#pragma once
// Reader primitives of the push wire format. Each reads one field at the
// cursor of a packet of `length` bytes and moves the cursor past it. A field
// that does not lie wholly inside the packet reads as 0 and leaves the cursor
// past the end, so every later field of that packet reads as 0 too.

#include <cstdint>
#include <optional>
#include <string>

uint8_t PSHReadUInt8(const uint8_t* bytes, uint16_t& cursor, uint16_t length);
uint16_t PSHReadUInt16(const uint8_t* bytes, uint16_t& cursor, uint16_t length);
uint32_t PSHReadUInt32(const uint8_t* bytes, uint16_t& cursor, uint16_t length);
uint64_t PSHReadUInt64(const uint8_t* bytes, uint16_t& cursor, uint16_t length);
// A u16 count, then that many bytes. A count of 0 (also one that does not
// fit) gives the empty string; content that does not fit, or that is not
// UTF-8, gives nullopt. The text ends at its first NUL byte.
std::optional<std::string> PSHReadString(const uint8_t* bytes, uint16_t& cursor, uint16_t length);
