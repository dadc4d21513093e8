/*
 * Turns config.xml into an HBConfiguration by running the XML parser with an HBConfigParser as its
 * delegate and copying out what the delegate gathered. An error noted during the parse is thrown
 * only after parse has returned, and before anything is copied.
 */
#include "bridge/HBConfigLoader.h"

#include "bridge/HBConfigParser.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/xml/xml_parser.h"

HBConfiguration HBConfigLoader::loadFromBundle(const plat::Bundle& bundle) {
  std::optional<std::filesystem::path> path = bundle.pathForResource("config", "xml");
  if (!path) throw HBConfigAssertionFailure(kMissingFileDescription);
  return loadFromFile(*path);
}

HBConfiguration HBConfigLoader::loadFromFile(const std::filesystem::path& path) {
  std::unique_ptr<plat::XmlParser> xml = plat::XmlParser::withContentsOfFile(path);
  if (!xml) {
    plat::log("Failed to initialize XML parser.");
    // This configuration has a null whitelist and an empty start page, so a caller must check for
    // that before using it.
    return HBConfiguration{};
  }

  HBConfigParser delegate;
  bool parsed = xml->parse(delegate);
  if (delegate.parseErrorDescription()) throw HBConfigAssertionFailure(*delegate.parseErrorDescription());
  if (!parsed) {
    // Parsing stopped without reporting an error: still not a usable configuration.
    throw HBConfigAssertionFailure(
        plat::format(HBConfigParser::kParseErrorFormat, xml->lineNumber(), xml->columnNumber()));
  }

  HBConfiguration configuration;
  configuration.pluginsMap = delegate.pluginsDict();
  configuration.startupPluginNames = delegate.startupPluginNames();
  configuration.settings = delegate.settings();
  configuration.whitelistHosts = delegate.whitelistHosts();
  configuration.whitelist = std::make_shared<HBWhitelist>(configuration.whitelistHosts);
  configuration.wwwFolderName = "www";
  // The default applies only when no "content" element gave a src; a src that is present but empty
  // is kept as it is.
  configuration.startPage = delegate.startPage().value_or("index.html");
  return configuration;
}
