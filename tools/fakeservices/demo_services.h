#pragma once
// The demo's services, all at once on 127.0.0.1: the push address service
// (its answer names the core and report servers here), the push core server
// (registers and logs the client in, then sends it one message a set time
// after it logged in, see MessageSchedule, and reports its acknowledgement),
// the push report
// service, the push registration service and the analytics upload service
// (which accepts every envelope). Each prints where it listens and what
// happens to an EventLog.

#include <memory>

#include "event_log.h"
#include "message_schedule.h"
#include "fakeservices/fake_address_service.h"
#include "fakeservices/fake_push_core_server.h"
#include "fakeservices/fake_registration_server.h"
#include "fakeservices/fake_report_server.h"
#include "fakeservices/fake_upload_server.h"
#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/run_loop.h"
#include "service_ports.h"

class DemoServices {
 public:
  // What the core server sends once the client has logged in.
  static constexpr uint32_t kMessageID = 1;
  static constexpr const char* kMessageContent =
      R"({"title":"Demo","message":"Hello from the push service","content_type":"text",)"
      R"("extras":{"from":"fakeservices"}})";

  // Opens every service, printing where each listens; the message timer
  // runs on `loop` (the caller's). std::runtime_error naming the service and
  // its port when one cannot listen there (another program holds the port).
  DemoServices(const ServicePorts& ports, plat::Duration messageDelay, EventLog& log, plat::RunLoop& loop);
  ~DemoServices();
  DemoServices(const DemoServices&) = delete;
  DemoServices& operator=(const DemoServices&) = delete;

 private:
  void onPushActivity(const fakeservices::FakePushActivity& activity);
  bool sendMessage();

  const ServicePorts ports_;
  EventLog& log_;
  plat::RunLoop& loop_;
  MessageSchedule messageSchedule_;  // on `loop_`
  // Last: their threads, which report here, end first.
  std::unique_ptr<fakeservices::FakeAddressService> addressService_;
  std::unique_ptr<fakeservices::FakePushCoreServer> core_;
  std::unique_ptr<fakeservices::FakeReportServer> report_;
  std::unique_ptr<fakeservices::FakeRegistrationServer> registration_;
  std::unique_ptr<fakeservices::FakeUploadServer> upload_;
};
