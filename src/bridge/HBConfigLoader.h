#pragma once
// Reads the bundle's config.xml into what the main view controller takes over: the
// plugin map, start-up plugins, settings, whitelist, web folder and start page.

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bridge/HBWhitelist.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/value/value.h"

// config.xml ships inside the application bundle, so a missing or malformed file is a
// programming error, raised as the platform's assertion failure.
class HBConfigAssertionFailure : public std::logic_error {
 public:
  static constexpr const char* kName = "NSInternalInconsistencyException";
  using std::logic_error::logic_error;
  const char* name() const { return kName; }
};

struct HBConfiguration {
  // Lower-cased service name → plugin class name.
  plat::Value pluginsMap = plat::Value::dictionary();
  std::vector<std::string> startupPluginNames;
  // Lower-cased preference name → value text.
  plat::Value settings = plat::Value::dictionary();
  std::vector<std::string> whitelistHosts;
  // Built from `whitelistHosts`; null only when the file could not be read.
  std::shared_ptr<HBWhitelist> whitelist;
  std::string wwwFolderName;
  std::string startPage;
};

class HBConfigLoader {
 public:
  static constexpr const char* kMissingFileDescription =
      "ERROR: config.xml does not exist. Please run hybrid-ios/bin/hybrid_plist_to_config_xml path/to/project.";

  // Throws HBConfigAssertionFailure when the bundle has no config.xml or the file is
  // malformed. A file that cannot be read logs "Failed to initialize XML parser." and
  // gives an empty configuration.
  static HBConfiguration loadFromBundle(const plat::Bundle& bundle);
  // The same, for a config.xml already located.
  static HBConfiguration loadFromFile(const std::filesystem::path& path);
};
