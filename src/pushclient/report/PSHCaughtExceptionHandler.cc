/*
 * Files crashes left by earlier runs into the report session's crash-log set. install starts the
 * capture and then works through its pending records; each one either raises the count of a
 * matching entry or becomes a new entry. The set is then written to the file cache, and the
 * records are discarded only after that write succeeds. The thread checks tie this work to one
 * thread, because the set is changed in place without a lock.
 */
#include "pushclient/report/PSHCaughtExceptionHandler.h"

#include "platform/foundation/text/format.h"
#include "pushclient/report/PSHReportTypes.h"
#include "pushclient/utilities/PSHDeviceUtilities.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

// The version that crashed travels with its record: an update between the
// crash and its report does not relabel it.
constexpr const char* kVersionNote = "versionname";

constexpr size_t kFirstTraceFrame = 4;
constexpr size_t kTraceFrames = 5;

}  // namespace

std::unique_ptr<PSHCaughtExceptionHandler> PSHCaughtExceptionHandler::install(
    std::shared_ptr<PSHHttpSession> reportSession) {
  // Read from the session here, because the pointer is moved into the handler further down.
  const std::filesystem::path recordFile = reportSession->fileCache()->fileNameForKey(kRecordFileName);
  plat::Error error;
  std::unique_ptr<plat::CrashCapture> capture =
      plat::CrashCapture::install(recordFile, {{kVersionNote, PSHAppVersionName()}}, &error);
  if (!capture) {
    PSHClassLogger<"PSHCaughtExceptionHandler">()->logMessage(
        plat::format("crash capture unavailable: %@", error.description()), std::nullopt, &PSHLevel::error());
    return nullptr;
  }
  // The constructor is private, so std::make_unique could not call it.
  std::unique_ptr<PSHCaughtExceptionHandler> handler(
      new PSHCaughtExceptionHandler(std::move(reportSession), std::move(capture)));
  handler->fileEarlierCrashes();
  return handler;
}

PSHCaughtExceptionHandler::PSHCaughtExceptionHandler(std::shared_ptr<PSHHttpSession> reportSession,
                                                     std::unique_ptr<plat::CrashCapture> capture)
    : reportSession_(std::move(reportSession)), capture_(std::move(capture)) {}

PSHCaughtExceptionHandler::~PSHCaughtExceptionHandler() {
  threadChecker_.assertOnValidThread("PSHCaughtExceptionHandler::~PSHCaughtExceptionHandler");
}

void PSHCaughtExceptionHandler::fileEarlierCrashes() {
  threadChecker_.assertOnValidThread("PSHCaughtExceptionHandler::fileEarlierCrashes");
  // Without pending records the stored crash log is left as it is.
  if (capture_->pendingRecords().empty()) return;
  for (const plat::CrashRecord& crash : capture_->pendingRecords()) handleException(crash);
  // A reference to the session's live set, so it already holds what handleException just added or
  // counted.
  PSHObject::Set& logSet = reportSession_->logSet();
  reportSession_->fileCache()->setObject(logSet.members.empty() ? PSHObject() : PSHObject(logSet), kPSHCrashLogKey);
  if (!reportSession_->fileCache()->synchronize()) {
    // Kept for the next launch, which files them again from scratch.
    PSHClassLogger<"PSHCaughtExceptionHandler">()->logMessage("crash records could not be stored", std::nullopt,
                                                              &PSHLevel::error());
    return;
  }
  capture_->discardPendingRecords();
}

