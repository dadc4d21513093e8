#pragma once
// The pages of one app-use session: a page being timed, the pages that
// finished (name and whole seconds, in the order they finished) and those
// started but not finished, which wait on a list of their own.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/value.h"

class PSHFileCache;

// One page's timing.
struct PSHPage {
  // "unknow" stands for a page made without a name.
  explicit PSHPage(std::optional<std::string> name = std::nullopt);

  void PFStart(double time) { startTime = time; }
  // Finishes the page at `time`: its duration is the whole seconds since
  // its start, and at least 1 (also when the clock was set back), so a
  // finished page never reads as unfinished.
  void PFStop(double time);

  std::string pageName;
  double startTime = 0;  // seconds since 1970
  int64_t duration = 0;  // seconds; 0 while not finished
};

class PSHPageFlow {
 public:
  // The key of the last session's finished pages in the file cache.
  static constexpr const char* kLastFlowKey = "__PSHPFLastFlow";

  // A finished page (non-zero duration) joins the finished list as
  // {name: seconds}; an unfinished one the waiting list.
  void AddPage(const PSHPage& page);
  // The finished list, into the file cache.
  void writeToFile(PSHFileCache& fileCache) const;
  // Takes the finished list the file cache holds (and removes it there);
  // false when it holds none.
  bool readFromFile(PSHFileCache& fileCache);
  void clearFlow();

  // An array of one-entry dictionaries {page name: seconds}.
  const plat::Value& pageFlow() const { return pageFlow_; }
  std::vector<PSHPage>& tempFlow() { return tempFlow_; }
  const std::vector<PSHPage>& tempFlow() const { return tempFlow_; }
  uint64_t duration() const { return duration_; }
  const std::string& reportDays() const { return reportDays_; }
  const std::string& reportTime() const { return reportTime_; }

 private:
  plat::Value pageFlow_ = plat::Value::array();
  std::vector<PSHPage> tempFlow_;
  uint64_t duration_ = 0;
  std::string reportDays_;
  std::string reportTime_;
};

// What the page-flow session needs when an app-use session ends: the
// report session sends a launch report, then the ended session's terminate
// report with its pages, between its start and close times.
class PSHPageFlowReporter {
 public:
  virtual ~PSHPageFlowReporter() = default;
  virtual void reportLaunch() = 0;
  virtual void reportActive(const PSHPageFlow& actives) = 0;
};

// Times the pages of the current app-use session. Lives on the push client
// thread; the client owns the one instance.
class PSHPageFlowSession {
 public:
  PSHPageFlowSession(std::shared_ptr<PSHFileCache> fileCache, std::weak_ptr<PSHPageFlowReporter> reporter);

  void trySetupSession();
  void setupSession();
  // Sends the launch and terminate reports and forgets the session's pages.
  void closeSession();
  // The last session's finished pages, from the file cache.
  void resumeLastFlow();
  void setViewStart(const std::string& pageName);
  void setViewStop(const std::string& pageName);
  // [page name, seconds]; anything else is refused with an error line.
  void setViewLogSecond(const plat::Value& nameAndSeconds);
  // The app leaves the foreground at `time`: every page is finished then
  // and the finished list is written to the file cache.
  void savePageFlowWithTime(double time);
  // The app becomes active at `time`: the current page is timed afresh.
  void resetCurrentPage(double time);

  const std::optional<PSHPage>& currentPage() const { return currentPage_; }
  const std::optional<PSHPageFlow>& currentFlow() const { return currentFlow_; }
  double startTime() const { return startTime_; }
  bool isSetup() const { return isSetup_; }

 private:
  PSHPageFlow& flow();

  std::shared_ptr<PSHFileCache> fileCache_;
  std::weak_ptr<PSHPageFlowReporter> reporter_;
  bool isSetup_ = false;
  std::optional<PSHPageFlow> currentFlow_;
  std::optional<PSHPage> currentPage_;
  std::optional<PSHPage> tempPage_;
  std::vector<PSHPage> tempFlow_;
  double startTime_ = 0;
};
