#include "cardscanner/resources/CardEyeBundle.h"

#include <cmath>
#include <system_error>

#include "platform/foundation/log/log.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/text/format.h"

namespace fs = std::filesystem;

std::shared_ptr<CardEyeBundle> CardEyeBundle::sharedInstance() {
  static std::once_flag once;
  static std::shared_ptr<CardEyeBundle> instance;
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
  std::lock_guard lock(bundleMutex_);
  std::error_code ignored;
  if (!fs::is_directory(bundlePath_, ignored)) {
    bundle_.reset();
    if (!expandBundleAndSave()) return nullptr;
  }
  if (!bundle_) bundle_ = std::make_shared<plat::Bundle>(bundlePath_);
  return bundle_;
}

std::vector<std::string> CardEyeBundle::imageCandidates(std::string_view name, plat::InterfaceIdiom idiom,
                                                        double scale) {
  std::string base(name);
  std::string suffix;
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  if (dot != std::string_view::npos && dot + 1 < name.size() && (slash == std::string_view::npos || dot > slash)) {
    base = std::string(name.substr(0, dot));
    suffix = std::string(name.substr(dot));
  }
  // A device that cannot tell its idiom counts as a phone.
  std::string device = idiom == plat::InterfaceIdiom::Pad ? "~ipad" : "~iphone";
  std::string scaleMark = scale > 1.0 ? plat::format("@%dx", static_cast<int>(std::lround(scale))) : std::string();

  std::vector<std::string> candidates;
  if (!scaleMark.empty() && !device.empty()) candidates.push_back(base + scaleMark + device + suffix);
  if (!scaleMark.empty()) candidates.push_back(base + scaleMark + suffix);
  if (!device.empty()) candidates.push_back(base + device + suffix);
  candidates.push_back(base + suffix);
  return candidates;
}

std::shared_ptr<plat::Image> CardEyeBundle::imageNamed(std::string_view name) const {
  std::shared_ptr<plat::Bundle> bundle = NSBundle();
  if (!bundle || name.empty()) return nullptr;
  const plat::DeviceProfile device = plat::DeviceProfile::current();
  const double scale = device.screenScale;
  const std::string scaleMark = scale > 1.0 ? plat::format("@%dx", static_cast<int>(std::lround(scale))) : "";
  for (const std::string& candidate : imageCandidates(name, device.interfaceIdiom, scale)) {
    std::optional<fs::path> path = bundle->pathForResource(candidate, "");
    if (!path) continue;
    std::shared_ptr<plat::Image> image = plat::Image::imageWithContentsOfFile(*path);
    if (!image) continue;
    if (!scaleMark.empty() && candidate.find(scaleMark) != std::string::npos) {
      return image->withScaleAndOrientation(scale, plat::Image::Orientation::Up);
    }
    return image;
  }
  return nullptr;
}

plat::Error CardEyeBundle::selfTestErrorWithMessage(const std::string& message) {
  plat::Error error{kErrorDomain, -1, plat::Value::Dictionary{}};
  error.userInfo.set(plat::kLocalizedDescriptionKey, message);
  return error;
}
