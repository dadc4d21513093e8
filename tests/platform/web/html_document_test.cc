// Reading a page's HTML into the page model's node list and its scripts.

#include "platform/web/html_document.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/json/json.h"

namespace plat::web {
namespace {

using ::testing::ElementsAre;

// Unreadable JSON fails the test without stopping it, and the empty array lets the caller's loop
// run on harmlessly.
Value::Array nodesOf(const HtmlDocument& document) {
  std::optional<Value> nodes = json::read(document.nodesJson());
  EXPECT_TRUE(nodes.has_value());
  return nodes ? nodes->asArray() : Value::Array{};
}

TEST(HtmlDocumentTest, NodesComeInDocumentOrderAfterTheirParents) {
  HtmlDocument document = HtmlDocument::parse("<p id=x class='c'>Hi <b>there</b><!-- gone --></p>");
  std::vector<std::string> described;
  for (const Value& node : nodesOf(document)) {
    // A node is an array of its parent's index, "e" for an element or "t" for text, the tag or
    // text itself, and possibly a flat list of attribute names and values.
    const Value::Array& fields = node.asArray();
    std::string text = std::to_string(fields[0].asInt()) + " " + fields[1].asString() + " " + fields[2].asString();
    if (fields.size() > 3) {
      for (const Value& attribute : fields[3].asArray()) text += " " + attribute.asString();
    }
    described.push_back(text);
  }
  // Parents are given by position in this list, with -1 for the root. The paragraph is node 3 and
  // the bold element node 5, so "there" names 5 as its parent. The comment gets no entry and uses
  // up no index.
  EXPECT_THAT(described,
              ElementsAre("-1 e html", "0 e head", "0 e body", "2 e p id x class c", "3 t Hi ", "3 e b", "5 t there"));
}

TEST(HtmlDocumentTest, EmptyTextStillHasTheDocumentSkeleton) {
  std::vector<std::string> tags;
  for (const Value& node : nodesOf(HtmlDocument::parse(""))) tags.push_back(node.asArray()[2].asString());
  EXPECT_THAT(tags, ElementsAre("html", "head", "body"));
}

TEST(HtmlDocumentTest, ScriptsAreFoundInOrderWithTheirLines) {
  HtmlDocument document = HtmlDocument::parse(
      "<html><head>\n"
      "<script>first()</script>\n"
      "<script src='lib.js'></script>\n"
      "<script type='text/template'>not run</script>\n"
      "<script type='text/javascript; charset=utf-8'>\n"
      "second()</script>\n"
      "<script type='module'>not run either</script>\n"
      "</head><body><script LANGUAGE='JavaScript' type=' Application/JavaScript '>third()</script></body></html>");
  const std::vector<HtmlScript>& scripts = document.scripts();
  // Six script elements are written, but the template and the module are left out. The count is
  // asserted first because the checks below index the list.
  ASSERT_EQ(scripts.size(), 4u);
  EXPECT_EQ(scripts[0].text, "first()");
  EXPECT_EQ(scripts[0].line, 2u);
  EXPECT_FALSE(scripts[0].src.has_value());
  EXPECT_EQ(scripts[1].src, "lib.js");
  EXPECT_EQ(scripts[2].text, "\nsecond()");
  EXPECT_EQ(scripts[2].line, 5u);
  // The type is matched without regard to case or surrounding spaces, and parameters after a
  // semicolon do not matter.
  EXPECT_EQ(scripts[3].text, "third()");
}

TEST(HtmlDocumentTest, BrokenInputIsRepairedNotRefused) {
  const std::string inputs[] = {
      "<div><p>unclosed",     "</b></i>stray closers", "<script>unterminated", "\xff\xfe invalid bytes \xc3",
      std::string(1000, '<'),
  };
  for (const std::string& input : inputs) {
    HtmlDocument document = HtmlDocument::parse(input);
    // However broken the input, the html, head and body elements are there, which makes three
    // nodes the minimum.
    EXPECT_GE(nodesOf(document).size(), 3u) << input;
  }
  // The length is passed explicitly, since a string built from the pointer alone would end at the
  // zero byte.
  HtmlDocument withNul = HtmlDocument::parse(std::string("<p>a\0b</p>", 10));
  EXPECT_TRUE(json::read(withNul.nodesJson()).has_value());
}

TEST(HtmlDocumentTest, DeepNestingDoesNotExhaustTheStack) {
  std::string html;
  for (int i = 0; i < 5000; ++i) html += "<div>";
  html += "deep";
  HtmlDocument document = HtmlDocument::parse(html);
  Value::Array nodes = nodesOf(document);
  // Three skeleton elements, 5000 divs and one text node. Document order puts the innermost text
  // last.
  ASSERT_EQ(nodes.size(), 3u + 5000u + 1u);
  EXPECT_EQ(nodes.back().asArray()[2].asString(), "deep");
}

}  // namespace
}  // namespace plat::web
