/*
 * Works out where the running application keeps its files and creates those folders on demand.
 * current() joins the device folder and the identifier into the root, and the directory accessors
 * go through folder(), which tries to create the path before returning it. No result is
 * remembered, so a folder deleted in the meantime is made again at the next request.
 */
#include "platform/foundation/sandbox/sandbox.h"

#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"

namespace plat {

namespace {

constexpr const char* kFallbackIdentifier = "application";

// The identifier names a folder under the device folder: it must stay one
// folder name, so that nothing is ever written outside the device.
bool isUsableAsFolderName(const std::string& name) {
  // NUL is refused as well, because a system call would take the path to end there.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

Sandbox Sandbox::current() {
  std::string identifier = applicationIdentifier();
  return Sandbox(Device::folder() / "Applications" / identifier, identifier);
}

std::string Sandbox::applicationIdentifier() {
  std::shared_ptr<Bundle> bundle = Bundle::mainBundle();
  const Value& declared = bundle->objectForInfoDictionaryKey("CFBundleIdentifier");
  if (declared.isString() && isUsableAsFolderName(declared.asString())) return declared.asString();
  // stem() drops the last extension only: "Demo.app" gives "Demo" and "Demo.beta.app" gives
  // "Demo.beta". A path ending in a slash has an empty stem and so gets the fallback.
  std::string folderName = bundle->bundlePath().stem().string();
  if (isUsableAsFolderName(folderName)) return folderName;
  return kFallbackIdentifier;
}

Sandbox::Sandbox(std::filesystem::path root, std::string identifier)
    : root_(std::move(root)), identifier_(std::move(identifier)) {}

std::filesystem::path Sandbox::documentsDirectory() const { return folder("Documents"); }
std::filesystem::path Sandbox::libraryDirectory() const { return folder("Library"); }
std::filesystem::path Sandbox::cachesDirectory() const { return folder("Library/Caches"); }
std::filesystem::path Sandbox::preferencesDirectory() const { return folder("Library/Preferences"); }
std::filesystem::path Sandbox::temporaryDirectory() const { return folder("tmp"); }

std::filesystem::path Sandbox::folder(const std::filesystem::path& relative) const {
  // `relative` must not be absolute: operator/ would then discard root_.
  std::filesystem::path path = root_ / relative;
  Error error;
  if (!files::createDirectory(path, &error)) {
    log("Cannot create the sandbox folder %@: %@", path.string(), error.description());
  }
  return path;
}

}  // namespace plat
