/*
 * Gates and times each send of recorded data. A trigger passes through the session and running-job
 * check, the back-off level, then the report policy; what survives goes to VivIdedeInternal at
 * once, or behind a timer when the installation has long been idle. A nonzero latency_ marks that
 * waiting send and blocks further ones until the timer's callback clears it. The back-off level
 * and the time of the last post are read from VivIdedeConfig at each check, so a stored change
 * counts from the next trigger on.
 */
#include "analytics/core/VivIdedeJob.h"

#include <algorithm>
#include <mutex>

#include "analytics/core/VivIdedeApp.h"
#include "analytics/core/VivIdedeEnvelope.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeSession.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "analytics/utilities/VVANUtil.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/clock/random.h"
#include "platform/foundation/text/format.h"

namespace {

constexpr double kLatentAfterSeconds = 1'296'000;  // 15 days without a post
constexpr int32_t kDefaultLatency = 10;

// A level no rule knows is no back-off. Brought to the nearest level
// instead, a 7 would drop every session and event and send once a day.
int32_t knownDefcon(int64_t level) {
  return level >= 0 && level <= VivIdedeJob::kMaxDefcon ? static_cast<int32_t>(level) : 0;
}

// Seconds since the last post attempt; nullopt when there was none.
std::optional<double> sinceLastPost() {
  const plat::Value last = VivIdedeConfig::configureWithKey(VivIdedeJob::kLastPostKey);
  if (!last.isNumber()) return std::nullopt;
  return plat::Clock::shared()->secondsSince1970() - last.doubleValue();
}

// Guards the source below, which is built on first use.
std::mutex accessMutex;
std::function<std::string()>& accessSource() {
  static std::function<std::string()> source;
  return source;
}

}  // namespace

void VivIdedeJob::setAccessSource(std::function<std::string()> source) {
  std::lock_guard lock(accessMutex);
  accessSource() = std::move(source);
}

std::string VivIdedeJob::accessString() {
  std::function<std::string()> source;
  {
    std::lock_guard lock(accessMutex);
    // Copied under the lock but called after it is released: a source that itself calls
    // setAccessSource would otherwise deadlock.
    source = accessSource();
  }
  return source ? source() : VVANUtil::accessString();
}

VivIdedeJob& VivIdedeJob::sharedInstance() {
  static VivIdedeJob* job = new VivIdedeJob();  // lives as long as the process
  return *job;
}

bool VivIdedeJob::ready() const {
  return VivIdedeSession::sharedInstance().sessionStatus() != 0 && !jobRunning_.load();
}

bool VivIdedeJob::defconPass() {
  const std::optional<double> age = sinceLastPost();
  if (!age) return true;
  // Levels 1, 2 and 3 hold sends for 4, 8 and 24 hours after the last post. A post 18,000 seconds
  // ago passes at level 1 but not at level 2.
  switch (sharedInstance().defcon()) {
    case 1: return *age >= 14'400;
    case 2: return *age >= 28'800;
    case 3: return *age >= 86'400;
    default: return true;
  }
}

bool VivIdedeJob::shouldCommitJob(int trigger) const {
  // A delayed send is already waiting and will take these records too.
  if (latency_.load() > 0) return false;
  if (VivIdedeSession::sharedInstance().appBeKilling()) return false;
  if (accessString().empty()) return false;
  VivIdedeApp& app = VivIdedeApp::sharedInstance();
  switch (app.reportPolicy()) {
    case VivIdedeApp::ReportPolicySendInterval: {
      const std::optional<double> age = sinceLastPost();
      return !age || *age > app.logSendInterval();
    }
    case VivIdedeApp::ReportPolicyRealtime:
      return true;
    default:
      // Under the remaining policies only a session start sends; added records wait for the next
      // one.
      return trigger == 0;
  }
}

bool VivIdedeJob::checkLatentCondition() {
  if (!VivIdedeUtility::envelopeFiles().empty() || sharedInstance().defcon() != 0) return false;
  const std::optional<double> age = sinceLastPost();
  // An installation with no recorded post is not latent, so its first send is not delayed.
  return age && *age > kLatentAfterSeconds;
}

int32_t VivIdedeJob::randomNumFrom(int32_t a, int32_t b) {
  // Unsigned arithmetic, since b - a can overflow a signed int. With 1 and 1000 the span is 1000,
  // and a random 2500 gives 1 + 500 = 501.
  const uint32_t span = static_cast<uint32_t>(b) - static_cast<uint32_t>(a) + 1u;
  const uint32_t random = static_cast<uint32_t>(plat::Random::shared().next());
  // A span of 0 is the whole 32-bit range.
  return static_cast<int32_t>(static_cast<uint32_t>(a) + (span == 0 ? random : random % span));
}

