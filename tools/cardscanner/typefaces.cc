/*
 * Parses the typeface list into records and selects them by split. Each line is trimmed, cut at
 * its bars and checked field by field, and a family map carried across lines keeps a family from
 * appearing in both splits. The first bad line ends the reading with an exception, so no partial
 * list is returned.
 */
#include "typefaces.h"

#include <fstream>
#include <map>
#include <stdexcept>

namespace cardsynth {

namespace {

// Carriage returns count as blanks, so lists with Windows line endings read the same.
std::string trimmed(const std::string& text) {
  size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  size_t last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

// Returns one field more than there are bars, keeping empty ones: "a | b |" gives "a", "b" and "".
std::vector<std::string> fields(const std::string& line) {
  std::vector<std::string> result;
  size_t start = 0;
  for (;;) {
    size_t bar = line.find('|', start);
    result.push_back(trimmed(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
    if (bar == std::string::npos) return result;
    start = bar + 1;
  }
}

}  // namespace

// The macro must expand to a string literal, as it is joined to the file name at compile time.
std::string defaultTypefaceList() { return CARDSYNTH_SOURCE_DIR "/typefaces.txt"; }

std::vector<Typeface> readTypefaces(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the typeface list " + path);
  std::vector<Typeface> typefaces;
  std::map<std::string, Split> splitOfFamily;
  std::string line;
  // Skipped lines are counted too, so the number in an error matches the line in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    std::string content = trimmed(line);
    // A '#' marks a comment only at the start of a line; later on it belongs to its field.
    if (content.empty() || content[0] == '#') continue;
    auto fail = [&](const std::string& why) {
      throw std::runtime_error(path + ":" + std::to_string(number) + ": " + why);
    };
    std::vector<std::string> parts = fields(content);
    // fail() throws, so the indexing of parts below relies on this check.
    if (parts.size() != 5) fail("expected \"family | split | zero | face | file\"");
    for (const std::string& part : parts) {
      if (part.empty()) fail("empty field");
    }
    Typeface typeface;
    typeface.family = parts[0];
    if (parts[1] == "training") {
      typeface.split = Split::Training;
    } else if (parts[1] == "held-out") {
      typeface.split = Split::HeldOut;
    } else {
      fail("split \"" + parts[1] + "\" is neither training nor held-out");
    }
    if (parts[2] == "plain") {
      typeface.zero = ZeroStyle::Plain;
    } else if (parts[2] == "slashed") {
      typeface.zero = ZeroStyle::Slashed;
    } else if (parts[2] == "dotted") {
      typeface.zero = ZeroStyle::Dotted;
    } else {
      fail("zero style \"" + parts[2] + "\" is not plain, slashed or dotted");
    }
    typeface.face = parts[3];
    typeface.file = parts[4];
    // emplace leaves an existing entry alone, so a family's first line fixes its split and later
    // faces are compared with that.
    auto [known, added] = splitOfFamily.emplace(typeface.family, typeface.split);
    if (!added && known->second != typeface.split) fail("family \"" + typeface.family + "\" is in both splits");
    typefaces.push_back(std::move(typeface));
  }
  return typefaces;
}

std::vector<Typeface> typefacesOf(const std::vector<Typeface>& typefaces, Split split) {
  std::vector<Typeface> result;
  for (const Typeface& typeface : typefaces) {
    if (typeface.split == split) result.push_back(typeface);
  }
  return result;
}

const char* splitName(Split split) { return split == Split::Training ? "training" : "held-out"; }

// The names match the words readTypefaces accepts.
const char* zeroStyleName(ZeroStyle zero) {
  switch (zero) {
    case ZeroStyle::Plain: return "plain";
    case ZeroStyle::Slashed: return "slashed";
    case ZeroStyle::Dotted: return "dotted";
  }
  // Reached only by a value outside the enumerators.
  return "?";
}

}  // namespace cardsynth
