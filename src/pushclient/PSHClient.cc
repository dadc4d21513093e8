/*
 * Wires the push client together and then routes calls to its parts. The setters must have stored
 * the bundle identifier and the configuration URL before setup runs, because setup reads them to
 * build the page timing, identity and network objects in dependency order. Later calls are passed
 * to the part concerned, or come to nothing when that part is absent. Parts that need to reach
 * back get a weak reference to the client, so ownership runs one way. A repeating timer started by
 * setup logs a reminder until a device token arrives or its count runs out.
 */
#include "pushclient/PSHClient.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "platform/foundation/clock/random.h"
#include "platform/foundation/defaults/user_defaults.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/bind_weak.h"
#include "platform/foundation/text/format.h"
#include "platform/foundation/text/text.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/model/PSHMessageCenter.h"
#include "pushclient/protocol/PSHTcpRequests.h"
#include "pushclient/report/PSHCaughtExceptionHandler.h"
#include "pushclient/report/PSHClientReportIdentity.h"
#include "pushclient/report/PSHHttpSession.h"
#include "pushclient/utilities/PSHLogAlert.h"
#include "pushclient/utilities/PSHLogger.h"
#include "pushclient/utilities/PSHUserDefaults.h"

namespace {

// The one instance; guarded so that the facade (main thread) and a reset
// (the test's thread) never race on it.
std::mutex& sharedClientMutex() {
  // Function-local statics, here and in sharedClientSlot, are built on first use, so a call made
  // during another file's static initialisation still finds a constructed mutex and slot.
  static std::mutex mutex;
  return mutex;
}
std::shared_ptr<PSHClient>& sharedClientSlot() {
  static std::shared_ptr<PSHClient> client;
  return client;
}

// Offset of `needle` (lower-case) in `haystack` (lower-cased already), from
// `from`, within `limit` characters; npos when absent.
size_t findWithin(const std::string& haystack, std::string_view needle, size_t from, size_t limit) {
  // A huge limit can make from + limit wrap round; end then falls below from, as it also does when
  // from lies past the end of the text. The next test turns both cases into npos.
  const size_t end = std::min(haystack.size(), from + limit);
  if (end < from || end - from < needle.size()) return std::string::npos;
  const size_t at = haystack.find(needle, from);
  // The whole needle must fit in the window, not just its first character: with from 0, limit 100
  // and the 9 characters of "</string>", a match at 91 counts and one at 92 does not.
  return at != std::string::npos && at + needle.size() <= end ? at : std::string::npos;
}

}  // namespace

std::shared_ptr<PSHClient> PSHClient::sharedClient() {
  std::lock_guard lock(sharedClientMutex());
  std::shared_ptr<PSHClient>& slot = sharedClientSlot();
  // The constructor is private, which rules out make_shared. Handing the pointer to a shared_ptr
  // is also what makes weak_from_this usable, and setup depends on that.
  if (!slot) slot.reset(new PSHClient());
  return slot;
}

void PSHClient::resetSharedClientForTesting() {
  std::lock_guard lock(sharedClientMutex());
  // Drops the slot's reference only: whoever still holds the old client keeps it alive.
  sharedClientSlot().reset();
}

PSHClient::PSHClient() {
  // Made wherever the facade is; it lives on the push client thread.
  threadChecker_.detachFromThread();
}

PSHClient::~PSHClient() = default;

void PSHClient::setSystemVersion(std::string version) {
  threadChecker_.assertOnValidThread("PSHClient::setSystemVersion");
  systemVersion_ = std::move(version);
}

void PSHClient::setBundleIdentifier(std::string identifier) {
  threadChecker_.assertOnValidThread("PSHClient::setBundleIdentifier");
  bundleIdentifier_ = std::move(identifier);
}

void PSHClient::setBundleVersion(uint32_t version) {
  threadChecker_.assertOnValidThread("PSHClient::setBundleVersion");
  bundleVersion_ = version;
}

void PSHClient::setPushConfigUrl(std::optional<plat::Url> url) {
  threadChecker_.assertOnValidThread("PSHClient::setPushConfigUrl");
  pushConfigUrl_ = std::move(url);
}

void PSHClient::setEmProvisionUrl(std::optional<plat::Url> url) {
  threadChecker_.assertOnValidThread("PSHClient::setEmProvisionUrl");
  emProvisionUrl_ = std::move(url);
}

void PSHClient::setModelName(std::string name) {
  threadChecker_.assertOnValidThread("PSHClient::setModelName");
  modelName_ = std::move(name);
}

