#pragma once
// Where the running executable sits in memory and which build it is: what a
// crash report needs so that the stack can be symbolicated later.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plat {

struct ExecutableImage {
  std::string path;           // the file it was loaded from
  std::string name;           // its last path component
  uintptr_t baseAddress = 0;  // where its ELF header is mapped
  uintptr_t textAddress = 0;  // link-time address of its executable segment
  bool is64Bit = true;
  std::vector<uint8_t> buildId;  // the GNU build-id note; empty when linked without one
  std::string cpuArch;           // processor name, see cpuArchName
};

// The main executable of this process (the loader's first object).
ExecutableImage describeExecutable();

// The GNU build id in a note segment's bytes, or nothing when the segment
// holds no such note. Sizes are checked against the bytes left.
std::optional<std::vector<uint8_t>> findBuildIdNote(std::span<const uint8_t> notes);

// Upper-case hexadecimal in the groups 8-4-4-4-12, with whatever bytes follow
// the sixteenth (a build id is usually twenty) as one more group; a shorter
// id is written as one group.
std::string formatBuildId(std::span<const uint8_t> id);

// "x86_64", "i386", "arm64", "arm-unknown", "powerpc", or "???" for an ELF
// machine number.
std::string cpuArchName(uint16_t elfMachine);

}  // namespace plat
