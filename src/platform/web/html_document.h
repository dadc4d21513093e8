#pragma once
// A page's HTML read with gumbo into what the page model builds its document
// from: a flat list of nodes (each after its parent) and the scripts to run.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plat::web {

// A script of the document, in document order.
struct HtmlScript {
  std::optional<std::string> src;  // the src attribute as written, for an external script
  std::string text;                // the inline text (ignored when src is set)
  unsigned line = 1;               // the line the inline text starts on
};

class HtmlDocument {
 public:
  // Reads HTML as a browser does (errors are repaired, never refused). The
  // text is taken as UTF-8; invalid bytes become U+FFFD.
  static HtmlDocument parse(std::string_view html);

  // JSON array of nodes in document order, each after its parent:
  // [parentIndex, "e", tagName, [name, value, ...]] for an element and
  // [parentIndex, "t", text] for text; parentIndex -1 is the document.
  // Comments are left out.
  const std::string& nodesJson() const { return nodesJson_; }
  // The JavaScript scripts (no type, or a JavaScript type); others, such as
  // templates, are not run.
  const std::vector<HtmlScript>& scripts() const { return scripts_; }

 private:
  std::string nodesJson_;
  std::vector<HtmlScript> scripts_;
};

}  // namespace plat::web