void PSHClient::setRunInSimulator(bool simulator) {
  threadChecker_.assertOnValidThread("PSHClient::setRunInSimulator");
  isSimulator_ = simulator;
}

void PSHClient::setup() {
  threadChecker_.assertOnValidThread("PSHClient::setup");
  if (bundleIdentifier_.empty()) {
    plat::logLine("no bundle id set");
    return;
  }
  // Has to succeed before anything below runs: the identity store needs the application key, and
  // pushConfig_ is dereferenced further down without another null test.
  if (!loadPushConfig()) {
    plat::logLine("load push config error!");
    return;
  }
  clientNotificationCenter_ = std::make_shared<plat::NotificationCenter>();
  tagAliasMng_ = PSHTagAlias::create();
  messageCenter_ = std::make_shared<PSHMessageCenter>();

  // Page timing and the report session hand each other the app-use
  // session's ends; the network service owns the report session. The cache
  // file is the process's one "VEDUZIDIV"; the client owns the object that
  // keeps it, so that it lives and dies on the client's thread with the rest.
  fileCache_ = PSHFileCache::create(PSHFileCache::kSharedCacheName);
  // Made before the network service exists, because the report session needs it at creation;
  // setNetworkService completes it once the service is there.
  const auto reportIdentity = std::make_shared<PSHClientReportIdentity>(weak_from_this());
  // This local keeps the session alive while the parts are wired, since reportSession_ is only a
  // weak pointer. Ownership passes to the network service when the local is moved into it.
  std::shared_ptr<PSHHttpSession> reportSession =
      PSHHttpSession::create(reportIdentity, fileCache_, plat::Random::shared());
  pageFlowController_ = std::make_shared<PSHPageFlowSession>(fileCache_, reportSession);
  reportSession->setPageFlowSession(pageFlowController_);
  // Must be set before the std::move below empties the local.
  reportSession_ = reportSession;

  // Read before the network service is made, which can ask the client for apsEnvironment, and
  // before the choice of the token check count at the end.
  loadApsEnvironment();

  userDefaults_ = PSHUserDefaults::create(bundleIdentifier_, pushConfig_->applicationKey(), clientNotificationCenter_);
  {
    // The lock covers just the pointer assignment; readRegistrationID may be copying the pointer
    // on another thread at this moment.
    std::lock_guard lock(registrationKeychainMutex_);
    registrationKeychain_ = userDefaults_->defaultKeychain();
  }

  networkService_ = PSHNetworkService::create(weak_from_this(), clientNotificationCenter_, std::move(reportSession));
  reportIdentity->setNetworkService(networkService_);
  // The tag and alias manager was made before there was a client session, so it receives one here,
  // ahead of the first attempt to set the session up.
  tagAliasMng_->setSession(networkService_->clientSession());
  networkService_->trySetupSession();
  pageFlowController_->trySetupSession();

  // In the simulator all the parts are still built; only the reminder about a missing device token
  // is left out.
  if (isSimulator_) return;
  // An absent or unreadable profile counts as production, whatever the configuration says.
  // Production gives 5 reminders at 10 second steps, about 50 seconds; the other cases, such as a
  // profile with no entry, give 100 reminders over about 1000 seconds.
  const bool production = pushConfig_->configApsEnvironment() == PSHPushConfig::kApsProduction ||
                          apsEnvironment_ == PSHApsEnvironmentNoProfileUrl ||
                          apsEnvironment_ == PSHApsEnvironmentUnreadable;
  deviceTokenCheckCount_ = production ? kDeviceTokenChecksProduction : kDeviceTokenChecksDevelopment;
  startDeviceTokenUpdatedCheckTimer();
}

// Afterwards the forwarding methods find null pointers and do nothing. The facts stored by the
// setters and the deviceTokenUpdated_ flag are kept.
void PSHClient::close() {
  threadChecker_.assertOnValidThread("PSHClient::close");
  stopDeviceTokenUpdatedCheckTimer();
  // Crash capture ends while the network service, the owner of the report session, still exists.
  removeCrashReport();
  networkService_.reset();
  userDefaults_.reset();
  pushConfig_.reset();
  messageCenter_.reset();
  pageFlowController_.reset();
  tagAliasMng_.reset();
  fileCache_.reset();
  // Held to the end of the method. A readRegistrationID call on another thread either sees null
  // and returns nullopt, or already has its own reference, which keeps the keychain object alive
  // until it has finished.
  std::lock_guard lock(registrationKeychainMutex_);
  registrationKeychain_.reset();
}