void PSHCaughtExceptionHandler::handleException(const plat::CrashRecord& crash) {
  threadChecker_.assertOnValidThread("PSHCaughtExceptionHandler::handleException");
  const std::vector<std::string> addresses = changeStackTraceToStringFrom(crash);
  const std::string trace = traceText(crash.frames);
  const std::string message = description(crash);

  // Taken by non-const reference, because a match updates the count inside the stored entry.
  for (PSHObject& entry : reportSession_->logSet().members) {
    // An entry has the form [record, trace text]. Those of another shape, or without a text
    // message, are passed over and stay in the set.
    if (!entry.isArray() || entry.array().size() < 2 || !entry.array()[0].isDictionary()) continue;
    PSHObject::Dictionary& record = entry.array()[0].dictionary();
    const PSHObject& oldTrace = entry.array()[1];
    const auto oldMessage = record.find("message");
    if (!oldTrace.isString() || oldMessage == record.end() || !oldMessage->second.isString()) continue;
    if (!p_compareOldExceptionTrace(oldTrace.scalar().asString(), trace, oldMessage->second.scalar().asString(),
                                    message)) {
      continue;
    }
    const auto count = record.find("count");
    // A missing or non-numeric count is read as 1, the entry's own first crash, so this one makes
    // it 2.
    const int64_t seen = count != record.end() && count->second.isNumber() ? count->second.scalar().integerValue() : 1;
    record["count"] = PSHObject(plat::Value(seen + 1));
    // Only the first match counts. Its crash time, version and device details remain those of the
    // crash that created the entry.
    return;
  }

  // The entry carries the whole stack, while the shorter trace text serves for matching.
  plat::Value::Array stack;
  for (const std::string& line : addresses) stack.push_back(plat::Value(line));
  const std::string crashedVersion = crash.note(kVersionNote);
  // A record without a version note gets the version running now.
  const std::string version = crashedVersion.empty() ? PSHAppVersionName() : crashedVersion;
  // Channel and network status are read when the crash is filed, not when it happened. Without an
  // identity the channel is absent and the network status is 0.
  std::shared_ptr<PSHReportIdentity> identity = reportSession_->identity();
  const plat::Value record = plat::Value::dictionary({
      {"stacktrace", plat::Value(std::move(stack))},
      {"message", message},
      {"count", static_cast<int64_t>(1)},
      {"crashtime", crash.time},
      {"versionname", version},
      {"versioncode", version},
      {"device_info", PSHDeviceInfoDictionary(identity ? identity->channel() : std::nullopt)},
      {"networktype", PSHNetworkStatusName(identity ? identity->currentNetworkStatus() : 0)},
  });
  // The trace text must stay the second element: the loop above compares later crashes with it.
  reportSession_->logSet().members.push_back(PSHObject(PSHObject::Array{PSHObject(record), PSHObject(plat::Value(trace))}));
}

std::vector<std::string> PSHCaughtExceptionHandler::changeStackTraceToStringFrom(const plat::CrashRecord& crash) {
  return crash.frames;
}

// Indices count from 0, so a stack of six frames gives two lines and one of four or fewer gives an
// empty text; such crashes are told apart by message alone. The cut also removes whatever follows
// the address: "4 App 0x1a main" leaves "4 App ". A line without "0x" stays whole, as find then
// returns npos.
std::string PSHCaughtExceptionHandler::traceText(const std::vector<std::string>& frames) {
  std::string text;
  for (size_t i = kFirstTraceFrame; i < frames.size() && i < kFirstTraceFrame + kTraceFrames; ++i) {
    text += frames[i].substr(0, frames[i].find("0x"));
  }
  return text;
}

// The result is half of what identifies a crash, so new wording would stop later crashes from
// matching entries already stored.
std::string PSHCaughtExceptionHandler::description(const plat::CrashRecord& crash) {
  if (crash.kind == plat::CrashRecord::Kind::Signal) return plat::format("Signal %d was raised.", crash.signal);
  return crash.reason.empty() ? crash.exceptionType : crash.reason;
}

bool PSHCaughtExceptionHandler::p_compareOldExceptionTrace(const std::string& oldTrace, const std::string& currentTrace,
                                                           const std::string& oldMessage,
                                                           const std::string& currentMessage) {
  return oldTrace == currentTrace && oldMessage == currentMessage;
}

std::unique_ptr<PSHCaughtExceptionHandler> PSHInstallCrashHandlers(std::shared_ptr<PSHHttpSession> reportSession) {
  return PSHCaughtExceptionHandler::install(std::move(reportSession));
}

// Leaves the caller's pointer null. The destructor checks the thread, so this belongs on the one
// that installed the handler.
void PSHUninstallCrashHandlers(std::unique_ptr<PSHCaughtExceptionHandler>& handler) { handler.reset(); }
