/*
 * Tests the layer rules in three widening steps: rules parsed from short texts, checkTree run over
 * a small tree written to the temporary folder, and checkTree run over the project's own sources
 * with its own layers.txt. The tests on literal rules get them through parseOrFail, which turns a
 * parse error into a test failure. The tree tests write their files first, then call check once
 * and compare the violations by file, line and message. Because the last test reads the real
 * sources, an include that breaks layers.txt fails here as well.
 */
#include "layers/include_layers.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

layers::LayerRules parseOrFail(const std::string& text) {
  std::string error;
  std::optional<layers::LayerRules> rules = layers::LayerRules::parse(text, &error);
  // ADD_FAILURE rather than an ASSERT macro, because ASSERT returns without a value and this
  // function must return rules.
  if (!rules) ADD_FAILURE() << error;
  // The argument of value_or is evaluated even when the parse succeeded, so the empty text must
  // itself be valid rules. After a failure the caller goes on with this empty set.
  return rules.value_or(*layers::LayerRules::parse("", &error));
}

std::string describe(const std::vector<layers::Violation>& violations) {
  std::string text;
  for (const layers::Violation& violation : violations) {
    text += violation.file + ":" + std::to_string(violation.line) + ": " + violation.message + "\n";
  }
  return text;
}

// A small tree with its own rules: lower/ under upper/, upper/ at the top,
// and the app folder beside the sources.
class LayerTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test's name is part of the path, so two tests of this fixture running in separate
    // processes don't delete each other's tree.
    root_ = fs::temp_directory_path() /
            ("layers_test_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Files left by a run that ended before TearDown would otherwise be checked as part of this
    // tree.
    fs::remove_all(root_);
  }
  void TearDown() override { fs::remove_all(root_); }

  void write(const std::string& path, const std::string& text) {
    // An ofstream creates no folders, so the parent has to be there first.
    fs::create_directories((root_ / path).parent_path());
    std::ofstream(root_ / path) << text;
  }

  std::vector<layers::Violation> check(const std::string& rulesText) {
    // Both folders are scanned, but includes resolve from src. So src/base/low/low.cc falls in
    // layer base/low, while app/main.cc, outside src, falls in app.
    return layers::checkTree(parseOrFail(rulesText), root_, root_ / "src", {"src", "app"});
  }

  fs::path root_;
};

// "base" has no line of its own, so upper may use both base/low and base/high. app names only
// upper and reaches the base layers through it.
const char* const kTreeRules =
    "base/low:\n"
    "base/high: base/low\n"
    "upper: base\n"
    "app: upper\n";

}  // namespace

