#pragma once
// Where the analytics client keeps its files (the cache file and the envelope
// files, all under the application's Caches folder, all disposable), how
// envelope files are listed and ordered, and the block cipher of envelope
// entities. Class methods only; safe from the main thread and the upload
// worker.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/value.h"

class VivIdedeUtility {
 public:
  static constexpr const char* kEnvelopeSuffix = "_envelope.log";

  static bool isExistAtPath(const std::string& path);
  // Makes the folder (not its parents); true when it was made.
  static bool makeAbsDir(const std::string& path);
  // Writes the data atomically when nothing exists at the path; an existing
  // file is never overwritten. The file's time is the client clock's now, so
  // that its age reads on the same clock as everything else. True when the
  // file was written.
  [[nodiscard]] static bool saveData(const std::optional<plat::Data>& data, const std::string& path);
  // Removes the item when it exists; errors are ignored.
  static void removeFile(const std::string& path);

  static std::string cacheDirectory();
  // Caches/.<bundle identifier>_rurivCache.plist
  static std::string cacheFilePath();
  // Caches/.ruriv, made when first asked for (again after the application's
  // sandbox changed).
  static std::string rurivDirectory();
  // Full paths of the folder's entries, hidden ones left out; empty when the
  // folder cannot be read.
  static std::vector<std::string> itemsInAbsDir(const std::string& directory);
  // Removes the folder's hidden entries except those at the paths in `keep`.
  static void removeHiddenItems(const std::string& directory, const std::vector<std::string>& keep);
  // The SDK folder's entries whose names end with "_envelope.log"; unsorted.
  static std::vector<std::string> envelopeFiles();
  // Oldest first, by creation time in whole seconds; files of the same
  // second keep the order of their names (the creation time in ms).
  static void sortFileWithCreatedTime(std::vector<std::string>& paths);
  static std::string generateEnvelopeFileNameWithTS(const std::string& text);
  // Seconds from `t` (seconds since 1970) to now.
  static double durationNowWith1970TimeInterval(double t);
  // Seconds since the item was created (its file time); nullopt when it is
  // not there.
  static std::optional<double> ageOfItem(const std::string& path);

  // AES-128, CBC, PKCS#7 padding, the client's fixed initialisation vector.
  // nullopt on any cipher error.
  static std::optional<plat::Data> AES128EncryptData(const plat::Data& data, const std::array<uint8_t, 16>& key);
  static std::optional<plat::Data> AES128DecryptData(const plat::Data& data, const std::array<uint8_t, 16>& key);
};
