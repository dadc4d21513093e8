/*
 * Exercises how recorded analytics data becomes a log entry and how a server's reply changes the
 * client. Records are pushed into the lists of VivIdedeInternal, toData turns them into an entry,
 * and the tests read logEntry or decode the returned bytes. Replies go the other way through
 * verifyResponseData, which can leave an imprint that later entries carry. The back-off level, the
 * stored configuration and the entry live behind shared instances, so an earlier step shapes a
 * later one: records and level must be set before toData, and resetForTesting stands in for a new
 * launch.
 */
#include <gtest/gtest.h>

#include "analytics/core/VivIdedeInternal.h"
#include "analytics/core/VivIdedeJob.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/utilities/VVANUtil.h"
#include "core/analytics_test_records.h"
#include "fakeservices/fake_upload_server.h"
#include "platform/foundation/log/log.h"
#include "platform/security/crypto/crypto.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;
using plat::Value;

VivIdedeInternal& internal() { return VivIdedeInternal::sharedInstance(); }
VivIdedeThrift& thrift() { return VivIdedeThrift::sharedInstance(); }

// The session ID decides which instant message the error is grouped into, so the caller picks it
// to steer the grouping.
std::shared_ptr<VVANError> crashIn(const std::string& sessionID) {
  auto error = std::make_shared<VVANError>();
  error->setContext(std::string("boom"));
  error->setSession_id(sessionID);
  return error;
}

std::shared_ptr<VVANEkv> keyedIn(const std::string& sessionID, bool game = false) {
  auto keyed = VVANEkv::initWithId("k", std::nullopt, {{"text", Value("t")}}, game);
  // For a record that is no game event, initWithId takes only strings and drops the number, so
  // both values are set again directly.
  keyed->setValues({{"text", Value("t")}, {"number", Value(7)}});  // as a game event keeps them
  keyed->setSession_id(sessionID);
  return keyed;
}

// Both times are in seconds and ts marks the end of the session; the entry derives the start by
// subtracting the duration.
std::shared_ptr<VVANTerminate> sessionEnd(double ts, double duration) {
  auto terminate = std::make_shared<VVANTerminate>(duration);
  terminate->setTs(ts);
  terminate->setSession_id(std::string("S1"));
  return terminate;
}

// The pushed records reach the entry during toData, so the build has to come before the copy. A
// failed build is reported with EXPECT_TRUE because the ASSERT macros need a function that returns
// void.
VVTUALogEntry builtEntry() {
  EXPECT_TRUE(thrift().toData());
  return thrift().logEntry();
}

// GoogleTest makes a new fixture object for each test, so every test gets its own AnalyticsWorld,
// started before the test body runs.
class VivIdedeThriftTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.start(); }
  AnalyticsWorld world_;
};

TEST_F(VivIdedeThriftTest, BackOffLevelsDecideWhatTheEntryCarries) {
  // Each row pushes one event and one session of 5 s. Level 1 withholds the message but keeps the
  // session at 5000 ms, level 2 reports the session as 60000 ms instead, and level 3 sends
  // neither.
  const struct {
    int32_t defcon;
    size_t messages;
    std::vector<int64_t> sessionDurations;
  } rows[] = {{0, 1, {5000}}, {1, 0, {5000}}, {2, 0, {60000}}, {3, 0, {}},
              // A level no rule knows is no back-off: everything goes.
              {4, 1, {5000}}, {7, 1, {5000}}, {-1, 1, {5000}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.defcon);
    VivIdedeJob::sharedInstance().updateDefcon(Value(row.defcon));
    internal().events().push_back(antest::countedEvent("e"));
    internal().terminates().push_back(sessionEnd(world_.now(), 5));
    const VVTUALogEntry entry = builtEntry();
    // The list is dereferenced even where no message is expected. That works because the row for
    // level 0 runs first: once a message list has been sent, it stays set and goes out empty under
    // back-off. A back-off row placed first would find it unset.
    EXPECT_EQ(entry.instant_msgs()->size(), row.messages);
    std::vector<int64_t> durations;
    for (const auto& session : *entry.sessions()) durations.push_back(session->duration());
    EXPECT_EQ(durations, row.sessionDurations);
    // Clears what this row left behind, so that the next row's counts come from its own event and
    // session end.
    internal().removeCacheData();
  }
}