int32_t VivIdedeJob::latencySeed() {
  const std::optional<VivIdedeEnvelope::Bytes32> signature = VivIdedeEnvelope::storedSignature();
  // Bytes 0x35 and 0xc1 give 0x5c, or 92; setting the top bit makes it 220, so the result never
  // falls below 128.
  if (!signature) return 0;
  // The middle two of the four hex digits of bytes 4 and 5.
  return ((((*signature)[4] & 0x0f) << 4) | ((*signature)[5] >> 4)) | 128;
}

int32_t VivIdedeJob::calculateLatency() {
  int32_t latency = 0;
  // About one draw in a thousand takes its delay from the signature's band.
  if (randomNumFrom(1, 1000) == 1) {
    // Without a signature the seed is 0: the delay stays in the band the
    // seed would give, from 128 on.
    latency = randomNumFrom(128, std::max(128, latencySeed()));
  } else {
    int64_t bound = 0;
    if (std::optional<std::string> latent = VivIdedeThrift::imprintPropertyValueWithKey("latent")) {
      bound = plat::Value(*latent).integerValue();
      // The unsigned comparison also catches negatives: -5 becomes 1800.
      if (static_cast<uint64_t>(bound) > static_cast<uint64_t>(kMaxLatency)) bound = kMaxLatency;
    } else {
      // A host setting of 0 counts as unset and becomes 10, whereas a 0 from the "latent" property
      // stands and means no delay.
      if (latency_sdk_.load() == 0) latency_sdk_.store(kDefaultLatency);
      bound = latency_sdk_.load();
    }
    // A bound of 10 gives 0 to 9. Zero must be kept out of the draw: randomNumFrom(0, -1) has a
    // span of 0 and would return any 32-bit number.
    latency = bound == 0 ? 0 : randomNumFrom(0, static_cast<int32_t>(bound - 1));
    // Keeps 128 to 255 for the rare branch above: 200 becomes 127, while 300 stays.
    if (latency >= 128 && latency <= 255) latency = 127;
  }
  latency_.store(latency);
  return latency;
}

void VivIdedeJob::preparePerformJob(int trigger) {
  VivIdedeJob& job = sharedInstance();
  if (!job.ready() || !defconPass() || !job.shouldCommitJob(trigger)) return;
  VivIdedeInternal& internal = VivIdedeInternal::sharedInstance();
  if (!checkLatentCondition()) {
    internal.beginPerformJob();
    return;
  }
  const int32_t latency = job.calculateLatency();
  // Records are frozen before the wait. If no file is made they stay in the containers, and
  // beginPerformJob tries again.
  if (internal.hasJob()) internal.generateEnvelopeFile();
  job.delayedJob_.start(std::chrono::seconds(latency), [] { beginPerformJobDelay(); });
}

void VivIdedeJob::beginPerformJobDelay() {
  // Cleared even when the background check below skips the send; otherwise shouldCommitJob would
  // refuse every later one.
  sharedInstance().latency_.store(0);
  if (!VivIdedeSession::sharedInstance().appInBackGround()) VivIdedeInternal::sharedInstance().beginPerformJob();
}

void VivIdedeJob::setLatency_sdk(int32_t seconds) {
  latency_sdk_.store(static_cast<uint32_t>(seconds) > static_cast<uint32_t>(kMaxLatency) ? kMaxLatency : seconds);
}

int32_t VivIdedeJob::defcon() const {
  const plat::Value stored = VivIdedeConfig::configureWithKey(kStoredDefconKey);
  return stored.isNumber() || stored.isString() ? knownDefcon(stored.integerValue()) : 0;
}

void VivIdedeJob::updateDefcon(const plat::Value& value) {
  if (!value.isNumber() && !value.isString()) return;
  VivIdedeConfig::setConfigure(plat::Value(knownDefcon(value.integerValue())), kStoredDefconKey);
}

std::string VivIdedeJob::description() const {
  return plat::format("<%@: self.defcon=%i, self.latency=%i, self.jobRunning=%d>", "VivIdedeJob", defcon(),
                      latency_.load(), jobRunning_.load());
}

void VivIdedeJob::resetForTesting() {
  // Stopped first, so that a pending callback cannot start a send after the reset.
  delayedJob_.stop();
  latency_sdk_.store(0);
  latency_.store(0);
  jobRunning_.store(false);
}