// Touches no client field, only the level of the shared logger controller, as setCloseMode does.
void PSHClient::setDebugMode() {
  PSHLoggerController::shareLoggerController()->setLevel(PSHLevel::debug());
}

void PSHClient::setCloseMode() { PSHLoggerController::shareLoggerController()->setLevel(PSHLevel::off()); }

void PSHClient::setCrashLogON() {
  threadChecker_.assertOnValidThread("PSHClient::setCrashLogON");
  if (isReportCrash_) return;
  std::shared_ptr<PSHHttpSession> session = reportSession();
  if (!session) {
    // Without a report session there is nowhere to file a crash; a later
    // call (after a successful set-up) may still switch capture on.
    PSHClassLogger<"PSHClient">()->logMessage("crash log not started: the client is not set up", std::nullopt,
                                              &PSHLevel::error());
    return;
  }
  // Set only once a session is in hand, so that a call made too early does not use up the single
  // start.
  isReportCrash_ = true;
  crashHandler_ = PSHInstallCrashHandlers(std::move(session));
}

// Does nothing when capture was never started, which lets close call it unconditionally.
void PSHClient::removeCrashReport() {
  threadChecker_.assertOnValidThread("PSHClient::removeCrashReport");
  if (crashHandler_) PSHUninstallCrashHandlers(crashHandler_);
}

bool PSHClient::loadPushConfig() {
  threadChecker_.assertOnValidThread("PSHClient::loadPushConfig");
  pushConfig_ = std::make_shared<PSHPushConfig>();
  if (pushConfig_->loadWithUrl(pushConfigUrl_)) return true;
  // A half-loaded configuration must not stay behind: serverEndpoints, channel and
  // configApsEnvironment take a non-null pushConfig_ as loaded and fall back to defaults
  // otherwise.
  pushConfig_.reset();
  return false;
}

void PSHClient::loadApsEnvironment() {
  threadChecker_.assertOnValidThread("PSHClient::loadApsEnvironment");
  apsEnvironment_ = PSHApsEnvironmentNotRead;
  // A missing URL is only logged here; the nullopt passed on below becomes
  // PSHApsEnvironmentNoProfileUrl.
  if (!emProvisionUrl_) plat::logLine("load aps evi error, no em provision url");
  apsEnvironment_ =
      apsEnvironmentOfProfile(emProvisionUrl_ ? std::optional(emProvisionUrl_->filePath()) : std::nullopt);
}

// A provisioning profile is a signed binary container around a property list, so the entry is
// looked up as raw text instead of being parsed. Failures come back as distinct negative codes,
// which setup uses when it picks the number of token checks.
int32_t PSHClient::apsEnvironmentOfProfile(const std::optional<std::filesystem::path>& profile) {
  if (!profile) return PSHApsEnvironmentNoProfileUrl;
  std::ifstream file(*profile, std::ios::binary);
  if (!file) return PSHApsEnvironmentUnreadable;
  const std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (file.bad()) return PSHApsEnvironmentUnreadable;
  // Read as ISO Latin-1, every byte is one character, so offsets count
  // characters; only ASCII letters change case.
  const std::string text = plat::text::toLower(bytes);
  const size_t start = text.find("aps-environment");
  if (start == std::string::npos) return PSHApsEnvironmentNoEntry;
  const size_t left = text.size() - start;
  // Finds where the value's element closes. In "aps-environment</key><string>production</string>"
  // the closing tag begins at offset 39 from the key, so the value text is those 39 characters,
  // key and tags included. If the tag does not end within 100 characters, the first 50 after the
  // start are used instead, which still leaves room for either word in the usual layout.
  const size_t end = findWithin(text, "</string>", start, std::min<size_t>(100, left));
  const std::string value =
      text.substr(start, end != std::string::npos ? end - start : std::min<size_t>(50, left));
  // A substring test is enough because the text still carries the key and tags. Development is
  // tested first and wins if both words occur.
  if (value.find("development") != std::string::npos) return PSHApsEnvironmentDevelopment;
  if (value.find("production") != std::string::npos) return PSHApsEnvironmentProduction;
  return PSHApsEnvironmentUnknownValue;
}

