#include "analytics/core/VivIdedeJob.h"

#include <algorithm>

#include "analytics/storage/VivIdedeConfig.h"

namespace {

int32_t clampDefcon(int64_t level) { return static_cast<int32_t>(std::clamp<int64_t>(level, 0, VivIdedeJob::kMaxDefcon)); }

}  // namespace

VivIdedeJob& VivIdedeJob::sharedInstance() {
  static VivIdedeJob* job = new VivIdedeJob();  // lives as long as the process
  return *job;
}

void VivIdedeJob::preparePerformJob(int trigger) { (void)trigger; }

void VivIdedeJob::setLatency_sdk(int32_t seconds) {
  latency_sdk_.store(static_cast<uint32_t>(seconds) > static_cast<uint32_t>(kMaxLatency) ? kMaxLatency : seconds);
}

int32_t VivIdedeJob::defcon() const {
  const plat::Value stored = VivIdedeConfig::configureWithKey(kStoredDefconKey);
  return stored.isNumber() || stored.isString() ? clampDefcon(stored.integerValue()) : 0;
}

void VivIdedeJob::updateDefcon(const plat::Value& value) {
  if (!value.isNumber() && !value.isString()) return;
  VivIdedeConfig::setConfigure(plat::Value(clampDefcon(value.integerValue())), kStoredDefconKey);
}

void VivIdedeJob::resetForTesting() { latency_sdk_.store(0); }
