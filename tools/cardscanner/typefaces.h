#pragma once
// The typefaces synthetic cards are drawn in, as typefaces.txt beside this
// file declares them: each face with its design family, the split it belongs
// to (training or held out, by family) and the style of its zero.

#include <string>
#include <vector>

namespace cardsynth {

enum class Split { Training, HeldOut };
enum class ZeroStyle { Plain, Slashed, Dotted };

struct Typeface {
  std::string family;
  Split split = Split::Training;
  ZeroStyle zero = ZeroStyle::Plain;
  std::string face;  // the name reports use
  std::string file;
};

// The declared list in the source tree.
std::string defaultTypefaceList();

// Reads a list: "family | split | zero | face | file" a line, '#' comments
// and blank lines skipped. Throws std::runtime_error naming the line for a
// malformed line, an unknown split or zero style, or a family declared in
// both splits (a held-out face must share no design with a training one).
std::vector<Typeface> readTypefaces(const std::string& path);

// The faces of one split, in the list's order.
std::vector<Typeface> typefacesOf(const std::vector<Typeface>& typefaces, Split split);

const char* splitName(Split split);
const char* zeroStyleName(ZeroStyle zero);

}  // namespace cardsynth
