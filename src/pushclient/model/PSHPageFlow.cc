/*
 * Times pages between start and stop calls and gathers the finished ones for a session report. One
 * page is current; starting another sends it to the flow's waiting list, and stopping the newer
 * one brings it back. savePageFlowWithTime records all open pages as finished but also keeps
 * copies of them, which trySetupSession reopens with the session's start time. The finished list
 * survives in the file cache between those two calls.
 */
#include "pushclient/model/PSHPageFlow.h"

#include <cmath>

#include "platform/foundation/text/format.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/utilities/PSHDataUtilities.h"
#include "pushclient/utilities/PSHLogger.h"

PSHPage::PSHPage(std::optional<std::string> name) : pageName(name ? std::move(*name) : "unknow") {}

void PSHPage::PFStop(double time) {
  const double elapsed = time - startTime;
  // An elapsed time of 12.9 gives 12, while 0.4 or a negative time gives 1. A result of 0 would
  // make AddPage put the page back among the waiting ones.
  duration = elapsed < 1.0 ? 1 : static_cast<int64_t>(std::trunc(elapsed));
}

void PSHPageFlow::AddPage(const PSHPage& page) {
  if (page.duration == 0) {
    tempFlow_.push_back(page);
    return;
  }
  plat::Value entry = plat::Value::dictionary({{page.pageName, page.duration}});
  PSHClassLogger<"PSHPageFlow">()->logMessage(
      std::nullopt, plat::format("add page to flow succed.info:%@", entry.description()), &PSHLevel::debug());
  pageFlow_.append(std::move(entry));
}

void PSHPageFlow::writeToFile(PSHFileCache& fileCache) const { fileCache.setObject(PSHObject(pageFlow_), kLastFlowKey); }

bool PSHPageFlow::readFromFile(PSHFileCache& fileCache) {
  if (!fileCache.hasObjectForKey(kLastFlowKey)) return false;
  std::optional<plat::Value> stored = fileCache.objectForKey(kLastFlowKey).toValue();
  // The key is removed even if the stored value turns out not to be an array, so a saved list is
  // taken once at most.
  fileCache.removeObjectForKey(kLastFlowKey);
  if (stored && stored->isArray()) pageFlow_ = std::move(*stored);
  return true;
}

void PSHPageFlow::clearFlow() {
  pageFlow_ = plat::Value::array();
  tempFlow_.clear();
}

PSHPageFlowSession::PSHPageFlowSession(std::shared_ptr<PSHFileCache> fileCache,
                                       std::weak_ptr<PSHPageFlowReporter> reporter)
    : fileCache_(std::move(fileCache)), reporter_(std::move(reporter)) {}

PSHPageFlow& PSHPageFlowSession::flow() {
  // Pages may be logged before any session is set up; the flow is made on first use to hold them.
  if (!currentFlow_) currentFlow_.emplace();
  return *currentFlow_;
}

void PSHPageFlowSession::setupSession() {
  if (isSetup_) return;
  // A flow left from before the setup is reported only with two or more finished pages; with fewer
  // it is replaced unreported.
  if (currentFlow_ && currentFlow_->pageFlow().size() >= 2) closeSession();
  currentFlow_.emplace();
  startTime_ = PSHCurrentTime();
  isSetup_ = true;
}

void PSHPageFlowSession::trySetupSession() {
  setupSession();
  // This must follow setupSession, which replaces the flow: pages read earlier would be lost, as
  // reading also removes them from the file cache.
  resumeLastFlow();
  if (tempPage_) {
    PSHPage page = *tempPage_;
    page.startTime = startTime_;
    page.duration = 0;
    currentPage_ = page;
  }
  for (PSHPage page : tempFlow_) {
    page.startTime = startTime_;
    // Zero marks the page as unfinished, so AddPage sends it to the waiting list.
    page.duration = 0;
    flow().AddPage(page);
  }
  tempPage_.reset();
  tempFlow_.clear();
}

void PSHPageFlowSession::closeSession() {
  if (std::shared_ptr<PSHPageFlowReporter> reporter = reporter_.lock()) {
    reporter->reportLaunch();
    // The reporter gets a reference to the live flow, so the flow may be cleared only after this
    // call.
    reporter->reportActive(flow());
  }
  if (currentFlow_) currentFlow_->clearFlow();
  currentFlow_.reset();
  startTime_ = 0;
  isSetup_ = false;
}

