/*
 * Parses HTML text into two results: a flat JSON list of nodes, each naming its parent by index,
 * and the JavaScript scripts found on the way. One walk over the Gumbo tree fills both, in
 * document order. The helpers read tag names, attributes and script text out of Gumbo's
 * structures. Those belong to the parser's output, so everything kept is copied before parse
 * returns.
 */
#include "platform/web/html_document.h"

#include <gumbo.h>

#include <memory>
#include <utility>

#include "platform/foundation/json/json.h"
#include "platform/foundation/text/text.h"
#include "platform/foundation/value/value.h"
#include "platform/web/script_context.h"

namespace plat::web {

namespace {

// Frees with the default options although parsing uses a changed copy; only max_errors differs, so
// the allocator functions match.
struct GumboOutputDeleter {
  void operator()(GumboOutput* output) const { gumbo_destroy_output(&kGumboDefaultOptions, output); }
};

std::string tagNameOf(const GumboElement& element) {
  if (element.tag != GUMBO_TAG_UNKNOWN) return gumbo_normalized_tagname(element.tag);
  GumboStringPiece piece = element.original_tag;
  if (!piece.data || piece.length == 0) return "unknown";
  // Narrows the piece from the whole tag to its name: "<My-Tag a=1>" becomes "My-Tag", then
  // lowercase.
  gumbo_tag_from_original_text(&piece);
  return text::toLower(std::string_view(piece.data, piece.length));
}

const char* attributeOf(const GumboElement& element, const char* name) {
  const GumboAttribute* attribute = gumbo_get_attribute(&element.attributes, name);
  return attribute ? attribute->value : nullptr;
}

// A missing or empty type counts as JavaScript, as in HTML. Parameters are cut at the semicolon,
// so "text/javascript; charset=utf-8" matches; other types, "module" among them, do not.
bool isJavaScriptType(const char* type) {
  if (!type) return true;
  std::string essence =
      text::toLower(text::trimWhitespace(std::string_view(type).substr(0, std::string_view(type).find(';'))));
  if (essence.empty()) return true;
  for (const char* known : {"text/javascript", "application/javascript", "application/x-javascript", "text/ecmascript",
                            "application/ecmascript", "text/x-javascript"}) {
    if (essence == known) return true;
  }
  return false;
}

HtmlScript scriptOf(const GumboNode& node) {
  const GumboElement& element = node.v.element;
  HtmlScript script;
  if (const char* src = attributeOf(element, "src")) script.src = std::string(src);
  script.line = element.start_pos.line;
  bool first = true;
  for (unsigned i = 0; i < element.children.length; ++i) {
    const auto* child = static_cast<const GumboNode*>(element.children.data[i]);
    if (child->type != GUMBO_NODE_TEXT && child->type != GUMBO_NODE_WHITESPACE && child->type != GUMBO_NODE_CDATA)
      continue;
    // The line of the first text child replaces the tag's line, so positions refer to the script's
    // own text. A script without text keeps the line of its tag.
    if (first) script.line = child->v.text.start_pos.line;
    first = false;
    script.text += child->v.text.text;
  }
  if (script.line == 0) script.line = 1;
  return script;
}

}  // namespace

HtmlDocument HtmlDocument::parse(std::string_view html) {
  std::string text = toValidUtf8(html);
  GumboOptions options = kGumboDefaultOptions;
  // Recorded errors copy the parser's whole element stack: deep documents
  // would need memory by the square of their depth.
  options.max_errors = 0;
  std::unique_ptr<GumboOutput, GumboOutputDeleter> output(gumbo_parse_with_options(&options, text.data(), text.size()));

  HtmlDocument document;
  Value::Array nodes;
  // Walked with a stack of our own: a page may nest deeper than the C stack.
  std::vector<std::pair<const GumboNode*, int64_t>> pending;
  const GumboVector& top = output->document->v.document.children;
  // Pushed last to first, so that the stack hands them out first to last. The parent -1 marks a
  // top-level node.
  for (unsigned i = top.length; i-- > 0;) pending.emplace_back(static_cast<const GumboNode*>(top.data[i]), -1);

  while (!pending.empty()) {
    auto [node, parent] = pending.back();
    pending.pop_back();
    switch (node->type) {
      case GUMBO_NODE_TEXT:
      case GUMBO_NODE_WHITESPACE:
      case GUMBO_NODE_CDATA:
        // A text entry is [parent, "t", text]. For <p id="a">x</p> in the body, with html, head
        // and body at 0 to 2, the entries are [2,"e","p",["id","a"]] and [3,"t","x"].
        nodes.push_back(Value::array({Value(parent), Value("t"), Value(node->v.text.text)}));
        break;
      case GUMBO_NODE_ELEMENT:
      case GUMBO_NODE_TEMPLATE: {
        const GumboElement& element = node->v.element;
        // Names and values alternate in one flat array, so its length is even.
        Value::Array attributes;
        for (unsigned i = 0; i < element.attributes.length; ++i) {
          const auto* attribute = static_cast<const GumboAttribute*>(element.attributes.data[i]);
          attributes.emplace_back(attribute->name);
          attributes.emplace_back(attribute->value);
        }
        // Taken before the push, so it is this element's own position. A parent therefore comes
        // before its children in the list, and a reader can build the tree in one pass.
        auto index = static_cast<int64_t>(nodes.size());
        nodes.push_back(
            Value::array({Value(parent), Value("e"), Value(tagNameOf(element)), Value(std::move(attributes))}));
        // The script element stays in the node list as well; only HTML ones, not those of SVG, are
        // collected here.
        if (element.tag == GUMBO_TAG_SCRIPT && element.tag_namespace == GUMBO_NAMESPACE_HTML &&
            isJavaScriptType(attributeOf(element, "type"))) {
          document.scripts_.push_back(scriptOf(*node));
        }
        // Reversed for the same reason as the top level; document order of both nodes and scripts
        // rests on it.
        for (unsigned i = element.children.length; i-- > 0;) {
          pending.emplace_back(static_cast<const GumboNode*>(element.children.data[i]), index);
        }
        break;
      }
      // Skipped nodes take no index, so the numbering has no gaps.
      default:  // comments and the document itself
        break;
    }
  }
  document.nodesJson_ = json::write(Value(std::move(nodes))).value_or("[]");
  return document;
}

}  // namespace plat::web
