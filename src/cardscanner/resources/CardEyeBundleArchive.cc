/*
 * Turns the archive's bytes into a map of relative paths to file contents, and writes such a map
 * out below a folder. parse rejects a malformed archive as a whole before anything reaches the
 * disk, while write handles entries one by one. Paths are checked twice over: isSafeEntryPath
 * judges the text in both steps, and staysUnder judges where the joined path really leads, given
 * the links on disk at that moment.
 */
#include "cardscanner/resources/CardEyeBundleArchive.h"

#include <system_error>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/plist/plist.h"

namespace fs = std::filesystem;

namespace {

// Bytes of the archive, written by the build from the resource folder.
const unsigned char kArchiveBytes[] = {
#include "cardeye_bundle_archive.inc"
};

// Reports a refusal as a permission error on the path, with the reason added under its own key.
plat::Error refusedPath(std::string_view path, const char* why) {
  plat::Error error = plat::files::fileError(EACCES, true, fs::path(path));
  error.userInfo.set("NSDebugDescription", std::string("refused archive path: ") + why);
  return error;
}

// True when `path`, once links on disk are followed, is `root` or below it.
bool staysUnder(const fs::path& root, const fs::path& path) {
  std::error_code error;
  // weakly_canonical resolves the part of a path that exists and tidies the rest, so it also works
  // for a target not written yet.
  const fs::path realRoot = fs::weakly_canonical(root, error);
  if (error) return false;
  const fs::path realPath = fs::weakly_canonical(path, error);
  if (error) return false;
  auto rootPart = realRoot.begin();
  auto pathPart = realPath.begin();
  // Comparing whole components matters: as plain text "/a/bundle2" starts with "/a/bundle", but
  // here "bundle2" differs from "bundle" and is refused.
  for (; rootPart != realRoot.end(); ++rootPart, ++pathPart) {
    if (pathPart == realPath.end() || *rootPart != *pathPart) return false;
  }
  return true;
}

}  // namespace

const plat::Data& CardEyeBundleArchive::embedded() {
  static const plat::Data bytes(std::begin(kArchiveBytes), std::end(kArchiveBytes));
  return bytes;
}

bool CardEyeBundleArchive::isSafeEntryPath(std::string_view path) {
  if (path.empty() || path.front() == '/') return false;
  if (path.find('\\') != std::string_view::npos || path.find('\0') != std::string_view::npos) return false;
  // Walks the components between slashes. "strings/en" yields "strings", then "en", and passes.
  // "a//b" and "a/" each yield an empty component and fail.
  size_t start = 0;
  while (true) {
    const size_t end = path.find('/', start);
    const std::string_view component = path.substr(start, end == std::string_view::npos ? path.npos : end - start);
    if (component.empty() || component == "." || component == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

std::optional<CardEyeBundleEntries> CardEyeBundleArchive::parse(const plat::Data& bytes) {
  std::optional<plat::Value> root = plat::plist::read(bytes);
  if (!root || !root->isArray()) return std::nullopt;
  CardEyeBundleEntries entries;
  // The search for ".." below is wider than isSafeEntryPath: a name such as "a..b" passes that
  // check but still fails the archive here.
  for (const plat::Value& entry : root->asArray()) {
    if (!entry.isArray() || entry.asArray().size() != 2) return std::nullopt;
    const plat::Value& path = entry.asArray()[0];
    const plat::Value& data = entry.asArray()[1];
    if (!path.isString() || !data.isData()) return std::nullopt;
    // ".." anywhere fails the archive, as do paths the writer would refuse.
    if (path.asString().find("..") != std::string::npos || !isSafeEntryPath(path.asString())) return std::nullopt;
    // A path that occurs twice keeps the bytes of its last entry.
    entries[path.asString()] = data.asData();
  }
  return entries;
}

bool CardEyeBundleArchive::write(const fs::path& root, const CardEyeBundleEntries& entries, plat::Error* error) {
  // The root must exist before the loop so that staysUnder can resolve it, links included.
  if (!plat::files::createDirectory(root, error)) return false;
  for (const auto& [path, bytes] : entries) {
    // Checked again because entries can be handed to write without having come from parse.
    if (!isSafeEntryPath(path)) {
      if (error) *error = refusedPath(path, "not a plain relative path");
      return false;
    }
    const fs::path target = root / fs::path(path);
    // A folder of the bundle may be a link to elsewhere: the joined path must
    // resolve below the root before any folder is made for it.
    if (!staysUnder(root, target)) {
      if (error) *error = refusedPath(path, "leads outside the bundle folder");
      return false;
    }
    if (!plat::files::createDirectory(target.parent_path(), error)) return false;
    if (!plat::files::writeAtomically(target, bytes, error)) return false;
  }
  return true;
}