void PSHClient::updateDeviceToken(const std::vector<uint8_t>& token) {
  threadChecker_.assertOnValidThread("PSHClient::updateDeviceToken");
  if (deviceTokenUpdated_) {
    PSHLogErrorAlert("VAred WARN", "device token should NOT be updated for multi times");
    return;
  }
  stopDeviceTokenUpdatedCheckTimer();
  // Set even when there is no store yet, so a token that arrives before setup also counts as the
  // one token, and the check timer stops at its first firing.
  deviceTokenUpdated_ = true;
  // Before set-up (or after a failed one) there is nobody to hand it to.
  if (!userDefaults_ || !networkService_) return;
  // The report request below is given a session but no token, so the token has to be in the
  // identity store before the session is set up and the request is sent.
  userDefaults_->setCurrentDeviceToken(stringWithDeviceToken(token));
  networkService_->trySetupSession();
  // This expression holds the request only until send returns; anything that needs it longer must
  // take its own reference during send.
  std::make_shared<PSHDeviceTokenReportRequest>(networkService_->clientSession())->send();
}

void PSHClient::setTagAlias(PSHSetTagAliasArg arg) {
  threadChecker_.assertOnValidThread("PSHClient::setTagAlias");
  // Before setup, or after close, the argument is dropped here without an answer to the caller.
  if (tagAliasMng_) tagAliasMng_->setTagAlias(std::move(arg));
}

void PSHClient::reportLaunch(double time) {
  threadChecker_.assertOnValidThread("PSHClient::reportLaunch");
  // Cuts the time to whole seconds, so 1000.75 becomes 1000.0. The cut value is both kept and
  // reported, whereas reportInactive passes its time on unchanged.
  becomeActiveTime_ = static_cast<double>(static_cast<int64_t>(time));
  if (std::shared_ptr<PSHHttpSession> session = reportSession()) session->prepareActive(becomeActiveTime_);
}

void PSHClient::reportInactive(double time) {
  threadChecker_.assertOnValidThread("PSHClient::reportInactive");
  if (std::shared_ptr<PSHHttpSession> session = reportSession()) session->reportInactive(time);
}

void PSHClient::setBadgeNumberReport(int64_t badge) {
  threadChecker_.assertOnValidThread("PSHClient::setBadgeNumberReport");
  if (std::shared_ptr<PSHHttpSession> session = reportSession()) session->badgeNumberManager()->setBadge(badge);
}

// Expects an array with the report code first and the payload second. [5, {"_j_msgid": 42}]
// reports code 5 for message 42; [5] alone, or a payload that is no dictionary, reports message 0.
// An empty array or another kind of value is ignored.
void PSHClient::handleRemoteNotification(const plat::Value& codeAndPayload) {
  threadChecker_.assertOnValidThread("PSHClient::handleRemoteNotification");
  if (!codeAndPayload.isArray() || codeAndPayload.size() < 1) return;
  const int64_t code = codeAndPayload[0].integerValue();
  // One branch is a temporary, so the conditional yields a temporary Value; binding it to a const
  // reference keeps it alive to the end of the method.
  const plat::Value& payload = codeAndPayload.size() > 1 ? codeAndPayload[1] : plat::Value();
  const int64_t messageId = payload.isDictionary() ? payload["_j_msgid"].integerValue() : 0;
  if (std::shared_ptr<PSHHttpSession> session = reportSession()) session->reportMsgStatus(code, messageId);
}

void PSHClient::onDidBecomeActive() {
  threadChecker_.assertOnValidThread("PSHClient::onDidBecomeActive");
  // Another attempt on each activation. setup and updateDeviceToken call trySetupSession as well,
  // so it has to cope with repeated calls.
  if (networkService_) networkService_->trySetupSession();
}

void PSHClient::setViewStart(const std::optional<std::string>& pageName) {
  threadChecker_.assertOnValidThread("PSHClient::setViewStart");
  // Only an absent name is refused; an empty string goes through to the page timing.
  if (!pageName) {
    PSHClassLogger<"PSHClient">()->logMessage("参数错误，pageName不能为空", std::nullopt, &PSHLevel::error());
    return;
  }
  if (pageFlowController_) pageFlowController_->setViewStart(*pageName);
}

void PSHClient::setViewStop(const std::optional<std::string>& pageName) {
  threadChecker_.assertOnValidThread("PSHClient::setViewStop");
  if (!pageName) {
    PSHClassLogger<"PSHClient">()->logMessage("参数错误，pageName不能为空", std::nullopt, &PSHLevel::error());
    return;
  }
  if (pageFlowController_) pageFlowController_->setViewStop(*pageName);
}

void PSHClient::setViewLogSecond(const plat::Value& nameAndSeconds) {
  threadChecker_.assertOnValidThread("PSHClient::setViewLogSecond");
  if (pageFlowController_) pageFlowController_->setViewLogSecond(nameAndSeconds);
}

