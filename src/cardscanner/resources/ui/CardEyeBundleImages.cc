/*
 * Finds an image in the bundle's folder by trying file names from the most specific to the
 * plainest. imageCandidates builds the names without touching the disk; imageNamed looks each one
 * up and returns the first that loads, so a variant that is absent or does not load falls through
 * to the next.
 */
#include "cardscanner/resources/ui/CardEyeBundleImages.h"

#include <cmath>
#include <filesystem>
#include <optional>

#include "platform/foundation/text/format.h"

namespace fs = std::filesystem;

std::vector<std::string> CardEyeBundleImages::imageCandidates(std::string_view name, plat::InterfaceIdiom idiom,
                                                              double scale) {
  std::string base(name);
  std::string suffix;
  const size_t dot = name.rfind('.');
  const size_t slash = name.rfind('/');
  // A dot starts a suffix only when something follows it and it lies in the last path part:
  // "icon.png" splits before ".png", "a.b/icon" stays whole.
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

std::shared_ptr<plat::Image> CardEyeBundleImages::imageNamed(const CardEyeBundle& bundle, std::string_view name) {
  std::shared_ptr<plat::Bundle> folder = bundle.NSBundle();
  if (!folder || name.empty()) return nullptr;
  const plat::DeviceProfile device = plat::DeviceProfile::current();
  const double scale = device.screenScale;
  const std::string scaleMark = scale > 1.0 ? plat::format("@%dx", static_cast<int>(std::lround(scale))) : "";
  for (const std::string& candidate : imageCandidates(name, device.interfaceIdiom, scale)) {
    std::optional<fs::path> path = folder->pathForResource(candidate, "");
    if (!path) continue;
    std::shared_ptr<plat::Image> image = plat::Image::imageWithContentsOfFile(*path);
    if (!image) continue;
    // The mark must be formatted exactly as in imageCandidates, or this test misses. A plain file
    // keeps the scale it was loaded with.
    if (!scaleMark.empty() && candidate.find(scaleMark) != std::string::npos) {
      return image->withScaleAndOrientation(scale, plat::Image::Orientation::Up);
    }
    return image;
  }
  return nullptr;
}
