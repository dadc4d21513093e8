#include "pushclient/model/PSHPageFlow.h"

#include <cmath>

#include "platform/foundation/text/format.h"
#include "pushclient/model/PSHFileCache.h"
#include "pushclient/utilities/PSHLogger.h"

namespace {

const std::shared_ptr<PSHLogger>& logger() {
  static const std::shared_ptr<PSHLogger> logger = PSHLogger::loggerForClass("PSHPageFlow");
  return logger;
}

}  // namespace

PSHPage::PSHPage(std::optional<std::string> name) : pageName(name ? std::move(*name) : "unknow") {}

void PSHPage::PFStop(double time) {
  const double elapsed = time - startTime;
  duration = elapsed < 1.0 ? 1 : static_cast<int64_t>(std::trunc(elapsed));
}

void PSHPageFlow::AddPage(const PSHPage& page) {
  if (page.duration == 0) {
    tempFlow_.push_back(page);
    return;
  }
  plat::Value entry = plat::Value::dictionary({{page.pageName, page.duration}});
  logger()->logMessage(std::nullopt,
                       plat::format("add page to flow succed.info:%@", entry.description()), &PSHLevel::debug());
  pageFlow_.append(std::move(entry));
}

void PSHPageFlow::writeToFile(PSHFileCache& fileCache) const { fileCache.setObject(PSHObject(pageFlow_), kLastFlowKey); }

bool PSHPageFlow::readFromFile(PSHFileCache& fileCache) {
  if (!fileCache.hasObjectForKey(kLastFlowKey)) return false;
  std::optional<plat::Value> stored = fileCache.objectForKey(kLastFlowKey).toValue();
  fileCache.removeObjectForKey(kLastFlowKey);
  if (stored && stored->isArray()) pageFlow_ = std::move(*stored);
  return true;
}

void PSHPageFlow::clearFlow() {
  pageFlow_ = plat::Value::array();
  tempFlow_.clear();
}
