/*
 * Resends a failed package by timer, with the package's own reSendTimerIndex choosing the delay.
 */
#include "pushclient/report/PSHReportManager.h"

#include "platform/foundation/runloop/run_loop.h"
#include "pushclient/report/PSHReportSender.h"

bool PSHReportManager::startDelaySend(const std::shared_ptr<PSHReportRequest>& request,
                                      const std::shared_ptr<PSHReportPackage>& package) {
  // Index 0 waits 40 seconds and index 3 waits 300; at 4, or below 0, nothing is scheduled.
  const int64_t index = package->reSendTimerIndex;
  if (index < 0 || index >= static_cast<int64_t>(kPSHReportResendDelays.size())) return false;
  // The timer keeps the request and its package, as a scheduled resend must.
  (void)plat::RunLoop::current().addTimer(plat::durationFromSeconds(kPSHReportResendDelays[static_cast<size_t>(index)]),
                                          [request, package] { doSendReport(request, package); });
  return true;
}

// The index moves when the timer fires, not when it is set, so the next failure picks the next
// delay. If the sender is gone by then, nothing is sent.
void PSHReportManager::doSendReport(const std::shared_ptr<PSHReportRequest>& request,
                                    const std::shared_ptr<PSHReportPackage>& package) {
  package->reSendTimerIndex += 1;
  if (std::shared_ptr<PSHReportSender> sender = request->sender()) sender->resendPackage(request, package);
}
