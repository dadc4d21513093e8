/*
 * Gathers settings from config.xml while the XML parser walks it and calls back for each element.
 * The one piece of state between callbacks is the current feature name: a "feature" start sets it,
 * the "param" elements that follow are filed under it, and the "feature" end clears it. The
 * results are complete only once the parse has ended without an error description.
 */
#include "bridge/HBConfigParser.h"

#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"

namespace {

using Attributes = std::map<std::string, std::string>;

// Null means the attribute is missing, while an empty attribute gives a pointer to an empty
// string. The pointer leads into the map, so it must not outlive the callback.
const std::string* attribute(const Attributes& attributes, const char* name) {
  auto found = attributes.find(name);
  return found == attributes.end() ? nullptr : &found->second;
}

}  // namespace

HBConfigParser::HBConfigParser() : whitelistHosts_{"file:///*", "content:///*", "data:///*"} {}

// Elements count wherever they stand in the tree; an element missing the attribute it
// exists for is skipped rather than recorded half-formed.
void HBConfigParser::didStartElement(plat::XmlParser& /*parser*/, const std::string& elementName,
                                     const Attributes& attributes) {
  if (elementName == "preference") {
    readPreference(attributes);
  } else if (elementName == "feature") {
    const std::string* name = attribute(attributes, "name");
    // A feature without a name clears any earlier one, so its params are not credited to the wrong
    // feature.
    currentFeatureName_ = name ? std::optional(plat::text::toLower(*name)) : std::nullopt;
  } else if (elementName == "param") {
    if (currentFeatureName_) readParam(attributes);
  } else if (elementName == "access") {
    if (const std::string* origin = attribute(attributes, "origin")) whitelistHosts_.push_back(*origin);
  } else if (elementName == "content") {
    if (const std::string* src = attribute(attributes, "src")) startPage_ = *src;
  }
}

void HBConfigParser::didEndElement(plat::XmlParser& /*parser*/, const std::string& elementName) {
  if (elementName == "feature") currentFeatureName_.reset();
}

void HBConfigParser::parseErrorOccurred(plat::XmlParser& parser, const plat::Error& /*error*/) {
  // Keeps the first error, whose position is nearest to the cause.
  if (parseErrorDescription_) return;
  parseErrorDescription_ =
      plat::format(kParseErrorFormat, parser.lineNumber(), parser.columnNumber());
}

void HBConfigParser::readPreference(const Attributes& attributes) {
  const std::string* name = attribute(attributes, "name");
  const std::string* value = attribute(attributes, "value");
  if (!name || !value) return;
  // Names that differ only in case share one key.
  settings_.set(plat::text::toLower(*name), *value);
}

void HBConfigParser::readParam(const Attributes& attributes) {
  const std::string* name = attribute(attributes, "name");
  const std::string* value = attribute(attributes, "value");
  std::string lowerName = name ? plat::text::toLower(*name) : std::string();

  // The dereference relies on didStartElement calling this only while a feature name is set.
  if (lowerName == "ios-package" && value) pluginsDict_.set(*currentFeatureName_, *value);

  // The param form compares its value exactly; the attribute form ignores case.
  bool markedByParam = lowerName == "onload" && value && *value == "true";
  // This attribute counts on a param of any name: under feature "Bar", a param named "ios-package"
  // with value "Foo" and onload "TRUE" maps "bar" to "Foo" and also lists "bar" for start-up.
  const std::string* onloadAttribute = attribute(attributes, "onload");
  bool markedByAttribute = onloadAttribute && plat::text::equalsIgnoringCase(*onloadAttribute, "true");
  if (markedByParam || markedByAttribute) startupPluginNames_.push_back(*currentFeatureName_);
}