void PSHPageFlowSession::resumeLastFlow() {
  if (fileCache_) (void)flow().readFromFile(*fileCache_);
}

void PSHPageFlowSession::setViewStart(const std::string& pageName) {
  if (currentPage_) {
    PSHClassLogger<"PSHPageFlow">()->logMessage(
        std::nullopt, plat::format("Last Page log did not stop,Please stop it,info:%@", currentPage_->pageName),
        &PSHLevel::debug());
    // The waiting page keeps its start time, so its duration includes the pages opened over it. If
    // A starts at 100, B runs from 110 to 115 and A stops at 120, B gets 5 and A 20.
    PSHPage waiting = *currentPage_;
    waiting.duration = 0;
    flow().AddPage(waiting);
  }
  PSHPage page(pageName);
  page.PFStart(PSHCurrentTime());
  currentPage_ = page;
}

void PSHPageFlowSession::setViewStop(const std::string& pageName) {
  const double now = PSHCurrentTime();
  if (currentPage_ && currentPage_->pageName == pageName) {
    currentPage_->PFStop(now);
    flow().AddPage(*currentPage_);
    currentPage_.reset();
    std::vector<PSHPage>& waiting = flow().tempFlow();
    if (!waiting.empty()) {
      // The page that was put aside last becomes current again.
      currentPage_ = waiting.back();
      waiting.pop_back();
    }
    return;
  }
  std::vector<PSHPage>& waiting = flow().tempFlow();
  for (auto page = waiting.begin(); page != waiting.end(); ++page) {
    if (page->pageName != pageName) continue;
    // The page is copied before erase destroys it, and the return below ends the loop whose
    // iterator erase made invalid.
    PSHPage stopped = *page;
    stopped.PFStop(now);
    waiting.erase(page);
    flow().AddPage(stopped);
    return;
  }
  PSHClassLogger<"PSHPageFlow">()->logMessage(
      std::nullopt, plat::format("this page never start,or has already stoped,info:%@", pageName), &PSHLevel::debug());
  PSHClassLogger<"PSHPageFlow">()->logMessage(
      plat::format("there's no such page:%@ start,please check wether set that viewLog start,info:%@", pageName,
                   PSH_TRACE_TEXT()),
      std::nullopt, &PSHLevel::warn());
}

void PSHPageFlowSession::setViewLogSecond(const plat::Value& nameAndSeconds) {
  // A negative duration is refused like a missing one: a finished page never lasts less than nothing.
  if (!nameAndSeconds.isArray() || nameAndSeconds.size() < 2 || !nameAndSeconds[0].isString() ||
      nameAndSeconds[1].integerValue() < 0) {
    PSHClassLogger<"PSHPageFlow">()->logMessage(
        plat::format("page log error,duration or pageName missing,error info:%@", nameAndSeconds.description()),
        std::nullopt, &PSHLevel::error());
    return;
  }
  PSHPage page(nameAndSeconds[0].asString());
  page.duration = nameAndSeconds[1].integerValue();
  flow().AddPage(page);
}

void PSHPageFlowSession::savePageFlowWithTime(double time) {
  PSHPageFlow& current = flow();
  // The open pages are copied before they are finished below, so that trySetupSession can reopen
  // them.
  if (currentPage_) tempPage_ = currentPage_;
  if (!current.tempFlow().empty()) tempFlow_ = current.tempFlow();
  std::vector<PSHPage> waiting = std::exchange(current.tempFlow(), {});
  for (PSHPage& page : waiting) {
    page.PFStop(time);
    current.AddPage(page);
  }
  if (currentPage_) {
    // Only a copy is finished; currentPage_ stays open with its old start time.
    PSHPage stopped = *currentPage_;
    stopped.PFStop(time);
    current.AddPage(stopped);
  }
  if (fileCache_) current.writeToFile(*fileCache_);
}

void PSHPageFlowSession::resetCurrentPage(double time) {
  if (!currentPage_) return;
  // Without a new start, the next stop would count again the seconds savePageFlowWithTime had
  // already recorded.
  currentPage_->duration = 0;
  currentPage_->startTime = time;
}
