// Where the demo's services listen: read from the demo's own configuration,
// and refused with a reason when the configuration does not keep them here.

#include "service_ports.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Reads the demo's real files from the source tree, so a port changed there must be changed here
// too.
TEST(ServicePorts, TheDemosConfigurationNamesFivePortsOnLoopback) {
  std::string error;
  std::optional<ServicePorts> ports =
      readServicePorts(HB_SOURCE_DIR "/app/demo", HB_SOURCE_DIR "/app/demo/services.hosts", error);
  ASSERT_TRUE(ports) << error;
  EXPECT_EQ(ports->addressService, 47100);
  EXPECT_EQ(ports->core, 47101);
  EXPECT_EQ(ports->report, 47102);
  EXPECT_EQ(ports->registration, 47103);
  EXPECT_EQ(ports->upload, 47104);
}

// Writes small bundles and host tables to order, so that a test can spoil one part of a
// configuration and keep the rest valid.
class ServicePortsErrors : public ::testing::Test {
 protected:
  // A bundle whose PushConfig.plist has these entries besides the app key.
  fs::path bundle(const std::string& entries) {
    // The counter is shared with `hosts()` and goes up on every call, so no path is used twice.
    // The case table needs this: it builds all its files before the first one is read.
    const fs::path folder = dir_ / ("bundle" + std::to_string(++bundles_));
    fs::create_directories(folder);
    std::ofstream(folder / "PushConfig.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "<key>APP_KEY</key><string>4d3f0a9c2b7e15d8a6c09e21</string>\n"
        << entries << "</dict>\n</plist>\n";
    return folder;
  }
  fs::path hosts(const std::string& text) {
    const fs::path file = dir_ / ("table" + std::to_string(++bundles_) + ".hosts");
    std::ofstream(file) << text;
    return file;
  }

  // A complete set of push entries that keeps every service on loopback. The order matters,
  // because cases below cut this text at a key and drop everything after it; the two report URLs
  // must stay last, with the attribute URL at the end.
  static constexpr const char* kLoopbackPush =
      "<key>ADDRESS_SERVICE_HOSTS</key><array><string>127.0.0.1</string><string>127.0.0.1</string>"
      "<string>127.0.0.1</string><string>127.0.0.1</string></array>\n"
      "<key>ADDRESS_SERVICE_PORT</key><integer>5000</integer>\n"
      "<key>CORE_SERVER_HOST</key><string>127.0.0.1</string>\n"
      "<key>CORE_SERVER_PORT</key><integer>5001</integer>\n"
      "<key>REPORT_URL</key><string>http://127.0.0.1:5002/v2/report</string>\n"
      "<key>ATTRIBUTE_REPORT_URL</key><string>http://127.0.0.1:5002/v1/user/</string>\n";
  static constexpr const char* kRoutes =
      "pushmsg.example.invalid 127.0.0.1:5003\nalog.analytics.example.invalid 127.0.0.1:5004\n";

  hbtest::TempDir dir_;
  int bundles_ = 0;
};

TEST_F(ServicePortsErrors, EachSaysWhatKeepsAServiceAway) {
  std::string error;
  // The unspoiled pair must read first. Otherwise a mistake in the shared text could make the
  // cases below fail for a reason of its own.
  std::optional<ServicePorts> ports = readServicePorts(bundle(kLoopbackPush), hosts(kRoutes), error);
  ASSERT_TRUE(ports) << error;
  EXPECT_EQ(ports->registration, 5003);

  const std::string push = kLoopbackPush;
  // Cases that cut the text keep what stands before a key and append a replacement. Cutting at
  // `<key>REPORT_URL` drops both URLs, since the `<key>` prefix keeps it from matching inside
  // `ATTRIBUTE_REPORT_URL`. Cutting at `<key>ATTRIBUTE` keeps the report URL on port 5002 and adds
  // an attribute URL on 5009, which gives the two different ports.
  const struct {
    const char* name;
    fs::path bundle;
    fs::path hosts;
    // A fragment of the expected reason, so the temporary folder's changing path need not be
    // spelled out.
    std::string says;
  } cases[] = {
      {"no bundle", dir_ / "missing", hosts(kRoutes), "PushConfig.plist: "},
      {"push servers elsewhere", bundle("<key>CORE_SERVER_PORT</key><integer>5001</integer>\n"), hosts(kRoutes),
       "the push address service and core server are not on 127.0.0.1"},
      {"reports elsewhere",
       bundle(push.substr(0, push.find("<key>REPORT_URL")) +
              "<key>REPORT_URL</key><string>http://192.0.2.1:5002/v2/report</string>\n"),
       hosts(kRoutes), "the push report URL is http://192.0.2.1:5002/v2/report, not on 127.0.0.1"},
      {"reports on two ports",
       bundle(push.substr(0, push.find("<key>ATTRIBUTE")) +
              "<key>ATTRIBUTE_REPORT_URL</key><string>http://127.0.0.1:5009/v1/user/</string>\n"),
       hosts(kRoutes), "the report and attribute URLs name different ports"},
      {"no host table", bundle(kLoopbackPush), dir_ / "missing.hosts", "missing.hosts: cannot be read"},
      {"registration not routed", bundle(kLoopbackPush), hosts("alog.analytics.example.invalid 127.0.0.1:5004\n"),
       "the host table routes no push registration service (pushmsg.example.invalid) to 127.0.0.1 with a port"},
      {"uploads routed without a port", bundle(kLoopbackPush),
       hosts("pushmsg.example.invalid 127.0.0.1:5003\nalog.analytics.example.invalid 127.0.0.1\n"),
       "the host table routes no analytics upload service (alog.analytics.example.invalid) to 127.0.0.1 with a port"},
      {"uploads routed off the machine", bundle(kLoopbackPush),
       hosts("pushmsg.example.invalid 127.0.0.1:5003\nalog.analytics.example.invalid 192.0.2.1:80\n"),
       "the host table routes no analytics upload service"},
  };
  for (const auto& c : cases) {
    // Fresh for each case, so a reason left by an earlier one cannot satisfy the check.
    std::string said;
    EXPECT_FALSE(readServicePorts(c.bundle, c.hosts, said)) << c.name;
    EXPECT_NE(said.find(c.says), std::string::npos) << c.name << "\n  said: " << said;
  }
}

}  // namespace
