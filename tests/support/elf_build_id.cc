#include "support/elf_build_id.h"

#include <elf.h>

#include <fstream>
#include <vector>

#include "platform/diagnostics/executable_image.h"

namespace hbtest {

std::string buildIdOfFile(const std::filesystem::path& path) {
  // Only the headers and the notes are read: a test executable built with
  // the sanitizers is hundreds of megabytes.
  std::ifstream in(path, std::ios::binary);
  Elf64_Ehdr header;
  if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) return {};
  for (size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    in.seekg(static_cast<std::streamoff>(header.e_phoff + i * sizeof segment));
    if (!in.read(reinterpret_cast<char*>(&segment), sizeof segment)) return {};
    if (segment.p_type != PT_NOTE) continue;
    std::vector<uint8_t> notes(segment.p_filesz);
    in.seekg(static_cast<std::streamoff>(segment.p_offset));
    if (!in.read(reinterpret_cast<char*>(notes.data()), static_cast<std::streamsize>(notes.size()))) return {};
    if (auto id = plat::findBuildIdNote(notes)) return plat::formatBuildId(*id);
  }
  return {};
}

}  // namespace hbtest
