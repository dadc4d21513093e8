#include "analytics/core/VivIdedeCrashCatch.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>

#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "analytics/utilities/VVANLog.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/runloop/run_loop.h"
#include "platform/foundation/runloop/thread_checker.h"
#include "platform/foundation/text/format.h"

namespace {

// The version that crashed travels with its record: the record is kept only
// when the application restarts under that version.
constexpr const char* kVersionNote = "app_version";

std::string hexAddress(uintptr_t address, bool is64Bit) {
  char text[32];
  std::snprintf(text, sizeof text, is64Bit ? "0x%016" PRIxPTR : "0x%08" PRIxPTR, address);
  return text;
}

}  // namespace

std::mutex VivIdedeCrashCatch::mutex_;
std::unique_ptr<plat::CrashCapture> VivIdedeCrashCatch::capture_;

std::string VivIdedeCrashCatch::recordFilePath() {
  return (std::filesystem::path(VivIdedeUtility::cacheDirectory()) /
          ("." + VVANUtil::appPackageNameString() + "_rurivCrash.record"))
      .string();
}

void VivIdedeCrashCatch::install() {
  {
    std::lock_guard lock(mutex_);
    if (capture_) return;
    const std::string version = VVANUtil::appVersionString(VivIdedeApp::sharedInstance().appVersion());
    plat::Error error;
    capture_ = plat::CrashCapture::install(recordFilePath(), {{kVersionNote, version}}, &error);
    if (!capture_) {
      VVANLog("crash capture unavailable: %@", error.description());
      return;
    }
  }
  // Containers are the main thread's; before the first session starts, as
  // this runs at start, the records join the cache file that the session
  // start loads.
  plat::RunLoop::main().post([] { fileEarlierCrashes(); });
}

void VivIdedeCrashCatch::stopRecording() {
  std::lock_guard lock(mutex_);
  capture_.reset();
}

void VivIdedeCrashCatch::fileEarlierCrashes() {
  plat::ThreadChecker::mainThread().assertOnValidThread("VivIdedeCrashCatch::fileEarlierCrashes");
  std::lock_guard lock(mutex_);
  if (!capture_ || capture_->pendingRecords().empty()) return;
  VivIdedeInternal& internal = VivIdedeInternal::sharedInstance();
  internal.loadCache();  // the cache file's crash records meet the version rule of their own crash
  for (const plat::CrashRecord& crash : capture_->pendingRecords()) {
    const std::string crashedVersion = crash.note(kVersionNote);
    if (!crashedVersion.empty()) {
      VivIdedeConfig::setConfigure(plat::Value(crashedVersion), VivIdedeInternal::kCrashedVersionKey);
    }
    // A crash of another version than the one running is not reported.
    if (VivIdedeInternal::isCrashedVersionRunning()) error(crashText(crash), errorSupportInfo(crash));
  }
  // The records leave the disk only once the cache file holds them.
  if (!internal.archiveCacheToFile()) return;
  capture_->discardPendingRecords();
}

std::string VivIdedeCrashCatch::reason(const plat::CrashRecord& crash) {
  if (crash.kind == plat::CrashRecord::Kind::Signal) {
    return plat::format("Application received signal %@", plat::signalName(crash.signal));
  }
  return crash.reason.empty() ? crash.exceptionType : crash.reason;
}

std::string VivIdedeCrashCatch::crashText(const plat::CrashRecord& crash) {
  plat::Value::Array symbols;
  for (const std::string& frame : crash.frames) symbols.push_back(plat::Value(frame));
  // No address list travels with a crash of ours: the stack below says it.
  return plat::format("%@\n%@\n%@", reason(crash), "(null)", plat::Value(std::move(symbols)));
}

plat::Value::Dictionary VivIdedeCrashCatch::errorSupportInfo(const plat::CrashRecord& crash) {
  plat::Value::Dictionary info;
  if (crash.imageName.empty()) return info;
  info["image_name"] = plat::Value(crash.imageName);
  info["image_base_address"] = plat::Value(hexAddress(crash.imageBaseAddress, true));
  info["slide_address"] = plat::Value(hexAddress(crash.textAddress, crash.is64Bit));
  if (!crash.buildId.empty()) info["binary_uuid"] = plat::Value(crash.buildId);
  info["cpu_arch"] = plat::Value(crash.cpuArch.empty() ? "???" : crash.cpuArch);
  return info;
}

void VivIdedeCrashCatch::error(const std::string& text, const plat::Value::Dictionary& info) {
  if (text.empty() || !VivIdedeApp::sharedInstance().crashReportEnabled()) return;
  if (info.empty()) {
    VVANLog("Read binary image info failed!");
    return;
  }
  const auto entry = [&](const char* key) {
    const auto found = info.find(key);
    return found == info.end() ? plat::Value() : found->second;
  };
  VivIdedeInternal& internal = VivIdedeInternal::sharedInstance();
  auto record = std::make_shared<VVANError>();
  internal.setEventSessionID(*record);
  record->setContext(plat::format(
      "%@\n\ndSYM UUID: %@\nCPU Type: %@\nSlide Address: %@\nBinary Image: %@\nBase Address: %@\n", text,
      entry("binary_uuid"), entry("cpu_arch"), entry("slide_address"), entry("image_name"),
      entry("image_base_address")));
  internal.errors().push_back(record);
  record->outputZADav();
  internal.recordsChanged();
}

void VivIdedeCrashCatch::resetForTesting() { stopRecording(); }
