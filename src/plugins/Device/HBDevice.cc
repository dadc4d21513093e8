/*
 * Collects facts about the device into one dictionary and answers the page with it. getDeviceInfo
 * has deviceProperties build the dictionary, which in turn calls the small readers for the model,
 * disk size and jailbreak state. The answer then goes out through the command delegate, after an
 * optional script that sets window.Settings. The class adds no fields of its own, so each request
 * reads the values again.
 */
#include "plugins/Device/HBDevice.h"

#include "bridge/HBCommandDelegate.h"
#include "bridge/HBJSONSerializing.h"
#include "bridge/HBPluginResult.h"
#include "bridge/HBViewController.h"
#include "platform/device/device_profile.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "platform/foundation/url/url.h"
#include "platform/ui/application.h"
#include "platform/ui/screen.h"
#include "platform/ui/ui_device.h"
#include "shell/AppUUID.h"

HBDevice::HBDevice(const std::shared_ptr<plat::WebView> &webView)
    : HBPlugin(webView) {
  addAction("getDeviceInfo", &HBDevice::getDeviceInfo);
}

void HBDevice::getDeviceInfo(const HBInvokedUrlCommand &command) {
  const std::shared_ptr<HBPluginResult> result =
      HBPluginResult::resultWithStatusMessageAsDictionary(
          HBPluginResultStatusOK, deviceProperties().asDictionary());
  std::shared_ptr<HBCommandDelegate> delegate = commandDelegate();
  // The dictionary is built before this check, so the log lines of its readers appear even when
  // there is nobody to answer.
  if (!delegate)
    return;
  // Pages written for older versions read the bundle's settings from the
  // window.
  const plat::Value settings = HBViewController::getBundlePlist("Settings");
  // A missing settings list, or one that yields no JSON, only skips the script; the device answer
  // is still sent.
  if (settings.isDictionary() || settings.isArray()) {
    if (std::optional<std::string> json = JSONString(settings)) {
      plat::log("Deprecation warning: window.Setting will be removed Aug 2013. "
                "Read the settings through a plugin.");
      // Goes out before the device answer, so the settings script is handed over ahead of the
      // page's success callback.
      delegate->evalJs(plat::format("window.Settings = %@;", *json));
    }
  }
  delegate->sendPluginResult(*result, command.callbackId());
}

plat::Value HBDevice::deviceProperties() const {
  const plat::Size screen = plat::Screen::mainScreen().currentModeSize();
  const plat::UIDevice &device = plat::UIDevice::currentDevice();
  plat::Value properties = plat::Value::dictionary();
  properties.set("model", modelVersion());
  properties.set("platform", "iOS");
  properties.set("version", device.systemVersion());
  properties.set("uuid", uniqueAppInstanceIdentifier());
  properties.set("hybrid", hybridVersion());
  properties.set("deviceName", device.name());
  properties.set("memery", plat::format("%f", getTotalDiskSpace()));
  // Both values are non-empty text, which JavaScript treats as true, so the page has to compare
  // with "1".
  properties.set("isRoot", isJailBreak() ? "1" : "0");
  // "%f" writes six decimals: a width of 750 reaches the page as "750.000000".
  properties.set("deviceWidth", plat::format("%f", screen.width));
  properties.set("deviceHeight", plat::format("%f", screen.height));
  return properties;
}

bool HBDevice::isJailBreak() const {
  const std::optional<plat::Url> probe = plat::Url::parse(kJailbreakProbeURL);
  // A probe address that does not parse counts as not jailbroken.
  const bool jailBroken =
      probe && plat::Application::sharedApplication().canOpenURL(*probe);
  plat::log(jailBroken ? "The device is jail broken!"
                       : "The device is NOT jail broken!");
  return jailBroken;
}

float HBDevice::getTotalDiskSpace() const {
  plat::Error error;
  const std::optional<plat::files::FileSystemAttributes> attributes =
      plat::files::attributesOfFileSystemForPath(
          plat::Sandbox::current().root(), &error);
  if (!attributes) {
    plat::log("Error Obtaining System Memory Info: Domain = %@, Code = %ld",
              error.domain, error.code);
    return 0;
  }
  // Each factor is 1/1024, so bytes become MiB: 1073741824 bytes give 1024. A float holds about
  // seven digits, so large sizes lose their last ones.
  return static_cast<float>(attributes->systemSize) * 0.0009765625f *
         0.0009765625f;
}

// Unlike getTotalDiskSpace, this keeps the exact byte count and tells a failed read apart from a
// size of 0.
std::optional<uint64_t> HBDevice::memorySize() const {
  const std::optional<plat::files::FileSystemAttributes> attributes =
      plat::files::attributesOfFileSystemForPath(
          plat::Sandbox::current().root());
  if (!attributes)
    return std::nullopt;
  return attributes->systemSize;
}

std::string HBDevice::hybridVersion() { return HBViewController::kVersion; }

std::string HBDevice::modelVersion() {
  return plat::sysctlStringByName("hw.machine").value_or("");
}
