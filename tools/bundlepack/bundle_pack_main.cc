// cardeye_bundle_pack FOLDER [--archive FILE] [--embed FILE]
// Packs every file below FOLDER into one archive: a binary property list
// whose root is an array of [relative path, bytes] pairs, files in path order
// with the string tables ("strings/…") last. --archive writes the archive,
// --embed writes it as a C byte list (one line per 32 bytes).

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/plist/plist.h"

namespace fs = std::filesystem;

namespace {

int usage() {
  std::fprintf(stderr, "usage: cardeye_bundle_pack FOLDER [--archive FILE] [--embed FILE]\n");
  return 2;
}

// Searching backwards from position 0 can match only at the start: "strings/en" passes,
// "art/strings/en" does not.
bool isStringsTable(const std::string& path) { return path.rfind("strings/", 0) == 0; }

std::string byteList(const plat::Data& bytes) {
  static const char kHex[] = "0123456789abcdef";
  std::string text;
  // Each byte takes five characters, as in "0xa7,", plus the line ends: 64 bytes need 320 + 2 + 1
  // = 323, the last one for the closing newline.
  text.reserve(bytes.size() * 5 + bytes.size() / 32 + 1);
  for (size_t i = 0; i < bytes.size(); ++i) {
    text += "0x";
    text += kHex[bytes[i] >> 4];
    text += kHex[bytes[i] & 15];
    text += ',';
    if (i % 32 == 31) text += '\n';
  }
  text += '\n';
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const fs::path folder = argv[1];
  fs::path archivePath;
  fs::path embedPath;
  // Options come in pairs of name and file, so a name without a file ends in the usage text. When
  // an option is repeated the last file counts; with no options the folder is still read and
  // packed, but nothing is written.
  for (int i = 2; i < argc; i += 2) {
    if (i + 1 >= argc) return usage();
    const std::string option = argv[i];
    if (option == "--archive") {
      archivePath = argv[i + 1];
    } else if (option == "--embed") {
      embedPath = argv[i + 1];
    } else {
      return usage();
    }
  }

  std::error_code error;
  std::vector<std::string> paths;
  // Stepping with increment(error) rather than ++ reports a folder that cannot be read through
  // error, which ends the loop and is checked after it.
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    // The generic form separates folders with "/", which the hidden-name test below and
    // isStringsTable depend on.
    const std::string relative = fs::relative(it->path(), folder).generic_string();
    // Skips hidden files and whatever lies in hidden folders: ".cache/a" fails the first-character
    // test, "art/.b" the search for "/.".
    if (relative.empty() || relative.front() == '.' || relative.find("/.") != std::string::npos) continue;
    paths.push_back(relative);
  }
  if (error) {
    std::fprintf(stderr, "cardeye_bundle_pack: cannot read %s: %s\n", folder.c_str(), error.message().c_str());
    return 1;
  }
  // Directory iteration has no fixed order, so sorting keeps the archive's order the same from run
  // to run. For example "strings/en", "z.png", "b.png" become "b.png", "z.png", "strings/en".
  std::sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
    if (isStringsTable(a) != isStringsTable(b)) return !isStringsTable(a);
    return a < b;
  });

  plat::Value::Array entries;
  for (const std::string& path : paths) {
    plat::Error readError;
    // One unreadable file ends the run here, before either output is written.
    std::optional<plat::Data> bytes = plat::files::contentsOfFile(folder / path, &readError);
    if (!bytes) {
      std::fprintf(stderr, "cardeye_bundle_pack: %s\n", readError.description().c_str());
      return 1;
    }
    entries.push_back(plat::Value::Array{plat::Value(path), plat::Value(std::move(*bytes))});
  }
  plat::Error writeError;
  std::optional<plat::Data> archive = plat::plist::write(plat::Value(std::move(entries)), plat::plist::Format::Binary,
                                                         &writeError);
  if (!archive) {
    std::fprintf(stderr, "cardeye_bundle_pack: %s\n", writeError.description().c_str());
    return 1;
  }
  // The archive is written first, so it stays in place if writing the byte list then fails.
  if (!archivePath.empty() && !plat::files::writeAtomically(archivePath, *archive, &writeError)) {
    std::fprintf(stderr, "cardeye_bundle_pack: %s\n", writeError.description().c_str());
    return 1;
  }
  if (!embedPath.empty()) {
    const std::string text = byteList(*archive);
    if (!plat::files::writeAtomically(embedPath, plat::Data(text.begin(), text.end()), &writeError)) {
      std::fprintf(stderr, "cardeye_bundle_pack: %s\n", writeError.description().c_str());
      return 1;
    }
  }
  return 0;
}
