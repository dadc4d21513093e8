/*
 * Writes the embedded resource archive to a folder on disk and serves that folder as a bundle.
 * sharedInstance makes the process's one shared object through initPrivate, which parses and saves
 * the archive before returning it. NSBundle later checks that the folder is still there and
 * repeats the same step if not, so the archive bytes are kept for the object's life.
 */
#include "cardscanner/resources/CardEyeBundle.h"

#include <system_error>

#include "platform/foundation/log/log.h"
#include "platform/foundation/sandbox/sandbox.h"

namespace fs = std::filesystem;

std::shared_ptr<CardEyeBundle> CardEyeBundle::sharedInstance() {
  static std::once_flag once;
  static std::shared_ptr<CardEyeBundle> instance;
  // A failed attempt also uses up the flag: the lambda returns normally, so later calls get the
  // same null without trying again.
  std::call_once(once, [] {
    std::optional<fs::path> path = defaultBundlePath();
    if (path) instance = initPrivate(CardEyeBundleArchive::embedded(), *path);
  });
  return instance;
}

std::optional<fs::path> CardEyeBundle::defaultBundlePath() {
  fs::path caches = plat::Sandbox::current().cachesDirectory();
  if (caches.empty()) return std::nullopt;
  return caches / kBundleFolderName;
}

CardEyeBundle::CardEyeBundle() { throw CardEyeSingletonException(); }

CardEyeBundle::CardEyeBundle(PrivateTag, plat::Data archive, fs::path bundlePath)
    : archive_(std::move(archive)), bundlePath_(std::move(bundlePath)) {}

std::shared_ptr<CardEyeBundle> CardEyeBundle::initPrivate(plat::Data archive, fs::path bundlePath) {
  // make_shared needs a public constructor; the private tag type keeps outside code from naming
  // what it takes.
  auto bundle = std::make_shared<CardEyeBundle>(PrivateTag{}, std::move(archive), std::move(bundlePath));
  if (!bundle->expandBundleAndSave()) return nullptr;
  return bundle;
}

bool CardEyeBundle::expandBundleAndSave() const {
  std::optional<CardEyeBundleEntries> entries = expandBundle();
  if (!entries) {
    plat::log("cardeye: the resource archive is damaged");
    return false;
  }
  plat::Error error;
  if (!saveBundle(*entries, &error)) {
    plat::log("cardeye: cannot write the resource bundle: %@", error.description());
    return false;
  }
  return true;
}

std::optional<CardEyeBundleEntries> CardEyeBundle::expandBundle() const { return CardEyeBundleArchive::parse(archive_); }

bool CardEyeBundle::saveBundle(const CardEyeBundleEntries& entries, plat::Error* error) const {
  return CardEyeBundleArchive::write(bundlePath_, entries, error);
}

std::shared_ptr<plat::Bundle> CardEyeBundle::NSBundle() const {
  // Held through the check and any rewrite, so two callers cannot both restore the folder.
  // expandBundleAndSave does not take this lock itself.
  std::lock_guard lock(bundleMutex_);
  std::error_code ignored;
  if (!fs::is_directory(bundlePath_, ignored)) {
    // Drops the object made for the vanished folder, so a new one is made once the files are back.
    bundle_.reset();
    if (!expandBundleAndSave()) return nullptr;
  }
  if (!bundle_) bundle_ = std::make_shared<plat::Bundle>(bundlePath_);
  return bundle_;
}

plat::Error CardEyeBundle::selfTestErrorWithMessage(const std::string& message) {
  plat::Error error{kErrorDomain, -1, plat::Value::Dictionary{}};
  error.userInfo.set(plat::kLocalizedDescriptionKey, message);
  return error;
}
