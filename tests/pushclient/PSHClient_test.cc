// The client core: the provisioning profile's environment, the token text,
// the warnings while no device token comes, and a second token refused.

#include "pushclient/PSHClient.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/log/log.h"
#include "pushclient/support/client_world.h"
#include "support/temp_dir.h"

namespace {

using pshtest::ClientWorld;

TEST(PSHClientTest, TheProfileNamesItsEnvironmentOnlyNearItsEntry) {
  hbtest::TempDir dir;
  // 120 blanks put the end tag more than 100 characters away, and the 50 characters then searched
  // hold no part of "development".
  const std::string far(120, ' ');
  struct Case {
    const char* name;
    std::optional<std::string> contents;  // absent: no file
    int32_t environment;
  };
  // The development row puts non-text bytes before the key and capitals in both key and value;
  // none of these may hide the entry. The last row ends right after the key's name, so there is
  // nothing left to search and the value must count as unknown.
  const std::vector<Case> cases = {
      {"no file", std::nullopt, PSHApsEnvironmentUnreadable},
      {"no entry", "<plist><dict><key>name</key><string>x</string></dict></plist>", PSHApsEnvironmentNoEntry},
      {"development", "\x01\xff<key>APS-Environment</key>\n\t<string>Development</string>", PSHApsEnvironmentDevelopment},
      {"production", "<key>aps-environment</key><string>production</string>", PSHApsEnvironmentProduction},
      {"neither", "<key>aps-environment</key><string>staging</string>", PSHApsEnvironmentUnknownValue},
      // The value is looked for before a "</string>" within 100 characters,
      // else within the next 50 only.
      {"end tag far away", "<key>aps-environment</key>" + far + "development</string>", PSHApsEnvironmentUnknownValue},
      {"no end tag, value near", "<key>aps-environment</key><string>production", PSHApsEnvironmentProduction},
      {"entry at the very end", "<key>aps-environment", PSHApsEnvironmentUnknownValue},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row has a file name of its own, so the row without contents names a path that was never
    // written, profile1.
    const std::filesystem::path file = dir.path() / ("profile" + std::to_string(++index));
    if (c.contents) std::ofstream(file, std::ios::binary) << *c.contents;
    EXPECT_EQ(PSHClient::apsEnvironmentOfProfile(file), c.environment);
  }
  EXPECT_EQ(PSHClient::apsEnvironmentOfProfile(std::nullopt), PSHApsEnvironmentNoProfileUrl);
}

TEST(PSHClientTest, ATokenIsWrittenAsLowerCaseHexadecimal) {
  std::vector<uint8_t> token(32);
  // The sum passes 255 and is cut to its low byte: index 11 gives 259, which becomes 3 and must be
  // written "03". Without that zero the text would fall short of the 64 characters expected below.
  for (size_t i = 0; i < token.size(); ++i) token[i] = static_cast<uint8_t>(i * 9 + 0xA0);
  const std::string text = PSHClient::stringWithDeviceToken(token);
  EXPECT_EQ(text.size(), 64u);
  EXPECT_EQ(text.substr(0, 8), "a0a9b2bb");
  EXPECT_EQ(text.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(PSHClient::stringWithDeviceToken({}), "");
}

TEST(PSHClientTest, WithoutATokenAProductionAppIsWarnedFiveTimesTenSecondsApart) {
  plat::LogCapture log;
  ClientWorld world(plat::Value::Dictionary{{"APS_FOR_PRODUCTION", "1"}});
  DADedoduz::setupWithOption(plat::Value());
  EXPECT_EQ(world.onClient([](PSHClient& client) { return client.deviceTokenCheckCount(); }), 5);
  const std::string line = std::string(PSHClient::kDeviceTokenMissingText) + "\n";
  // Each warning is due on the tenth second; the push thread writes it
  // before virtual time can pass that second.
  world.runFor(9.9);
  // Each round looks just before and just after a due time: no warning at 9.9 seconds, one at
  // 10.1, then on to 19.9 for the next round. The fifth round ends at 59.9.
  for (size_t warned = 1; warned <= 5; ++warned) {
    EXPECT_EQ(log.count(line), warned - 1);
    world.runFor(0.2);
    EXPECT_EQ(log.count(line), warned);
    world.runFor(9.8);
  }
  // At ten seconds apart, ten more warnings would fit into this time; the count must stay at 5 and
  // the timer be stopped.
  world.runFor(100);
  EXPECT_EQ(log.count(line), 5u);
  EXPECT_FALSE(world.onClient([](PSHClient& client) { return client.isDeviceTokenCheckTimerRunning(); }));
}

TEST(PSHClientTest, ADevelopmentProfileGetsAHundredWarningsAndATokenEndsThem) {
  plat::LogCapture log;
  ClientWorld world(plat::Value::Dictionary{{"APS_FOR_PRODUCTION", "0"}});
  // The profile must be in the bundle before setup, or the client would find none and settle for 5
  // checks instead of 100.
  world.env().device().writeBundleFile("embedded.mobileprovision",
                                       "<key>aps-environment</key>\n<string>development</string>");
  DADedoduz::setupWithOption(plat::Value());
  EXPECT_EQ(world.onClient([](PSHClient& client) { return client.apsEnvironment(); }), PSHApsEnvironmentDevelopment);
  EXPECT_EQ(world.onClient([](PSHClient& client) { return client.deviceTokenCheckCount(); }), 100);
  world.runFor(31);
  EXPECT_EQ(log.count("Not get deviceToken yet"), 3u);

  DADedoduz::registerDeviceToken({1, 2});
  // The first token has already ended the warnings; the second adds one log line and no packet.
  DADedoduz::registerDeviceToken({3, 4});
  world.runFor(60);
  EXPECT_EQ(log.count("Not get deviceToken yet"), 3u);
  EXPECT_EQ(log.count("VAredLog ERROR: VAred WARN\ndevice token should NOT be updated for multi times"), 1u);
  EXPECT_FALSE(world.onClient([](PSHClient& client) { return client.isDeviceTokenCheckTimerRunning(); }));
  const std::vector<fakeservices::FakePushPacket> reports = world.core().packetsOf(fakeservices::kFakePushDeviceToken);
  ASSERT_EQ(reports.size(), 1u) << "only the first token is reported";
  // The token text begins after four other bytes in this packet, so reading starts at 4.
  size_t offset = 4;
  EXPECT_EQ(reports[0].str(offset), "0102");
}

TEST(PSHClientTest, WithoutAProfileTheClientSaysSoAndCountsItAsProduction) {
  plat::LogCapture log;
  ClientWorld world(plat::Value::Dictionary{{"APS_FOR_PRODUCTION", "0"}});
  DADedoduz::setupWithOption(plat::Value());
  EXPECT_EQ(world.onClient([](PSHClient& client) { return client.apsEnvironment(); }), PSHApsEnvironmentNoProfileUrl);
  // The configuration says "0", yet the count is 5 and not 100: the absent profile outweighs that
  // setting.
  EXPECT_EQ(world.onClient([](PSHClient& client) { return client.deviceTokenCheckCount(); }), 5);
  EXPECT_TRUE(log.contains("load aps evi error, no em provision url"));
}

TEST(PSHClientTest, CrashCaptureStartsOnceIntoTheReportSession) {
  ClientWorld world;
  DADedoduz::setupWithOption(plat::Value());
  DADedoduz::crashLogON();
  DADedoduz::crashLogON();
  // The flag is read after both calls, so a repeated call must not switch the capture off again.
  EXPECT_TRUE(world.onClient([](PSHClient& client) { return client.isReportCrash(); }));
  // The registration id is read on the caller's thread while the client
  // thread works: the keychain copy is shared under its lock.
  EXPECT_EQ(DADedoduz::registrationID(), "");
}

}  // namespace
