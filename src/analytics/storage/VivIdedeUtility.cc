/*
 * Handles the analytics client's files: where they live, how they are written, listed, aged and
 * removed, and how their contents are encrypted. A saved file is stamped with the client clock's
 * time, and the age and sorting code reads that stamp back against the same clock. Envelope names
 * are built from a text plus a fixed suffix inside the hidden SDK folder, and the listing finds
 * them again by that suffix. The only state that changes is the remembered SDK folder, which has
 * its own mutex.
 */
#include "analytics/storage/VivIdedeUtility.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <mutex>

#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/security/crypto/crypto.h"

namespace fs = std::filesystem;

namespace {

// Encryption and decryption must use the same 16 bytes, one AES block; with a different vector the
// first block of stored data would decrypt wrongly.
const plat::Data& initialisationVector() {
  static const plat::Data iv = {0x1c, 0x02, 0x0e, 0x07, 0x13, 0x05, 0x0a, 0x1f,
                                0x04, 0x09, 0x16, 0x03, 0x0b, 0x11, 0x06, 0x4e};
  return iv;
}

bool endsWith(const std::string& text, const std::string& suffix) {
  // The length test comes first because the unsigned subtraction would wrap for a text shorter
  // than the suffix.
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void setFileTime(const std::string& path, double secondsSince1970) {
  timespec times[2];
  // Rounding down keeps the nanoseconds from going negative: 100.25 gives 100 s and 250000000 ns,
  // and -0.25 gives -1 s and 750000000 ns.
  const double whole = std::floor(secondsSince1970);
  times[0].tv_sec = static_cast<time_t>(whole);
  times[0].tv_nsec = static_cast<long>((secondsSince1970 - whole) * 1e9);
  times[1] = times[0];
  (void)::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

}  // namespace

bool VivIdedeUtility::isExistAtPath(const std::string& path) {
  std::error_code error;
  // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
  // An error counts as not existing.
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

bool VivIdedeUtility::makeAbsDir(const std::string& path) {
  std::error_code error;
  return fs::create_directory(path, error) && !error;
}

bool VivIdedeUtility::saveData(const std::optional<plat::Data>& data, const std::string& path) {
  if (!data || isExistAtPath(path)) return false;
  if (!plat::files::writeAtomically(path, *data)) return false;
  setFileTime(path, plat::Clock::shared()->secondsSince1970());
  return true;
}

void VivIdedeUtility::removeFile(const std::string& path) {
  if (isExistAtPath(path)) (void)plat::files::removeItem(path);
}

std::string VivIdedeUtility::cacheDirectory() { return plat::Sandbox::current().cachesDirectory().string(); }

std::string VivIdedeUtility::cacheFilePath() {
  return (fs::path(cacheDirectory()) / ("." + VVANUtil::appPackageNameString() + "_rurivCache.plist")).string();
}

std::string VivIdedeUtility::rurivDirectory() {
  // Remembered per Caches folder: a test (or a host) that moves the
  // application's sandbox gets the folder made again in the new place.
  static std::mutex mutex;
  static std::string cachesOfLastMade;
  static std::string lastMade;
  const std::string caches = cacheDirectory();
  std::lock_guard lock(mutex);
  // Also true on the first call, when both remembered texts are empty, and after the folder was
  // deleted. The path is returned even if making the folder fails; the next call then tries again.
  if (caches != cachesOfLastMade || !isExistAtPath(lastMade)) {
    lastMade = (fs::path(caches) / ".ruriv").string();
    if (!isExistAtPath(lastMade)) makeAbsDir(lastMade);
    cachesOfLastMade = caches;
  }
  return lastMade;
}

std::vector<std::string> VivIdedeUtility::itemsInAbsDir(const std::string& directory) {
  std::vector<std::string> items;
  std::optional<std::vector<std::string>> names = plat::files::contentsOfDirectory(directory);
  if (!names) return items;
  for (const std::string& name : *names) {
    if (name.empty() || name[0] == '.') continue;
    items.push_back((fs::path(directory) / name).string());
  }
  return items;
}

void VivIdedeUtility::removeHiddenItems(const std::string& directory, const std::vector<std::string>& keep) {
  std::optional<std::vector<std::string>> names = plat::files::contentsOfDirectory(directory);
  if (!names) return;
  for (const std::string& name : *names) {
    const std::string path = (fs::path(directory) / name).string();
    // Paths in `keep` are compared as text, so they must be spelled as the folder joined with the
    // name. The SDK folder and the cache file are themselves hidden entries of Caches, so clearing
    // Caches must list them to spare them.
    if (name.starts_with(".") && std::find(keep.begin(), keep.end(), path) == keep.end()) removeFile(path);
  }
}

std::vector<std::string> VivIdedeUtility::envelopeFiles() {
  std::vector<std::string> files;
  for (std::string& path : itemsInAbsDir(rurivDirectory())) {
    if (endsWith(path, kEnvelopeSuffix)) files.push_back(std::move(path));
  }
  return files;
}

std::optional<double> VivIdedeUtility::ageOfItem(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  // The modification time stands in for the creation time, because it is the one saveData sets.
  // The age is negative if the clock was set back since.
  const double created = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
  return durationNowWith1970TimeInterval(created);
}

void VivIdedeUtility::sortFileWithCreatedTime(std::vector<std::string>& paths) {
  // Ages are read once: a comparison that reads the clock afresh each time
  // may see a file change its age mid-sort.
  std::vector<std::pair<int64_t, std::string>> aged;
  aged.reserve(paths.size());
  for (std::string& path : paths) {
    // A file that has vanished gets age 0 and so sorts among the newest.
    const double age = ageOfItem(path).value_or(0);
    aged.emplace_back(static_cast<int64_t>(age), std::move(path));
  }
  // The larger age comes first. Ages are cut to whole seconds, so 5.9 and 5.2 tie and the names
  // decide: "999_envelope.log" precedes "1000_envelope.log" by length, where plain text order
  // would reverse them.
  std::stable_sort(aged.begin(), aged.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first > b.first;
    const std::string nameA = fs::path(a.second).filename().string();
    const std::string nameB = fs::path(b.second).filename().string();
    if (nameA.size() != nameB.size()) return nameA.size() < nameB.size();  // digits: shorter is earlier
    return nameA < nameB;
  });
  paths.clear();
  for (auto& [age, path] : aged) paths.push_back(std::move(path));
}

std::string VivIdedeUtility::generateEnvelopeFileNameWithTS(const std::string& text) {
  return (fs::path(rurivDirectory()) / (text + kEnvelopeSuffix)).string();
}

double VivIdedeUtility::durationNowWith1970TimeInterval(double t) {
  return plat::Clock::shared()->secondsSince1970() - t;
}

std::optional<plat::Data> VivIdedeUtility::AES128EncryptData(const plat::Data& data,
                                                             const std::array<uint8_t, 16>& key) {
  return plat::crypto::aes128Encrypt(data, plat::Data(key.begin(), key.end()), plat::crypto::AesMode::Cbc,
                                     initialisationVector());
}

std::optional<plat::Data> VivIdedeUtility::AES128DecryptData(const plat::Data& data,
                                                             const std::array<uint8_t, 16>& key) {
  return plat::crypto::aes128Decrypt(data, plat::Data(key.begin(), key.end()), plat::crypto::AesMode::Cbc,
                                     initialisationVector());
}