void PSHClient::setLatitude(const plat::Value& location) {
  threadChecker_.assertOnValidThread("PSHClient::setLatitude");
  if (std::shared_ptr<PSHHttpSession> session = reportSession()) session->locationInfo()->addGpsInfo(location);
}

// Tries both stores independently: a failed keychain write does not keep the user defaults from
// being written. Failures are logged, and the caller is not told.
void PSHClient::synchronizeData() {
  threadChecker_.assertOnValidThread("PSHClient::synchronizeData");
  if (userDefaults_ && !userDefaults_->synchronize()) {
    PSHClassLogger<"PSHClient">()->logMessage("identity not written to the keychain", std::nullopt, &PSHLevel::error());
  }
  if (!plat::UserDefaults::standardUserDefaults()->synchronize()) {
    PSHClassLogger<"PSHClient">()->logMessage("user defaults not written", std::nullopt, &PSHLevel::error());
  }
}

std::optional<std::string> PSHClient::readRegistrationID() const {
  std::shared_ptr<PSHKeychain> keychain;
  {
    // Only the pointer is copied under the lock. The keychain read runs outside it, so a slow read
    // does not hold up setup or close on the push client thread.
    std::lock_guard lock(registrationKeychainMutex_);
    keychain = registrationKeychain_;
  }
  if (!keychain) return std::nullopt;
  const plat::Value stored = keychain->objectForKey(kPSHKeychainUserDefaultsKey);
  // Anything of an unexpected shape, here or in the id itself, is treated as no registration id.
  if (!stored.isDictionary()) return std::nullopt;
  const plat::Value& id = stored[kPSHRegistrationIdKey];
  if (!id.isString()) return std::nullopt;
  return id.asString();
}

std::string PSHClient::stringWithDeviceToken(const std::vector<uint8_t>& token) {
  std::string text;
  text.reserve(token.size() * 2);
  // The width of 2 with zero padding keeps leading zeros: bytes 0x0a and 0xff give "0aff". A
  // 32-byte token thus gives 64 characters.
  for (uint8_t byte : token) text += plat::format("%02x", static_cast<unsigned>(byte));
  return text;
}

// Does not set the number of checks: deviceTokenCheckCount_ must be assigned first, as setup does.
// The weak binding means that a running timer does not keep the client alive.
void PSHClient::startDeviceTokenUpdatedCheckTimer() {
  threadChecker_.assertOnValidThread("PSHClient::startDeviceTokenUpdatedCheckTimer");
  stopDeviceTokenUpdatedCheckTimer();
  deviceTokenCheckTimer_.startRepeating(plat::durationFromSeconds(kDeviceTokenCheckSeconds),
                                        plat::bindWeak(weak_from_this(), &PSHClient::checkDeviceTokenUpdated));
}

// Reached from several paths, among them the timer's own callback and a start with no earlier
// timer, so stopping must be harmless when nothing runs.
void PSHClient::stopDeviceTokenUpdatedCheckTimer() { deviceTokenCheckTimer_.stop(); }

void PSHClient::checkDeviceTokenUpdated() {
  threadChecker_.assertOnValidThread("PSHClient::checkDeviceTokenUpdated");
  // With a count of 5, the first five firings log and bring it down to 0; the sixth finds it below
  // 1 and stops the timer.
  if (deviceTokenUpdated_ || deviceTokenCheckCount_ < 1) {
    stopDeviceTokenUpdatedCheckTimer();
    return;
  }
  --deviceTokenCheckCount_;
  plat::log("%@\n", kDeviceTokenMissingText);
}

// Callers keep the returned pointer for the length of their call, so the session cannot go away
// under them; it is null once the session's owners have let go.
std::shared_ptr<PSHHttpSession> PSHClient::reportSession() const { return reportSession_.lock(); }

PSHServerEndpoints PSHClient::serverEndpoints() const {
  return pushConfig_ ? pushConfig_->serverEndpoints() : PSHServerEndpoints();
}

std::string PSHClient::channel() const { return pushConfig_ ? pushConfig_->pushChanel() : std::string(); }

// Without a loaded configuration this gives the explicit not-configured value, just as channel
// gives an empty string and serverEndpoints a default-made set.
int32_t PSHClient::configApsEnvironment() const {
  return pushConfig_ ? pushConfig_->configApsEnvironment() : PSHPushConfig::kApsNotConfigured;
}
