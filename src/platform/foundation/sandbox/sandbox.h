#pragma once
// The application's sandbox: its own folder under the device folder, holding
// Documents, Library (with Caches and Preferences) and tmp.

#include <filesystem>
#include <string>

namespace plat {

class Sandbox {
 public:
  // The current application's sandbox: <device>/Applications/<identifier>/.
  static Sandbox current();
  // The current application's identifier: the main bundle's CFBundleIdentifier;
  // else the bundle folder's name without its extension. A name that could
  // not be one folder name ("", ".", "..", or one with "/") gives "application".
  static std::string applicationIdentifier();

  Sandbox(std::filesystem::path root, std::string identifier);

  const std::filesystem::path& root() const { return root_; }
  const std::string& identifier() const { return identifier_; }

  // Each folder is created, with its parents, when asked for. A failure is
  // logged and the path still returned: the write that follows reports it.
  std::filesystem::path documentsDirectory() const;
  std::filesystem::path libraryDirectory() const;
  std::filesystem::path cachesDirectory() const;         // Library/Caches
  std::filesystem::path preferencesDirectory() const;    // Library/Preferences
  std::filesystem::path temporaryDirectory() const;      // tmp

 private:
  std::filesystem::path folder(const std::filesystem::path& relative) const;

  std::filesystem::path root_;
  std::string identifier_;
};

}  // namespace plat
