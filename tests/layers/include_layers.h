#pragma once
// The allowed includes between source folders (layers.txt) and the check of a
// source tree against them: which folder a file belongs to, which folders it
// may include, and every include that breaks a rule, by file and line.

#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace layers {

class LayerRules {
 public:
  // Reads the rules text: "folder: folder folder …" per line, "#" comments.
  // Nullopt, with the line in `error`, for a malformed line, a folder named
  // twice, or a dependency that names no folder of the rules.
  static std::optional<LayerRules> parse(std::string_view text, std::string* error);

  // The deepest folder of the rules that holds `folder` (a path below the
  // source root, "a/b"); nullopt when none does.
  std::optional<std::string> layerOf(std::string_view folder) const;
  // Whether files of layer `from` may include files of layer `to`: the same
  // layer, or one reached through the rules' dependencies.
  bool mayInclude(const std::string& from, const std::string& to) const;
  // One cycle among the layers, as the layers in order (the first repeated at
  // the end); empty when the rules are layered.
  std::vector<std::string> findCycle() const;

 private:
  // The layers a dependency name stands for: the folder when it has a line
  // of its own, else every folder with a line below it.
  std::set<std::string> covered(const std::string& name) const;
  void computeReach();

  std::map<std::string, std::vector<std::string>> dependencies_;  // as written
  std::map<std::string, std::set<std::string>> direct_;           // layer → layers
  std::map<std::string, std::set<std::string>> reach_;            // transitive
};

struct Violation {
  std::string file;  // relative to the tree's root
  int line = 0;
  std::string message;
};

// Checks the quoted includes of every C and C++ file below `root`/`folder`
// for each folder. An include is looked up below `includeRoot` (src), then
// beside the file; one found in neither (a generated file) is not checked.
// Files are placed in layers by their path below `includeRoot`, or, outside
// it, by their path below `root` ("app/…").
std::vector<Violation> checkTree(const LayerRules& rules, const std::filesystem::path& root,
                                 const std::filesystem::path& includeRoot, const std::vector<std::string>& folders);

}  // namespace layers