TEST_F(VivIdedeThriftTest, UnderBackOffAMessageListNeverSentStaysOutOfTheEntry) {
  VivIdedeJob::sharedInstance().updateDefcon(Value(1));
  internal().events().push_back(antest::countedEvent("e"));
  internal().terminates().push_back(sessionEnd(world_.now(), 5));
  std::optional<plat::Data> bytes = thrift().toData();
  ASSERT_TRUE(bytes);
  // Decoding the bytes shows which optional fields really travelled, so an unset list can be told
  // from one that is set but empty.
  std::shared_ptr<VVTUALogEntry> sent = VivIdedeThrift::fromData(*bytes);
  EXPECT_FALSE(sent->instant_msgsIsSet());
  ASSERT_TRUE(sent->sessionsIsSet());
  EXPECT_EQ(sent->sessions()->size(), 1u);
  // The event withheld by back-off is discarded by the build, not kept for a later entry.
  EXPECT_TRUE(internal().events().empty());

  // Once sent, the list goes out empty under back-off.
  VivIdedeJob::sharedInstance().updateDefcon(Value(0));
  internal().events().push_back(antest::countedEvent("e"));
  ASSERT_TRUE(thrift().toData());
  VivIdedeJob::sharedInstance().updateDefcon(Value(1));
  internal().events().push_back(antest::countedEvent("e"));
  bytes = thrift().toData();
  ASSERT_TRUE(bytes);
  sent = VivIdedeThrift::fromData(*bytes);
  ASSERT_TRUE(sent->instant_msgsIsSet());
  EXPECT_TRUE(sent->instant_msgs()->empty());
}

TEST_F(VivIdedeThriftTest, SessionsInMillisecondsWithPagesAndLocation) {
  // With an end at 1000.5 s and a length of 10.25 s, the entry ends at 1000500 ms and starts at
  // 1000500 - 10250 = 990250 ms. Both fractions are exact in binary, so the expected values need
  // no rounding.
  auto terminate = sessionEnd(1000.5, 10.25);
  terminate->pageViews().push_back(Value::array({Value("home"), Value(3)}));
  // A page view needs a name and a duration. This one has no second element, so it is skipped with
  // a logged exception while the page before it still goes out.
  terminate->pageViews().push_back(Value::array({Value("broken")}));
  terminate->setLatitude(39.9);
  terminate->setLongitude(116.4);
  terminate->setGps_time(1600000000123);
  internal().terminates().push_back(terminate);
  plat::LogCapture log;
  const VVTUALogEntry entry = builtEntry();
  ASSERT_EQ(entry.sessions()->size(), 1u);
  const VVTSession& session = *entry.sessions()->at(0);
  EXPECT_EQ(session.end_time(), 1000500);
  EXPECT_EQ(session.start_time(), 990250);
  EXPECT_EQ(session.duration(), 10250);
  ASSERT_EQ(session.pages()->size(), 1u);
  EXPECT_EQ(session.pages()->at(0)->page_name(), "home");
  EXPECT_EQ(session.pages()->at(0)->duration(), 3000);
  EXPECT_TRUE(log.contains("Exception occurred: "));
  ASSERT_EQ(session.locations()->size(), 1u);
  // The position time is in milliseconds already and passes through unchanged, unlike the session
  // times and the page's 3 s, which are multiplied by 1000.
  EXPECT_EQ(session.locations()->at(0)->ts(), 1600000000123);
}

// The counted event and the error each open a message of their own, although both belong to S1.
// Keyed events are placed afterwards: the one of S1 joins an existing message, while the game
// event of S2 finds none and opens the third.
TEST_F(VivIdedeThriftTest, InstantMessagesGroupBySessionAndGameEventsKeepTheirOwnList) {
  auto labelled = antest::countedEvent("buy");
  labelled->setLabel(std::string("shoes"));
  internal().events().push_back(labelled);
  internal().errors().push_back(crashIn("S1"));
  internal().ekv().push_back(keyedIn("S1"));
  internal().ekv().push_back(keyedIn("S2", true));
  const VVTUALogEntry entry = builtEntry();
  const auto& messages = *entry.instant_msgs();
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0]->events()->size(), 1u);
  // A counted event's label becomes the string value of a property named after the event ID.
  EXPECT_EQ(messages[0]->events()->at(0)->properties()->at("buy")->string_value(), "shoes");
  // The keyed event lands in the last message of its session: the error's.
  EXPECT_EQ(messages[1]->errors()->size(), 1u);
  ASSERT_EQ(messages[1]->events()->size(), 1u);
  const auto& properties = *messages[1]->events()->at(0)->properties();
  EXPECT_EQ(properties.at("text")->string_value(), "t");
  // A property value carries either the string or the number, so the field of the other kind must
  // stay unset.
  EXPECT_FALSE(properties.at("text")->long_valueIsSet());
  EXPECT_EQ(properties.at("number")->long_value(), 7);
  EXPECT_EQ(messages[2]->id(), "S2");
  EXPECT_TRUE(messages[2]->events()->empty());
  ASSERT_TRUE(messages[2]->game_events());
  EXPECT_EQ(messages[2]->game_events()->size(), 1u);
}

