/*
 * Forwards the fault injector's calls to one process-wide WriteFaultPlan, created on first use, so
 * that tests and file operations share the same count and state.
 */
#include "platform/foundation/files/file_faults.h"

#include "platform/foundation/files/write_fault_plan.h"

namespace plat {

namespace {
WriteFaultPlan& plan() {
  static WriteFaultPlan plan;
  return plan;
}
}  // namespace

void FileFaults::failNthWrite(int n) { plan().failNth(n); }
void FileFaults::failEveryWrite() { plan().failEvery(); }
void FileFaults::reset() { plan().reset(); }
int FileFaults::writeCount() { return plan().count(); }
bool FileFaults::writeShouldFail() { return plan().nextWriteFails(); }

}  // namespace plat
