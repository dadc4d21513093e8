/*
 * Checks the quoted includes of a source tree against layering rules given as text, one "folder:
 * dependencies" line per layer. Parsing stores the lists as written, expands them into direct
 * edges between layers, then takes the transitive closure, which the include check reads. The tree
 * check maps each file and each header it finds to the deepest matching layer and reports pairs
 * outside that closure. Cyclic rules still parse; the cycle search is a separate call that walks
 * the direct edges.
 */
#include "layers/include_layers.h"

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;

namespace layers {

namespace {

// Stripping "\r" as well lets text with CRLF line ends parse the same way.
std::string trim(std::string_view text) {
  const size_t begin = text.find_first_not_of(" \t\r");
  if (begin == std::string_view::npos) return {};
  const size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

std::vector<std::string> words(std::string_view text) {
  std::istringstream stream{std::string(text)};
  std::vector<std::string> result;
  for (std::string word; stream >> word;) result.push_back(word);
  return result;
}

bool isBelowOrSame(std::string_view path, std::string_view folder) {
  if (path.size() < folder.size() || path.substr(0, folder.size()) != folder) return false;
  // The next character must be a slash, so that "net/url" covers "net/url/cache" but not
  // "net/urlloading".
  return path.size() == folder.size() || path[folder.size()] == '/';
}

}  // namespace

// The error pointer must be valid: each refusal writes through it, and success leaves it
// untouched.
std::optional<LayerRules> LayerRules::parse(std::string_view text, std::string* error) {
  LayerRules rules;
  std::istringstream lines{std::string(text)};
  int number = 0;
  for (std::string line; std::getline(lines, line);) {
    ++number;
    const std::string content = trim(line.substr(0, line.find('#')));
    if (content.empty()) continue;
    const size_t colon = content.find(':');
    const std::string folder = colon == std::string::npos ? std::string() : trim(content.substr(0, colon));
    // A line without a colon arrives here with an empty folder and is refused, so a colon is
    // certain below. For "a:" the text after it is empty, which gives a layer with no
    // dependencies.
    if (folder.empty() || folder.find_first_of(" \t") != std::string::npos) {
      *error = "line " + std::to_string(number) + ": expected \"folder: folders it may include\"";
      return std::nullopt;
    }
    // Without this refusal the second line's list would replace the first's.
    if (rules.dependencies_.count(folder) != 0) {
      *error = "line " + std::to_string(number) + ": " + folder + " is named twice";
      return std::nullopt;
    }
    rules.dependencies_[folder] = words(content.substr(colon + 1));
  }
  // Expansion waits until all lines are stored, so a line may name a layer that is defined further
  // down.
  for (const auto& [folder, dependencies] : rules.dependencies_) {
    for (const std::string& dependency : dependencies) {
      std::set<std::string> layers = rules.covered(dependency);
      if (layers.empty()) {
        *error = folder + " may include " + dependency + ", which no line names";
        return std::nullopt;
      }
      rules.direct_[folder].insert(layers.begin(), layers.end());
    }
  }
  rules.computeReach();
  return rules;
}

// A name with its own line stands for that layer alone, even if other layers lie below it.
// Otherwise it stands for the layers below: with lines for "net/http" and "net/url" but none for
// "net", "net" gives both. An empty result means the name is unknown.
std::set<std::string> LayerRules::covered(const std::string& name) const {
  if (dependencies_.count(name) != 0) return {name};
  std::set<std::string> result;
  for (const auto& [folder, unused] : dependencies_) {
    if (isBelowOrSame(folder, name)) result.insert(folder);
  }
  return result;
}

void LayerRules::computeReach() {
  for (const auto& [start, unused] : dependencies_) {
    std::set<std::string>& reached = reach_[start];
    std::vector<std::string> pending(direct_[start].begin(), direct_[start].end());
    while (!pending.empty()) {
      const std::string layer = pending.back();
      pending.pop_back();
      // A layer already reached is not expanded again, which ends the walk even when the rules
      // form a cycle.
      if (!reached.insert(layer).second) continue;
      for (const std::string& next : direct_[layer]) pending.push_back(next);
    }
  }
}

std::optional<std::string> LayerRules::layerOf(std::string_view folder) const {
  std::optional<std::string> deepest;
  for (const auto& [layer, unused] : dependencies_) {
    // The longest match wins: with layers "net" and "net/url", the folder "net/url/cache" belongs
    // to "net/url".
    if (isBelowOrSame(folder, layer) && (!deepest || layer.size() > deepest->size())) deepest = layer;
  }
  return deepest;
}

// Permission is transitive: given "a: b" and "b: c", a may include c without naming it.
bool LayerRules::mayInclude(const std::string& from, const std::string& to) const {
  if (from == to) return true;
  const auto found = reach_.find(from);
  return found != reach_.end() && found->second.count(to) != 0;
}

std::vector<std::string> LayerRules::findCycle() const {
  // Depth-first search; a layer met again while still on the path closes a cycle.
  std::map<std::string, int> state;  // 0 unseen, 1 on the path, 2 done
  std::vector<std::string> path;
  std::vector<std::string> cycle;
  std::function<bool(const std::string&)> visit = [&](const std::string& layer) {
    state[layer] = 1;
    path.push_back(layer);
    const auto edges = direct_.find(layer);
    if (edges != direct_.end()) {
      for (const std::string& next : edges->second) {
        if (state[next] == 1) {
          // For edges a to b, b to c and c to b, the path is a, b, c and the result b, c, b: the
          // lead-in is cut off and the closing layer repeated.
          cycle.assign(std::find(path.begin(), path.end(), next), path.end());
          cycle.push_back(next);
          return true;
        }
        if (state[next] == 0 && visit(next)) return true;
      }
    }
    path.pop_back();
    state[layer] = 2;
    return false;
  };
  for (const auto& [layer, unused] : dependencies_) {
    if (state[layer] == 0 && visit(layer)) return cycle;
  }
  return {};
}

std::vector<Violation> checkTree(const LayerRules& rules, const fs::path& root, const fs::path& includeRoot,
                                 const std::vector<std::string>& folders) {
  // The backslash before the last quote keeps a parenthesis and quote from meeting there, which
  // would end the raw string early; the regex still matches a plain quote.
  static const std::regex kInclude(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<Violation> violations;

  // The layer of a folder given by its path below the include root or the tree's root.
  auto layerFolder = [&](const fs::path& directory) {
    const fs::path belowSources = directory.lexically_relative(includeRoot);
    // With the include root at "src" under the tree's root, "src/net" becomes "net", while
    // "tests/net" would start with ".." and so is named from the tree's root.
    if (!belowSources.empty() && *belowSources.begin() != "..") return belowSources.generic_string();
    return directory.lexically_relative(root).generic_string();
  };

  for (const std::string& folder : folders) {
    if (!fs::is_directory(root / folder)) continue;
    std::vector<fs::path> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string extension = entry.path().extension().string();
      if (entry.is_regular_file() && (extension == ".h" || extension == ".cc" || extension == ".c" ||
                                      extension == ".hpp" || extension == ".cpp" || extension == ".inc")) {
        files.push_back(entry.path());
      }
    }
    // Directory iteration has no specified order; sorting keeps the report the same between runs.
    std::sort(files.begin(), files.end());

    for (const fs::path& file : files) {
      const std::string relativeFile = file.lexically_relative(root).generic_string();
      const std::string fileFolder = layerFolder(file.parent_path());
      const std::optional<std::string> fromLayer = rules.layerOf(fileFolder);
      if (!fromLayer) {
        violations.push_back({relativeFile, 0, "folder " + fileFolder + " has no line in the layer rules"});
        continue;
      }
      std::ifstream input(file);
      int number = 0;
      for (std::string line; std::getline(input, line);) {
        ++number;
        std::smatch match;
        if (line.find("include") == std::string::npos || !std::regex_search(line, match, kInclude)) continue;
        const fs::path named = match[1].str();
        // Layers are matched on path text, so ".." must be folded first: "net/../ui" would
        // otherwise count as below "net".
        fs::path target = (includeRoot / named).lexically_normal();
        if (!fs::exists(target)) target = (file.parent_path() / named).lexically_normal();
        // A name found neither below the include root nor relative to the file's own folder is
        // passed over without a violation.
        if (!fs::exists(target)) continue;
        const std::string targetFolder = layerFolder(target.parent_path());
        const std::optional<std::string> toLayer = rules.layerOf(targetFolder);
        if (!toLayer) {
          violations.push_back({relativeFile, number, "includes " + named.generic_string() + " from folder " +
                                                          targetFolder + ", which has no line in the layer rules"});
        } else if (!rules.mayInclude(*fromLayer, *toLayer)) {
          violations.push_back({relativeFile, number,
                                "includes " + named.generic_string() + ": " + *fromLayer + " may not use " + *toLayer});
        }
      }
    }
  }
  return violations;
}

}  // namespace layers
