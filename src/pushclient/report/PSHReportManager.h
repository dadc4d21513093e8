#pragma once
// The delayed resend of a report package whose addresses both failed: after
// 40, 100, 200 and 300 seconds, then no more.

#include <array>
#include <memory>

#include "pushclient/report/PSHReportRequest.h"

class PSHReportManager {
 public:
  static constexpr std::array<double, 4> kPSHReportResendDelays = {40, 100, 200, 300};

  // Schedules the next resend of `package` on the current run loop; false
  // when all four were done.
  static bool startDelaySend(const std::shared_ptr<PSHReportRequest>& request,
                             const std::shared_ptr<PSHReportPackage>& package);
  // The timer's work: the same package goes out again, under the same flag.
  static void doSendReport(const std::shared_ptr<PSHReportRequest>& request,
                           const std::shared_ptr<PSHReportPackage>& package);
};
