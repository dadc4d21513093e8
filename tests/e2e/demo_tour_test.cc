// The demo application end to end, as `make run` runs it: the fake services
// and the host on a fresh device through the demo's tour. Every subsystem
// says what it did, both programs end, the host with status 0, every screen
// the tour snapshots is written, and nothing listens afterwards.

#include <sys/socket.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "fakeservices/support/free_ports.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The names of the tour's snapshots, in its order.
std::vector<std::string> snapshotNames(const fs::path& scenario) {
  std::ifstream file(scenario);
  std::vector<std::string> names;
  static const std::regex kSnapshot(R"(^\s*snapshot\s+(\S+)\s*$)");
  for (std::string line; std::getline(file, line);) {
    std::smatch match;
    if (std::regex_match(line, match, kSnapshot)) names.push_back(match[1]);
  }
  return names;
}

TEST(DemoTour, EverySubsystemAtWorkAndNothingLeftRunning) {
  hbtest::TempDir temp;
  const fs::path snapshots = temp / "snapshots";
  const hbtest::ChildResult run =
      hbtest::runChild("/bin/bash", {HB_SOURCE_DIR "/scripts/run_demo.sh", HB_BUILD_DIR},
                       {{"SNAPSHOT_DIR", snapshots.string()}, {"DEVICE_DIR", (temp / "device").string()}});
  ASSERT_TRUE(run.exited) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;

  const struct {
    const char* subsystem;
    const char* says;
  } lines[] = {
      {"services up", "fakeservices: analytics upload service: listening on HTTP 127.0.0.1:47104"},
      {"page loaded", "Finished load of: file://"},
      {"bridge", "[console.log] Round trip: sent \"hello from the page\""},
      {"device information", "eval: Device: "},
      {"location", "eval: Watch: 2 positions"},
      {"network change", "eval: Network: "},
      {"camera", "eval: Camera: Picture file: hb_photo_"},
      {"barcode", "eval: QR_CODE"},
      {"card", "eval: Card number"},
      {"in-app browser", "eval: Browser: "},
      // Waited for by the scenario: the line is there, and the run's status says it came true.
      {"lock set", "=== 'Pattern set: 0,1,2,4,6,7,8'"},
      {"lock verified", "eval: Lock: Verified."},
      {"background and foreground", "Events: active, pause, resign, resume"},
      {"push lookup", "fakeservices: push address service: lookup answered"},
      {"push registered", "fakeservices: push core server: device registered as uid 7001"},
      {"push logged in", "notification kPSHNetworkDidLoginNotification"},
      {"push message sent", "fakeservices: push core server: message 1 sent"},
      {"push message received",
       "notification kPSHNetworkDidReceiveMessageNotification: {\"content\":\"Hello from the push service\""},
      {"push message acknowledged", "fakeservices: push core server: message 1 acknowledged by uid 7001"},
      {"push registration", "fakeservices: push registration service: registration of device token "},
      {"notification opened", "fakeservices: push registration service: notification report accepted"},
      {"analytics at launch", "fakeservices: analytics upload service: envelope 1 accepted: app key "},
      {"analytics after the return", "fakeservices: analytics upload service: envelope 2 accepted: app key "},
      {"host done", "hbhost: scenario finished"},
      {"services stopped", "fakeservices: stopped: a signal"},
  };
  for (const auto& line : lines) {
    EXPECT_NE(run.output.find(line.says), std::string::npos) << line.subsystem << ": no \"" << line.says << "\"";
  }
  // Nothing refused, and no error of the bridge's (its lines begin so). The
  // push client may log a closed connection: a network change closes its
  // session, and the core server's message waits for the next login.
  for (const char* never : {"refused", "with problems", "scenario stopped at", "\nERROR: "}) {
    EXPECT_EQ(run.output.find(never), std::string::npos) << "\"" << never << "\" in the output";
  }
  if (HasFailure()) ADD_FAILURE() << run.output;

  const std::vector<std::string> names = snapshotNames(HB_SOURCE_DIR "/app/demo/tour.scenario");
  EXPECT_FALSE(names.empty());
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(snapshots / (name + ".png"))) << name;
  EXPECT_TRUE(fs::exists(snapshots / "window.png"));

  // Both programs have ended: the services' ports are free again.
  EXPECT_TRUE(fakeservices_test::loopbackPortIsFree(SOCK_DGRAM, 47100));
  for (uint16_t port : {47101, 47102, 47103, 47104}) {
    EXPECT_TRUE(fakeservices_test::loopbackPortIsFree(SOCK_STREAM, port)) << port;
  }
}

}  // namespace
