// fakeservices run as `make run` runs it: where it listens, how it stops (by
// its time or a signal, exiting 0), and its refusals: a port already held
// (status 1), a bad command line or configuration (status 2).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fakeservices/support/free_ports.h"
#include "support/child_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Gives each test its own five free ports and a temporary configuration that names them, then runs
// the real program as a child process against it. The ports are only free when chosen, not
// reserved: they are released before the child starts, so the child can bind them.
class FakeServicesProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    // The index fixes the service throughout: 0 is the push address service (UDP), 1 the core
    // server (TCP), 2 the reports, 3 registration, 4 analytics uploads. Both report URLs below
    // share index 2.
    ports_ = fakeservices_test::freeLoopbackPorts(5);
    fs::create_directories(dir_ / "bundle");
    // The stream is a temporary, destroyed at the end of its statement. That flushes and closes
    // the file, so the child started later reads it whole.
    std::ofstream(dir_ / "bundle" / "PushConfig.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
        << "<key>APP_KEY</key><string>4d3f0a9c2b7e15d8a6c09e21</string>\n"
        << "<key>ADDRESS_SERVICE_HOSTS</key><array><string>127.0.0.1</string><string>127.0.0.1</string>"
        << "<string>127.0.0.1</string><string>127.0.0.1</string></array>\n"
        << "<key>ADDRESS_SERVICE_PORT</key><integer>" << ports_[0] << "</integer>\n"
        << "<key>CORE_SERVER_HOST</key><string>127.0.0.1</string>\n"
        << "<key>CORE_SERVER_PORT</key><integer>" << ports_[1] << "</integer>\n"
        << "<key>REPORT_URL</key><string>http://127.0.0.1:" << ports_[2] << "/v2/report</string>\n"
        << "<key>ATTRIBUTE_REPORT_URL</key><string>http://127.0.0.1:" << ports_[2] << "/v1/user/</string>\n"
        << "</dict>\n</plist>\n";
    std::ofstream(dir_ / "services.hosts") << "pushmsg.example.invalid 127.0.0.1:" << ports_[3] << "\n"
                                           << "alog.analytics.example.invalid 127.0.0.1:" << ports_[4] << "\n";
  }

  // The fixture's own options come first and the test's after them. A test can therefore name an
  // option again: the `none.hosts` case passes a second `--hosts` and expects the program to
  // complain about that one, not the valid table.
  hbtest::ChildResult run(std::vector<std::string> arguments, const hbtest::ChildOutputWatcher& watcher = {}) {
    std::vector<std::string> all = {"--bundle", (dir_ / "bundle").string(), "--hosts",
                                    (dir_ / "services.hosts").string()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    return hbtest::runChild(FAKESERVICES_PATH, all, {}, watcher);
  }

  std::string at(size_t index) const { return "127.0.0.1:" + std::to_string(ports_[index]); }

  hbtest::TempDir dir_;
  std::vector<uint16_t> ports_;
};

TEST_F(FakeServicesProgram, ListensWhereTheConfigurationSaysAndStopsWhenItsTimeIsUp) {
  // With zero seconds the program still opens its services before its time is up, so the test sees
  // a full start and stop without waiting.
  const hbtest::ChildResult result = run({"--seconds", "0"});
  ASSERT_TRUE(result.exited) << result.output;
  EXPECT_EQ(result.exitCode, 0) << result.output;
  const std::string expected = "fakeservices: push address service: listening on UDP " + at(0) +
                               "\nfakeservices: push core server: listening on TCP " + at(1) +
                               "\nfakeservices: push report service: listening on HTTP " + at(2) +
                               "\nfakeservices: push registration service: listening on HTTP " + at(3) +
                               "\nfakeservices: analytics upload service: listening on HTTP " + at(4) +
                               "\nfakeservices: stopped: its time was up\n";
  // Only the beginning is compared, so lines printed after the stop do not matter, but the order
  // of the six lines does.
  EXPECT_EQ(result.output.substr(0, expected.size()), expected);
}

