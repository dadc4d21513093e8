/*
 * Describes the running executable: its path, load and text addresses, build id and CPU
 * architecture. describeExecutable has dl_iterate_phdr call describeFirstObject, which reads the
 * program headers and the ELF header in memory, and then adds the path from /proc/self/exe.
 * findBuildIdNote walks the raw note bytes, and formatBuildId turns the id into text.
 */
#include "platform/diagnostics/executable_image.h"

#include <elf.h>
#include <link.h>
#include <unistd.h>

#include <cstring>

namespace plat {

namespace {

constexpr uint32_t kGnuBuildIdType = 3;  // NT_GNU_BUILD_ID

// Names and descriptors in the notes are padded to four bytes: a length of 5 takes up 8, and 4
// stays 4.
size_t alignedToFour(size_t size) { return (size + 3) & ~size_t{3}; }

std::string executablePath() {
  char buffer[4096];
  const ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0) return {};
  return std::string(buffer, static_cast<size_t>(length));
}

int describeFirstObject(dl_phdr_info* info, size_t, void* data) {
  auto* image = static_cast<ExecutableImage*>(data);
  const ElfW(Addr) bias = info->dlpi_addr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    // The segment at file offset 0 contains the ELF header, so its loaded address is the base from
    // which the header is read below.
    if (header.p_type == PT_LOAD && header.p_offset == 0 && image->baseAddress == 0) {
      image->baseAddress = bias + header.p_vaddr;
    }
    if (header.p_type == PT_LOAD && (header.p_flags & PF_X) && image->textAddress == 0) {
      // Kept without the bias: this is the link-time address, unlike the base.
      image->textAddress = header.p_vaddr;
    }
    if (header.p_type == PT_NOTE && image->buildId.empty()) {
      const auto* bytes = reinterpret_cast<const uint8_t*>(bias + header.p_vaddr);
      if (auto id = findBuildIdNote({bytes, header.p_memsz})) image->buildId = std::move(*id);
    }
  }
  if (image->baseAddress != 0) {
    const auto* elf = reinterpret_cast<const ElfW(Ehdr)*>(image->baseAddress);
    if (std::memcmp(elf->e_ident, ELFMAG, SELFMAG) == 0) {
      image->is64Bit = elf->e_ident[EI_CLASS] == ELFCLASS64;
      image->cpuArch = cpuArchName(elf->e_machine);
    }
  }
  return 1;  // the first object is the executable: stop there
}

}  // namespace

ExecutableImage describeExecutable() {
  ExecutableImage image;
  image.cpuArch = "???";
  dl_iterate_phdr(describeFirstObject, &image);
  image.path = executablePath();
  const size_t slash = image.path.rfind('/');
  image.name = slash == std::string::npos ? image.path : image.path.substr(slash + 1);
  return image;
}

std::optional<std::vector<uint8_t>> findBuildIdNote(std::span<const uint8_t> notes) {
  size_t offset = 0;
  while (notes.size() - offset >= sizeof(ElfW(Nhdr))) {
    ElfW(Nhdr) note;
    std::memcpy(&note, notes.data() + offset, sizeof note);
    offset += sizeof note;
    const size_t nameSize = alignedToFour(note.n_namesz);
    const size_t descSize = alignedToFour(note.n_descsz);
    // Subtracting from the size avoids sums that could overflow, and the second test relies on the
    // first. The offset therefore never passes the end.
    if (nameSize > notes.size() - offset || descSize > notes.size() - offset - nameSize) return std::nullopt;
    const bool isGnu = note.n_namesz == 4 && std::memcmp(notes.data() + offset, "GNU", 4) == 0;
    if (isGnu && note.n_type == kGnuBuildIdType) {
      const uint8_t* desc = notes.data() + offset + nameSize;
      return std::vector<uint8_t>(desc, desc + note.n_descsz);
    }
    offset += nameSize + descSize;
  }
  return std::nullopt;
}

std::string formatBuildId(std::span<const uint8_t> id) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  static constexpr size_t kGroupEnds[] = {4, 6, 8, 10};  // byte positions of the first four hyphens
  std::string text;
  for (size_t i = 0; i < id.size(); ++i) {
    // Ids of 16 bytes or more are grouped as 8-4-4-4-12 digits, with further bytes after one more
    // hyphen: 20 bytes give 40 digits and 5 hyphens, while 8 bytes give 16 plain digits.
    if (id.size() >= 16 && i > 0) {
      for (size_t end : kGroupEnds) {
        if (i == end) text += '-';
      }
      if (i == 16) text += '-';
    }
    text += kDigits[id[i] >> 4];
    text += kDigits[id[i] & 0xF];
  }
  return text;
}

std::string cpuArchName(uint16_t elfMachine) {
  switch (elfMachine) {
    case EM_386: return "i386";
    case EM_X86_64: return "x86_64";
    case EM_ARM: return "arm-unknown";
    case EM_AARCH64: return "arm64";
    case EM_PPC: return "powerpc";
    default: return "???";
  }
}

}  // namespace plat
