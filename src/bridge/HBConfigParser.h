#pragma once
// Collects what config.xml configures, as the XML parser's delegate: the plugin
// map, the start-up plugins, the whitelist origins, the start page and the preferences.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/value.h"
#include "platform/foundation/xml/xml_parser.h"

class HBConfigParser : public plat::XmlParserDelegate {
 public:
  static constexpr const char* kParseErrorFormat = "config.xml parse error line %ld col %ld";

  HBConfigParser();

  void didStartElement(plat::XmlParser& parser, const std::string& elementName,
                       const std::map<std::string, std::string>& attributes) override;
  void didEndElement(plat::XmlParser& parser, const std::string& elementName) override;
  // Records the error with its line and column; the loader raises it once the parser
  // has returned, so that no exception crosses the XML library.
  void parseErrorOccurred(plat::XmlParser& parser, const plat::Error& error) override;

  // Lower-cased service name → plugin class name.
  const plat::Value& pluginsDict() const { return pluginsDict_; }
  // Lower-cased preference name → value text as written.
  const plat::Value& settings() const { return settings_; }
  // The built-in "file:///*", "content:///*", "data:///*", then each "access" origin.
  const std::vector<std::string>& whitelistHosts() const { return whitelistHosts_; }
  // Lower-cased feature names in file order; a feature marked twice appears twice.
  const std::vector<std::string>& startupPluginNames() const { return startupPluginNames_; }
  // The last "content" src, if any.
  const std::optional<std::string>& startPage() const { return startPage_; }
  // Set when the document was malformed.
  const std::optional<std::string>& parseErrorDescription() const { return parseErrorDescription_; }

 private:
  void readPreference(const std::map<std::string, std::string>& attributes);
  void readParam(const std::map<std::string, std::string>& attributes);

  plat::Value pluginsDict_ = plat::Value::dictionary();
  plat::Value settings_ = plat::Value::dictionary();
  std::vector<std::string> whitelistHosts_;
  std::vector<std::string> startupPluginNames_;
  std::optional<std::string> startPage_;
  std::optional<std::string> currentFeatureName_;
  std::optional<std::string> parseErrorDescription_;
};
