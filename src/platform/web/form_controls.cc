/*
 * Turns form controls into layout elements whose child nodes hold the text to draw.
 * createFormControl chooses by tag; for an input it takes the text from inputDisplayText and falls
 * back to the placeholder when that is empty. A null result leaves the element to the caller.
 * Nothing is kept between calls, so the result depends on the tag and attributes alone.
 */
#include "platform/web/form_controls.h"

#include <litehtml/el_text.h>

#include "platform/foundation/text/text.h"

namespace plat::web {

namespace {

// An absent attribute and an empty one both come back as an empty string; use has() where the
// difference matters.
std::string attribute(const litehtml::string_map& attributes, const char* name) {
  auto found = attributes.find(name);
  return found == attributes.end() ? std::string() : found->second;
}

bool has(const litehtml::string_map& attributes, const char* name) { return attributes.count(name) > 0; }

// Trimmed and lowercased, so " CheckBox " compares equal to "checkbox". A missing type gives an
// empty string, which the callers treat as a plain text field.
std::string inputType(const litehtml::string_map& attributes) {
  return text::toLower(text::trimWhitespace(attribute(attributes, "type")));
}

void appendText(litehtml::element& parent, const std::string& text,
                const std::shared_ptr<litehtml::document>& document) {
  if (!text.empty()) parent.appendChild(std::make_shared<litehtml::el_text>(text.c_str(), document));
}

void appendPlaceholder(litehtml::element& parent, const std::string& placeholder,
                       const std::shared_ptr<litehtml::document>& document) {
  if (placeholder.empty()) return;
  auto span = std::make_shared<litehtml::html_tag>(document);
  span->set_tagName("span");
  span->set_attr("class", kPlaceholderClass);
  appendText(*span, placeholder, document);
  parent.appendChild(span);
}

}  // namespace

std::string inputDisplayText(const litehtml::string_map& attributes) {
  const std::string type = inputType(attributes);
  const std::string value = attribute(attributes, "value");
  if (type == "checkbox") return has(attributes, "checked") ? "\u2713" : "";
  if (type == "radio") return has(attributes, "checked") ? "\u25CF" : "";
  // Presence decides, not content: without a value attribute the label is "Submit", while value=""
  // leaves it empty.
  if (type == "submit") return has(attributes, "value") ? value : "Submit";
  if (type == "reset") return has(attributes, "value") ? value : "Reset";
  if (type == "button") return value;
  if (type == "password") {
    std::string dots;
    // Counts units of text::utf16Length rather than the bytes of the string, so a character of
    // several bytes does not add a dot for each byte.
    for (size_t i = 0, n = text::utf16Length(value); i < n; ++i) dots += "\u2022";
    return dots;
  }
  return value;
}

std::shared_ptr<litehtml::element> createFormControl(std::string_view tag, const litehtml::string_map& attributes,
                                                     const std::shared_ptr<litehtml::document>& document) {
  const bool focused = has(attributes, kFocusAttribute);
  std::shared_ptr<litehtml::html_tag> element;
  if (tag == "input") {
    const std::string type = inputType(attributes);
    // Returned before an element is made, so these types get no text or placeholder here.
    if (type == "hidden" || type == "file" || type == "image" || type == "color" || type == "range") return nullptr;
    element = std::make_shared<litehtml::html_tag>(document);
    const std::string shown = inputDisplayText(attributes);
    if (shown.empty()) {
      appendPlaceholder(*element, attribute(attributes, "placeholder"), document);
    } else {
      appendText(*element, shown, document);
    }
  } else if (tag == "textarea") {
    element = std::make_shared<litehtml::html_tag>(document);
    // Only the placeholder is added here, and only under the page model's mark; the area's own
    // text is not appended.
    if (has(attributes, kEmptyAttribute)) appendPlaceholder(*element, attribute(attributes, "placeholder"), document);
  } else if (tag == "select") {
    element = std::make_shared<litehtml::html_tag>(document);
    appendText(*element, attribute(attributes, kSelectLabelAttribute) + " \u25BE", document);
  } else if (focused && (tag == "button" || tag == "a")) {
    // Built only to carry the focus state set below; an unfocused button or link falls through to
    // null.
    element = std::make_shared<litehtml::html_tag>(document);
  } else {
    return nullptr;
  }
  if (focused) element->set_pseudo_class("focus", true);
  return element;
}

}  // namespace plat::web
