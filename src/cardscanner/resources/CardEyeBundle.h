#pragma once
// The scanner's own resource bundle: its archive written out once per process
// as "CardEyeBundle.bundle" in the caches folder, where its text tables and
// images (CardEyeBundleImages) are read.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "cardscanner/resources/CardEyeBundleArchive.h"
#include "platform/foundation/bundle/bundle.h"
#include "platform/foundation/value/error.h"

// Raised by the public constructor: the bundle is reached through sharedInstance.
struct CardEyeSingletonException : std::logic_error {
  static constexpr const char* kName = "Singleton";
  CardEyeSingletonException() : std::logic_error("CardEyeBundle is a singleton object. Use +sharedInstance instead.") {}
  const char* name() const { return kName; }
};

class CardEyeBundle {
 public:
  static constexpr const char* kErrorDomain = "CardEyeBundle";
  static constexpr const char* kBundleFolderName = "CardEyeBundle.bundle";

  // Made once per process, the first call writing the embedded archive into
  // the caches folder (always, even over an existing folder); null when the
  // archive cannot be read or written. Any thread: a call racing the first
  // one waits for it.
  static std::shared_ptr<CardEyeBundle> sharedInstance();
  // The caches folder of the current application joined with the bundle's name.
  static std::optional<std::filesystem::path> defaultBundlePath();

  // Always throws CardEyeSingletonException.
  CardEyeBundle();
  // A bundle of `archive` at `bundlePath`, written out now; null when that
  // fails. sharedInstance uses it with the embedded archive; tests give their own.
  static std::shared_ptr<CardEyeBundle> initPrivate(plat::Data archive, std::filesystem::path bundlePath);

  const std::filesystem::path& bundlePath() const { return bundlePath_; }
  // Expands the archive and writes it out; false when either fails.
  [[nodiscard]] bool expandBundleAndSave() const;
  [[nodiscard]] std::optional<CardEyeBundleEntries> expandBundle() const;
  [[nodiscard]] bool saveBundle(const CardEyeBundleEntries& entries, plat::Error* error = nullptr) const;

  // The folder as a bundle; writes it out again first when it has gone
  // missing, and is null when that fails.
  std::shared_ptr<plat::Bundle> NSBundle() const;

  static plat::Error selfTestErrorWithMessage(const std::string& message);

 private:
  struct PrivateTag {};

 public:
  CardEyeBundle(PrivateTag, plat::Data archive, std::filesystem::path bundlePath);

 private:
  plat::Data archive_;
  std::filesystem::path bundlePath_;
  // NSBundle may be asked from the writing queue and the main thread.
  mutable std::mutex bundleMutex_;
  mutable std::shared_ptr<plat::Bundle> bundle_;
};