TEST(LayerRules, ReachIsTransitiveAndNeverDownward) {
  layers::LayerRules rules = parseOrFail(
      "# comment\n"
      "a:\n"
      "b: a   # trailing comment\n"
      "c: b\n"
      "top/x: c\n");
  struct Case {
    const char* from;
    const char* to;
    bool allowed;
  };
  // The first row holds allowed edges, up to the three steps from top/x over c and b to a, and a
  // layer including itself. The second row holds edges against the dependencies.
  const Case cases[] = {
      {"b", "a", true},  {"c", "a", true},      {"top/x", "a", true}, {"a", "a", true},
      {"a", "b", false}, {"b", "c", false},     {"a", "c", false},    {"c", "top/x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    EXPECT_EQ(rules.mayInclude(c.from, c.to), c.allowed);
  }
  EXPECT_TRUE(rules.findCycle().empty());
}

TEST(LayerRules, ANameWithoutALineStandsForTheFoldersUnderIt) {
  // "p" has no line, so it is every p/… layer; "q" has one, so only q itself.
  layers::LayerRules rules = parseOrFail(
      "p/one:\n"
      "p/two: p/one\n"
      "q: p\n"
      "q/sub: q\n"
      "r: q\n");
  EXPECT_TRUE(rules.mayInclude("q", "p/one"));
  EXPECT_TRUE(rules.mayInclude("q", "p/two"));
  // If q also stood for the folders under it, r would be allowed to use q/sub.
  EXPECT_FALSE(rules.mayInclude("r", "q/sub"));
  EXPECT_TRUE(rules.mayInclude("q/sub", "p/two"));
}

TEST(LayerRules, TheDeepestFolderWithALineHoldsAFile) {
  layers::LayerRules rules = parseOrFail(
      "plugins:\n"
      "card:\n"
      "card/core:\n");
  EXPECT_EQ(rules.layerOf("plugins/Camera"), "plugins");
  EXPECT_EQ(rules.layerOf("card/core"), "card/core");
  // Both card and card/core hold this path; the deeper one wins.
  EXPECT_EQ(rules.layerOf("card/core/deeper"), "card/core");
  EXPECT_EQ(rules.layerOf("card"), "card");
  EXPECT_EQ(rules.layerOf("card/ui"), "card");
  // A shared prefix of letters is not a parent folder.
  EXPECT_EQ(rules.layerOf("cardreader"), std::nullopt);
  EXPECT_EQ(rules.layerOf("other"), std::nullopt);
}

TEST(LayerRules, MalformedRulesAreRefusedWithTheirLine) {
  struct Case {
    const char* text;
    const char* error;
  };
  // The expected texts are searched for as parts of the message. The last case has no line number
  // in its text, unlike the others.
  const Case cases[] = {
      {"a:\nno colon here\n", "line 2: expected"},
      {"a:\n: b\n", "line 2: expected"},
      {"two words: a\na:\n", "line 1: expected"},
      {"a:\nb: a\na: b\n", "line 3: a is named twice"},
      {"a: missing\n", "a may include missing, which no line names"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string error;
    EXPECT_FALSE(layers::LayerRules::parse(c.text, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

TEST(LayerRules, ACycleIsNamedInOrder) {
  // The line for a names c before c has its line, so parse must accept names that are defined
  // later. The cycle is a, c, b, a; d leads into it without being part of it, and the size of 4
  // below shows it is left out.
  layers::LayerRules rules = parseOrFail(
      "a: c\n"
      "b: a\n"
      "c: b\n"
      "d: a\n");
  const std::vector<std::string> cycle = rules.findCycle();
  ASSERT_EQ(cycle.size(), 4u);
  // Front is compared with back and not with a fixed name, so the cycle may start at whichever of
  // its layers the search meets first.
  EXPECT_EQ(cycle.front(), cycle.back());
  // Each layer of the cycle may use the next.
  for (size_t i = 0; i + 1 < cycle.size(); ++i) EXPECT_TRUE(rules.mayInclude(cycle[i], cycle[i + 1]));
}

TEST_F(LayerTreeTest, AnUpwardIncludeIsNamedByFileLineAndEdge) {
  write("src/base/low/low.h", "#pragma once\n#include <vector>\n");
  write("src/base/high/high.h", "#pragma once\n#include \"base/low/low.h\"\n");
  write("src/base/low/low.cc",
        "#include \"base/low/low.h\"\n"
        "\n"
        "  #  include \"base/high/high.h\"  // upward\n");
  write("src/upper/u.cc", "#include \"base/high/high.h\"\n#include \"base/low/low.h\"\n");
  // "options.h" is not below src and is found beside main.cc, which makes it app including app.
  write("app/main.cc", "#include \"upper/u.h\"\n#include \"base/low/low.h\"\n#include \"options.h\"\n");
  write("src/upper/u.h", "#pragma once\n");
  write("app/options.h", "#pragma once\n");

  const std::vector<layers::Violation> violations = check(kTreeRules);
  ASSERT_EQ(violations.size(), 1u) << describe(violations);
  EXPECT_EQ(violations[0].file, "src/base/low/low.cc");
  EXPECT_EQ(violations[0].line, 3);
  EXPECT_EQ(violations[0].message, "includes base/high/high.h: base/low may not use base/high");
}

TEST_F(LayerTreeTest, SourcesMayNotReachIntoTheAppAndEveryFolderNeedsALine) {
  write("app/host.h", "#pragma once\n");
  // Below src this path finds nothing; from src/upper it leads to app/host.h, so the lookup beside
  // the file is what exposes the edge.
  write("src/upper/u.cc", "#include \"../../app/host.h\"\n");
  write("src/stray/s.cc", "#include \"base/low/low.h\"\n");
  write("src/base/low/low.h", "#pragma once\n");
  // Generated files are not in the tree; their includes are not checked.
  write("src/upper/gen.cc", "#include \"generated_table.inc\"\n");

  const std::vector<layers::Violation> violations = check(kTreeRules);
  ASSERT_EQ(violations.size(), 2u) << describe(violations);
  // The fixed indices need the violations in path order, stray before upper, although upper's file
  // was written first.
  EXPECT_EQ(violations[0].file, "src/stray/s.cc");
  EXPECT_EQ(violations[0].message, "folder stray has no line in the layer rules");
  EXPECT_EQ(violations[1].file, "src/upper/u.cc");
  EXPECT_EQ(violations[1].message, "includes ../../app/host.h: upper may not use app");
}

// The project's own sources against the project's own rules.
TEST(ProjectLayers, RulesHaveNoCycleAndEveryIncludeKeepsThem) {
  const fs::path source = HB_SOURCE_DIR;
  std::ifstream file(source / "layers.txt");
  ASSERT_TRUE(file) << "cannot read layers.txt";
  std::stringstream text;
  text << file.rdbuf();
  std::string error;
  std::optional<layers::LayerRules> rules = layers::LayerRules::parse(text.str(), &error);
  ASSERT_TRUE(rules) << "layers.txt: " << error;

  // Layers on a cycle may all include each other, so the tree check below would let their includes
  // pass. The cycle has to be reported on its own.
  const std::vector<std::string> cycle = rules->findCycle();
  std::string cycleText;
  for (const std::string& layer : cycle) cycleText += (cycleText.empty() ? "" : " -> ") + layer;
  EXPECT_TRUE(cycle.empty()) << "layers.txt has a cycle: " << cycleText;

  const std::vector<layers::Violation> violations = layers::checkTree(*rules, source, source / "src", {"src", "app"});
  EXPECT_TRUE(violations.empty()) << describe(violations);
}