TEST_F(VivIdedeThriftTest, TheFirstLaunchRecordTravelsInOneEnvelopeOnly) {
  EXPECT_TRUE(thrift().logEntry().activate_msg());
  internal().events().push_back(antest::countedEvent("e"));
  // Writing the envelope is what marks the launch record as delivered: the time is stored in
  // milliseconds under vvActivateMsg. Reading the entry beforehand does not use the record up.
  ASSERT_TRUE(internal().generateEnvelopeFile());
  EXPECT_EQ(VivIdedeConfig::configureWithKey("vvActivateMsg").integerValue(),
            static_cast<int64_t>(world_.now() * 1000));
  EXPECT_FALSE(thrift().logEntry().activate_msg());
  thrift().resetForTesting();  // the next launch
  // After the reset only the stored time can tell the client that the record has gone out.
  EXPECT_FALSE(thrift().logEntry().activate_msg());
}

TEST_F(VivIdedeThriftTest, ClientStatisticsComeFromTheStoredCounters) {
  EXPECT_EQ(builtEntry().client_stats()->successful_requests(), 0);
  VivIdedeConfig::incrementRequest(true, 120);
  VivIdedeConfig::incrementRequest(true, 0);
  VivIdedeConfig::incrementRequest(false, 30);
  const VVTUALogEntry entry = builtEntry();
  EXPECT_EQ(entry.client_stats()->successful_requests(), 2);
  EXPECT_EQ(entry.client_stats()->failed_requests(), 1);
  // The time is that of the latest request, here the failed one, and not the sum of 150 ms.
  EXPECT_EQ(entry.client_stats()->last_request_spent_ms(), 30);
}

TEST(VivIdedeImprint, ChecksumOfAnEmptyImprintIsTheDigestOfItsVersion) {
  VVTImprint imprint(std::map<std::string, std::shared_ptr<VVTImprintValue>>{}, 3, std::nullopt);
  const plat::crypto::Md5Digest digest = plat::crypto::md5(std::string_view("3"));
  // With no properties to add, only the version's decimal text is hashed; the 16 digest bytes are
  // compared as hexadecimal text.
  EXPECT_EQ(VivIdedeThrift::generateImprintChecksum(imprint), VVANUtil::bytesToHexString(digest.data(), 16));
  EXPECT_FALSE(VivIdedeThrift::validateImprintChecksum(nullptr));
  // An imprint whose property map was never set fails validation, unlike one whose map is set but
  // empty, which can still have a checksum.
  VVTImprint withoutMap;
  EXPECT_FALSE(VivIdedeThrift::validateImprintChecksum(&withoutMap));
}

