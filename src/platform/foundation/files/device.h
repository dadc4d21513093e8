#pragma once
// The device folder: every piece of state the platform keeps (application
// sandboxes, keychain, pasteboards, device settings) lives below this one folder.

#include <filesystem>
#include <string>
#include <vector>

namespace plat {

class Device {
 public:
  // The folder set with setFolder; else HB_DEVICE_DIR; else
  // $XDG_DATA_HOME/hybridhost/device, or ~/.local/share/hybridhost/device.
  // Always absolute. Not created here: whoever writes below it creates it.
  static std::filesystem::path folder();
  // Overrides the folder for the host or a test; an empty path returns to the
  // environment's choice.
  static void setFolder(std::filesystem::path folder);
  // The override in force (empty when none), so that it can be restored.
  static std::filesystem::path folderOverride();

  // The languages the user prefers, most preferred first, as language tags
  // ("de-DE", "en"): the device setting when one is set, else the process
  // locale (LC_ALL, LC_MESSAGES, LANG); empty when none is known.
  static std::vector<std::string> preferredLanguages();
  // Sets the device setting; an empty list returns to the process locale.
  static void setPreferredLanguages(std::vector<std::string> languages);
  // The device setting alone (empty when none), so that it can be restored.
  static std::vector<std::string> preferredLanguagesSetting();

  // The current locale's identifier ("en_GB"): the device setting when one is
  // set, else the process locale (LC_ALL, LC_MESSAGES, LANG) without its
  // encoding; empty when none is known ("C" and "POSIX" name none).
  static std::string currentLocaleIdentifier();
  // Sets the device setting; an empty text returns to the process locale.
  static void setCurrentLocaleIdentifier(std::string identifier);
  // The device setting alone (empty when none), so that it can be restored.
  static std::string currentLocaleIdentifierSetting();
  // The country of the current locale ("GB" for "en_GB", "TW" for
  // "zh_Hant_TW"); empty when it names none.
  static std::string currentLocaleCountryCode();
};

}  // namespace plat