TEST_F(FakeServicesProgram, ATerminationOrInterruptStopsItCleanly) {
  for (const int signal : {SIGTERM, SIGINT}) {
    // Declared inside the loop so that each signal gets a fresh run and a fresh flag.
    bool sent = false;
    const hbtest::ChildResult result = run({}, [&](pid_t child, const std::string& output) {
      // The upload service is the last of the five to report that it listens, so the signal
      // arrives with all of them open. The search looks through the output gathered, which may
      // still hold that line on a later call; the flag keeps the signal from being sent again.
      if (!sent && output.find("analytics upload service: listening") != std::string::npos) {
        sent = true;
        ::kill(child, signal);
      }
    });
    ASSERT_TRUE(result.exited) << result.output;
    EXPECT_EQ(result.exitCode, 0) << result.output;
    // Without `--seconds` in the arguments, this line shows that the signal ended the run and not
    // a time limit.
    EXPECT_NE(result.output.find("fakeservices: stopped: a signal"), std::string::npos) << result.output;
  }
}

TEST_F(FakeServicesProgram, APortAlreadyHeldIsRefusedAndNothingStaysOpen) {
  // Another program's listener on the core server's port.
  const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Index 1 is the second service to open, so the address service on index 0 already listens when
  // the program meets the refusal.
  address.sin_port = htons(ports_[1]);
  ASSERT_EQ(::bind(held, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(held, 1), 0);

  // The limit only matters if the program wrongly starts: it would then stop by itself after 30
  // seconds with status 0 and fail the check below, where a refusal ends with status 1.
  const hbtest::ChildResult result = run({"--seconds", "30"});
  ::close(held);
  ASSERT_TRUE(result.exited) << result.output;
  EXPECT_EQ(result.exitCode, 1) << result.output;
  EXPECT_NE(result.output.find("fakeservices: push core server: cannot listen on 127.0.0.1 port " +
                               std::to_string(ports_[1]) + ": Address already in use"),
            std::string::npos)
      << result.output;

  // The address service, opened before, is closed again: it can run at once.
  const hbtest::ChildResult again = run({"--seconds", "0"});
  // Status 0 needs all five ports to open, including the one held above, which is why the test's
  // own socket is closed before this run.
  EXPECT_EQ(again.exitCode, 0) << again.output;
}

TEST_F(FakeServicesProgram, RefusesABadCommandLineOrConfiguration) {
  const struct {
    std::vector<std::string> arguments;
    const char* says;
    // Whether the usage text must appear as well. A bad command line brings it, while a
    // configuration that cannot be read gives only the reason.
    bool usage;
  } cases[] = {
      {{"--seconds"}, "--seconds needs a value", true},
      {{"--seconds", "soon"}, "--seconds needs a number of seconds from 0 to 86400, not 'soon'", true},
      {{"--message-after", "-1"}, "--message-after needs a number of seconds from 0 to 86400, not '-1'", true},
      {{"--port", "1"}, "unexpected argument '--port'", true},
      {{"--hosts", (dir_ / "none.hosts").string()}, "none.hosts: cannot be read", false},
  };
  for (const auto& c : cases) {
    const hbtest::ChildResult result = run(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << result.output;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // output begins with the program's name.
    EXPECT_EQ(result.output.rfind("fakeservices: ", 0), 0u) << result.output;
    EXPECT_NE(result.output.find(c.says), std::string::npos) << result.output;
    // Compared with the flag in both directions: usage text that appears for a configuration error
    // fails just as missing text does for a bad argument.
    EXPECT_EQ(result.output.find("usage: fakeservices") != std::string::npos, c.usage) << result.output;
  }
  // Started without the fixture's options, so this also shows that help needs neither a bundle nor
  // a host table.
  const hbtest::ChildResult help = hbtest::runChild(FAKESERVICES_PATH, {"--help"});
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.output.rfind("usage: fakeservices", 0), 0u) << help.output;
}

}  // namespace