TEST_F(VivIdedeThriftTest, RepliesAreAcceptedByTheirCodeAndOnlyValidImprintsAreKept) {
  using Imprint = fakeservices::FakeUploadServer::Imprint;
  // Turns a client-side imprint into the fake server's form. The right checksum is the one
  // imprintWith computed over the same properties and version, so only the flag decides whether
  // validation succeeds.
  const auto wire = [](const std::map<std::string, std::string>& properties, bool rightChecksum) {
    VVTImprint imprint = antest::imprintWith(properties, 2);
    Imprint out;
    for (const auto& [key, value] : *imprint.property()) out.property[key] = {*value->value(), value->ts(), *value->guid()};
    out.version = imprint.version();
    out.checksum = rightChecksum ? *imprint.checksum() : "0123";
    return out;
  };
  const auto reply = [](int32_t code, const std::optional<Imprint>& imprint) {
    const std::string bytes = fakeservices::FakeUploadServer::responseBytes(code, imprint);
    return plat::Data(bytes.begin(), bytes.end());
  };

  // Code 0 refuses the whole reply, so even an imprint with a right checksum is not stored.
  EXPECT_FALSE(thrift().verifyResponseData(reply(0, wire({{"latent", "30"}}, true))));
  EXPECT_FALSE(VivIdedeThrift::imprintPropertyValueWithKey("latent"));
  EXPECT_FALSE(thrift().verifyResponseData(plat::Data{0x08, 0x00}));  // cut short

  // The code alone decides the result: the reply is accepted although its imprint is thrown away.
  EXPECT_TRUE(thrift().verifyResponseData(reply(1, wire({{"latent", "30"}}, false))));
  EXPECT_FALSE(VivIdedeThrift::imprintPropertyValueWithKey("latent")) << "a wrong checksum is not kept";

  EXPECT_TRUE(thrift().verifyResponseData(reply(1, wire({{"latent", "30"}, {"codex", "1"}}, true))));
  EXPECT_TRUE(thrift().verifyResponseData(reply(1, wire({{"defcon", "9"}, {"codex", "0"}}, true))));
  EXPECT_EQ(VivIdedeThrift::imprintPropertyValueWithKey("latent"), "30") << "merged, not replaced";
  EXPECT_EQ(VivIdedeThrift::imprintPropertyValueWithKey("codex"), "0");
  EXPECT_EQ(VivIdedeJob::sharedInstance().defcon(), 0) << "a level no rule knows is no back-off";
  const VVTUALogEntry entry = builtEntry();
  ASSERT_TRUE(entry.imprint());
  // The two accepted replies together give latent, codex and defcon. Each reply's checksum covered
  // just two properties, so the stored one has to match the merged three.
  EXPECT_TRUE(VivIdedeThrift::validateImprintChecksum(entry.imprint().get()));
  EXPECT_EQ(entry.imprint()->property()->size(), 3u);
}

TEST_F(VivIdedeThriftTest, IdentityChangesAreReportedUntilAnUploadIsAccepted) {
  const VVTUALogEntry first = thrift().logEntry();
  ASSERT_TRUE(first.id_tracking());
  const size_t domains = first.id_tracking()->journals()->size();
  EXPECT_GE(domains, 2u);  // the MAC text and the open device identifier at least
  for (const auto& journal : *first.id_tracking()->journals()) EXPECT_FALSE(journal->old_id());

  thrift().resetForTesting();  // the next launch, nothing changed yet: nothing to report
  EXPECT_TRUE(thrift().logEntry().id_tracking()->journals()->empty());

  // A changed identity is reported, until its domain has changed 19 times.
  auto snapshots = *thrift().logEntry().id_tracking()->snapshots();
  // The stored value differs from the device's, so the domain counts as changed: its snapshot goes
  // from version 4 to 5 and the journal names old-mac as the previous identity.
  snapshots["mc"] = std::make_shared<VVTIdSnapshot>("old-mac", 1, 4);
  snapshots["oid"] = std::make_shared<VVTIdSnapshot>("old-oid", 1, 20);
  auto tracking = std::make_shared<VVTIdTracking>(snapshots, std::vector<std::shared_ptr<VVTIdJournal>>{}, "checksum");
  VivIdedeConfig::setConfigure(Value(antest::serialized(*tracking)), "vvIDTracking");
  // The oid domain differs too, but its change counter is already past the limit, which leaves mc
  // as the single journal below.
  VivIdedeConfig::setConfigure(Value(20), "umoidVersionNum");
  // The tracking just stored is read only after a reset; without it the entry would keep the
  // snapshots taken earlier.
  thrift().resetForTesting();
  const VVTUALogEntry changed = thrift().logEntry();
  ASSERT_EQ(changed.id_tracking()->journals()->size(), 1u);
  EXPECT_EQ(changed.id_tracking()->journals()->at(0)->old_id(), "old-mac");
  EXPECT_EQ(changed.id_tracking()->snapshots()->at("mc")->version(), 5);
  EXPECT_EQ(VivIdedeConfig::configureWithKey("ummcVersionNum"), Value(2));

  // Saving is the step that settles the reported change, so the next launch finds nothing new to
  // report.
  thrift().saveIdTracking();
  thrift().resetForTesting();
  EXPECT_TRUE(thrift().logEntry().id_tracking()->journals()->empty());
}

TEST_F(VivIdedeThriftTest, OversizedLogsAreDroppedWithTheirRecords) {
  const std::string label(4000, 'x');
  // 1100 labels of 4000 bytes make about 4.4 million bytes, more than one log may hold. The
  // records are removed along with the refused log, or the same oversized log would be built again
  // at the next attempt.
  for (int i = 0; i < 1100; ++i) {
    internal().events().push_back(antest::countedEvent("e"));
    internal().events().back()->setLabel(label);
  }
  EXPECT_FALSE(thrift().entityData());
  EXPECT_FALSE(internal().hasJob());
}

}  // namespace
