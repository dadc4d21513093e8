/*
 * Opens five fake services on loopback ports and turns their callbacks into log lines. The address
 * service directs clients to the core and report servers, and a login at the core server starts
 * the schedule that later calls sendMessage. Server callbacks log directly, but news for the
 * schedule is posted to the caller's run loop, which keeps the schedule's state on one thread. The
 * upload service judges request bodies with readEnvelopeSummary.
 */
#include "demo_services.h"

#include <string>

#include "analytics/core/VVANWorker.h"
#include "envelope_summary.h"
#include "platform/foundation/text/format.h"

using fakeservices::FakeAddressAction;
using fakeservices::FakeHttpRequest;
using fakeservices::FakeHttpResponse;
using fakeservices::FakePushActivity;
using fakeservices::FakePushPacket;
using fakeservices::FakeUploadServer;

namespace {

constexpr const char* kAddressService = "push address service";
constexpr const char* kCore = "push core server";
constexpr const char* kReport = "push report service";
constexpr const char* kRegistration = "push registration service";
constexpr const char* kUpload = "analytics upload service";

std::string loopback(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

// Joins with "; " between entries and gives an empty string for an empty list.
std::string problemsText(const std::vector<std::string>& problems) {
  std::string text;
  for (const std::string& problem : problems) text += (text.empty() ? "" : "; ") + problem;
  return text;
}

// The packets the client sends, as a person reading along wants them told.
std::string describePacket(const FakePushPacket& packet, const fakeservices::FakePushCoreServer::Registration& answer) {
  // The answer is used only for a registration, whose uid is assigned by the server; the other
  // texts draw on the packet itself.
  switch (packet.command) {
    case fakeservices::kFakePushRegistration:
      return "device registered as uid " + std::to_string(answer.uid) + " (" + answer.registrationID + ")";
    case fakeservices::kFakePushLogin:
      return "uid " + std::to_string(packet.u32(0)) + " logged in";
    case fakeservices::kFakePushHeartbeat:
      return "heartbeat from uid " + std::to_string(packet.u32(0));
    case fakeservices::kFakePushMessageReceipt:
      return "message " + std::to_string(packet.u32(7)) + " acknowledged by uid " + std::to_string(packet.u32(2));
    case fakeservices::kFakePushSetTagAlias:
      return "tags and alias set";
    case fakeservices::kFakePushDeviceToken: {
      size_t offset = 4;
      return "device token " + packet.str(offset) + " reported";
    }
    // Commands without a text of their own still show up in the log by number.
    default:
      return "packet of command " + std::to_string(packet.command);
  }
}

}  // namespace

// Each service is created, given its observer and only then announced, so a constructor that
// throws leaves no "listening" line for its service. The schedule is built before core_ exists;
// that works because it hears of logins only through the observer installed on core_ further down.
DemoServices::DemoServices(const ServicePorts& ports, plat::Duration messageDelay, EventLog& log, plat::RunLoop& loop)
    : ports_(ports),
      log_(log),
      loop_(loop),
      messageSchedule_(loop, messageDelay, [this] { return sendMessage(); },
                       [this](const std::string& what) { log_.line(kCore, what); }) {
  // The defaults of Registration serve as the demo's identity: the report server takes its uid and
  // password from them, and onPushActivity describes registrations with the same defaults.
  const fakeservices::FakePushCoreServer::Registration identity;

  addressService_ = std::make_unique<fakeservices::FakeAddressService>(nullptr, ports.addressService);
  // The core server, the address for later fallbacks, the report service; and the attribute service.
  addressService_->setDefaultAction(FakeAddressAction::replyWithAddresses(
      {loopback(ports.core), loopback(ports.core), loopback(ports.report)}, loopback(ports.report)));
  // Reads the ports from the member copy, because the callback runs after the constructor's
  // parameter may be gone.
  addressService_->observe([this](const plat::Data&, const FakeAddressAction&) {
    log_.line(kAddressService, "lookup answered: core server at " + loopback(ports_.core) + ", reports at " +
                                   loopback(ports_.report));
  });
  log_.line(kAddressService, "listening on UDP " + loopback(ports.addressService));

  core_ = std::make_unique<fakeservices::FakePushCoreServer>(nullptr, ports.core);
  core_->observe([this](const FakePushActivity& activity) { onPushActivity(activity); });
  log_.line(kCore, "listening on TCP " + loopback(ports.core));

  report_ = std::make_unique<fakeservices::FakeReportServer>(identity.uid, identity.password, nullptr, ports.report);
  report_->observe([this](const fakeservices::ReceivedReport& report, const FakeHttpResponse& answer) {
    // Used only for the report path; content that is not an array counts as 0 items.
    const plat::Value& items = report.body["content"];
    std::string what = report.path == fakeservices::FakeReportServer::kReportPath
                           ? "report of " + std::to_string(items.isArray() ? items.asArray().size() : 0) + " item(s)"
                           : "attribute report";
    // Problems are listed beside the status, so the log shows both what was wrong and what the
    // client was told.
    what += report.problems.empty() ? " accepted" : " with problems (" + problemsText(report.problems) + ")";
    log_.line(kReport, what + ", answered " + std::to_string(answer.status));
  });
  log_.line(kReport, "listening on HTTP " + loopback(ports.report));

  registration_ = std::make_unique<fakeservices::FakeRegistrationServer>(nullptr, ports.registration);
  registration_->observe([this](const fakeservices::ReceivedRegistration& request, const FakeHttpResponse&) {
    const plat::Value& token = request.body["device_token"];
    // The bare path is the fallback text for requests that match none of the cases below.
    std::string what = request.path;
    if (request.path == "/register" || request.path == "/launch") {
      // The explicit std::string is needed because two character pointers cannot be added. A token
      // that is missing or not a string is shown as "(none)".
      what = (request.path == "/register" ? "registration" : "launch") + std::string(" of device token ") +
             (token.isString() ? token.asString() : std::string("(none)"));
    } else if (request.path == "/push_logs") {
      what = "notification report";
    }
    log_.line(kRegistration, what + (request.problems.empty() ? " accepted"
                                                                : " refused: " + problemsText(request.problems)));
  });
  log_.line(kRegistration, "listening on HTTP " + loopback(ports.registration));

  upload_ = std::make_unique<FakeUploadServer>(nullptr, ports.upload);
  // Answers 1 for a POST whose body reads as an envelope and 0 otherwise. It captures nothing, so
  // it shares no state with the demo.
  upload_->handle([](const FakeHttpRequest& request) {
    const bool envelope = request.method == "POST" && readEnvelopeSummary(request.body).has_value();
    return FakeUploadServer::thriftAnswer(FakeUploadServer::responseBytes(envelope ? 1 : 0));
  });
  upload_->observe([this](const FakeHttpRequest& request, const FakeHttpResponse&) {
    // Parsed again here, since the observer receives the request and the answer but not the
    // handler's summary.
    std::optional<EnvelopeSummary> envelope = readEnvelopeSummary(request.body);
    if (!envelope || request.path != VVANWorker::kPath) {
      log_.line(kUpload, request.method + " " + request.path + " refused: not an envelope");
      return;
    }
    // The byte count is the length the envelope states in its own field, not a measured size.
    log_.line(kUpload, plat::format("envelope %d accepted: app key %@, log entry of %d bytes (%@)",
                                    envelope->serialNumber, envelope->appKey, envelope->entryLength,
                                    envelope->encrypted ? "encrypted" : "compressed"));
  });
  log_.line(kUpload, "listening on HTTP " + loopback(ports.upload));
}

// Members are destroyed in reverse order of declaration, so the servers go before the schedule and
// the references their callbacks use. Reordering the fields would break this.
DemoServices::~DemoServices() = default;

// On the server's thread; the message's schedule hears of logins and closed
// connections on the caller's loop.
void DemoServices::onPushActivity(const FakePushActivity& activity) {
  // Copied out because the posted tasks run later, when the activity may no longer exist.
  const size_t connection = activity.connection;
  switch (activity.kind) {
    case FakePushActivity::Kind::Connected:
      return log_.line(kCore, "client connected");
    case FakePushActivity::Kind::Closed:
      log_.line(kCore, "client disconnected");
      // Posted rather than called, so that closing, logging in and the message timer all take
      // their turn on the loop and need no lock between them.
      loop_.post([this, connection] { messageSchedule_.closed(connection); });
      return;
    case FakePushActivity::Kind::Packet:
      break;
  }
  // Only the Packet kind gets this far; the other kinds have returned, so the packet is not
  // touched for them.
  log_.line(kCore, describePacket(*activity.packet, fakeservices::FakePushCoreServer::Registration()));
  // A registration alone does not start the message timer; the login does.
  if (activity.packet->command == fakeservices::kFakePushLogin) {
    loop_.post([this, connection] { messageSchedule_.loggedIn(connection); });
  }
}

// Called by the schedule on the loop. The result goes back to the schedule, and a message that
// could not be sent leaves no "sent" line.
bool DemoServices::sendMessage() {
  if (!core_->sendMessage(0, kMessageID, kMessageContent)) return false;
  log_.line(kCore, "message " + std::to_string(kMessageID) + " sent: " + kMessageContent);
  return true;
}
