#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/records/VVANRecordArchive.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "support/analytics_world.h"
#include "support/moved_aside.h"

namespace {

using antest::AnalyticsWorld;
using plat::Value;
using Dictionary = plat::Value::Dictionary;

VivIdedeInternal& internal() { return VivIdedeInternal::sharedInstance(); }

std::shared_ptr<VVANEvent> counted(const std::string& id) {
  auto event = std::make_shared<VVANEvent>();
  event->setEvent_id(id);
  return event;
}

std::shared_ptr<VVANError> crash(const std::string& context) {
  auto error = std::make_shared<VVANError>();
  error->setContext(context);
  return error;
}

template <class Record>
plat::Data archive(const std::vector<std::shared_ptr<Record>>& records) {
  return *VVANRecordArchive::archivedDataWithRecords(records);
}

void writeCacheBody(const Dictionary& body) {
  ASSERT_TRUE(plat::plist::writeFile(VivIdedeUtility::cacheFilePath(), Value::dictionary({{"body", Value(body)}}),
                                     plat::plist::Format::Binary));
}

std::vector<std::string> eventIDs() {
  std::vector<std::string> ids;
  for (const auto& event : internal().events()) ids.push_back(event->event_id());
  return ids;
}

TEST(VivIdedeCache, RecordsCrossALaunchWithTheirFields) {
  AnalyticsWorld world;
  world.start();
  const std::string sessionID = internal().sessionID();
  VivIdede::eventLabelAcc("buy", "shoes", 5);
  VivIdede::event("keyed", Dictionary{{"colour", Value("red")}});
  world.advance(3);
  AnalyticsWorld::resignActive();
  world.runUntilIdle();
  EXPECT_FALSE(internal().hasJob());  // all of it went to the file

  world.relaunch();
  internal().loadCache();
  EXPECT_FALSE(VivIdedeUtility::isExistAtPath(VivIdedeUtility::cacheFilePath()));
  ASSERT_EQ(internal().events().size(), 1u);
  EXPECT_EQ(internal().events()[0]->label(), "shoes");
  EXPECT_EQ(internal().events()[0]->acc(), 5);
  EXPECT_EQ(internal().events()[0]->session_id(), sessionID);
  ASSERT_EQ(internal().ekv().size(), 1u);
  EXPECT_EQ(internal().ekv()[0]->values().at("colour"), Value("red"));
  ASSERT_EQ(internal().terminates().size(), 1u);
  EXPECT_DOUBLE_EQ(internal().terminates()[0]->duration(), 3);

  internal().removeCacheData();
  internal().loadCache();  // the first load removed the file
  EXPECT_FALSE(internal().hasJob());
}

// A damaged archive cannot be read, so the file that holds it is kept aside
// for it; an entry too short for an archive, or of another kind, is passed
// over and the file removed as it always was.
TEST(VivIdedeCache, ADamagedOrShortEntryLosesOnlyItself) {
  const auto ekv = VVANEkv::initWithId("k", std::nullopt, Dictionary{{"a", Value("b")}}, false);
  const struct {
    const char* name;
    Value event;
    bool keptAside;
  } rows[] = {
      {"not an archive", Value(plat::Data(40, 0x5a)), true},
      {"shorter than 11 bytes", Value(plat::Data(10, 0)), false},
      {"not data", Value("text"), false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    AnalyticsWorld world;
    writeCacheBody(Dictionary{{"event", row.event},
                              {"ekv", Value(archive(std::vector<std::shared_ptr<VVANEkv>>{ekv}))}});
    const std::optional<plat::Data> written = plat::files::contentsOfFile(VivIdedeUtility::cacheFilePath());
    internal().loadCache();
    EXPECT_TRUE(internal().events().empty());
    EXPECT_EQ(internal().ekv().size(), 1u);
    EXPECT_FALSE(VivIdedeUtility::isExistAtPath(VivIdedeUtility::cacheFilePath()));
    const std::vector<std::filesystem::path> aside = hbtest::filesMovedAside(VivIdedeUtility::cacheFilePath());
    ASSERT_EQ(aside.size(), row.keptAside ? 1u : 0u);
    if (row.keptAside) EXPECT_EQ(plat::files::contentsOfFile(aside.front()), written);
  }
}

// Records that can be read come back; the archive that held them, damaged,
// is kept aside with the file, never deleted.
TEST(VivIdedeCache, ADamagedArchiveGivesTheRecordsThatCanBeReadAndIsKeptAside) {
  AnalyticsWorld world;
  plat::Data events = archive(std::vector<std::shared_ptr<VVANEvent>>{counted("e0"), counted("e1"), counted("e2")});
  // The array's reference to its second record points past the last object.
  const size_t referenceWidth = events[events.size() - 25];
  ASSERT_EQ(events[8], 0xA3);
  for (size_t i = 0; i < referenceWidth; ++i) events[9 + referenceWidth + i] = 0xFF;
  writeCacheBody(Dictionary{{"event", Value(events)}});

  plat::LogCapture log;
  internal().loadCache();
  EXPECT_EQ(eventIDs(), (std::vector<std::string>{"e0", "e2"}));
  EXPECT_TRUE(log.contains("the event records cannot be read whole"));
  EXPECT_EQ(hbtest::filesMovedAside(VivIdedeUtility::cacheFilePath()).size(), 1u);
}

// A file not yet loaded that cannot be read is not written over by the next
// save: it is kept aside, and what can be read of it goes first.
TEST(VivIdedeCache, AnUnreadableFileNotYetLoadedIsKeptAsideNotReplaced) {
  AnalyticsWorld world;
  const plat::Data garbage(64, 0xff);
  ASSERT_TRUE(plat::files::writeAtomically(VivIdedeUtility::cacheFilePath(), garbage));
  internal().events().push_back(counted("this run"));
  internal().saveAndCleanCache();
  EXPECT_FALSE(internal().hasJob());
  const std::vector<std::filesystem::path> aside = hbtest::filesMovedAside(VivIdedeUtility::cacheFilePath());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(plat::files::contentsOfFile(aside.front()), garbage);
  internal().loadCache();
  EXPECT_EQ(eventIDs(), std::vector<std::string>{"this run"});
}

// Past 64 KiB a binary list's offsets take three bytes: a cache of many
// records reads back whole.
TEST(VivIdedeCache, ACacheOfThousandsOfRecordsCrossesALaunch) {
  AnalyticsWorld world;
  for (int i = 0; i < 1300; ++i) internal().events().push_back(counted("event " + std::to_string(i)));
  internal().saveAndCleanCache();
  ASSERT_GT(plat::files::contentsOfFile(VivIdedeUtility::cacheFilePath())->size(), size_t{64} << 10);
  internal().loadCache();
  const std::vector<std::string> ids = eventIDs();
  ASSERT_EQ(ids.size(), 1300u);
  EXPECT_EQ(ids.back(), "event 1299");
}

// U+0000 is text: a record holding it is stored with the rest.
TEST(VivIdedeCache, ARecordWhoseTextHoldsNulCrossesALaunch) {
  AnalyticsWorld world;
  using namespace std::string_literals;
  auto withNul = counted("id \0 with NUL"s);
  withNul->setLabel("label \0"s);
  internal().events().push_back(counted("plain"));
  internal().events().push_back(withNul);
  internal().saveAndCleanCache();
  internal().loadCache();
  EXPECT_EQ(eventIDs(), (std::vector<std::string>{"plain", "id \0 with NUL"s}));
  ASSERT_EQ(internal().events().size(), 2u);
  EXPECT_EQ(internal().events()[1]->label(), "label \0"s);
}

TEST(VivIdedeCache, AFileThatIsNoPropertyListIsKeptAsideAndIgnored) {
  AnalyticsWorld world;
  ASSERT_TRUE(plat::files::writeAtomically(VivIdedeUtility::cacheFilePath(), plat::Data(64, 0xff)));
  internal().loadCache();
  EXPECT_FALSE(internal().hasJob());
  EXPECT_FALSE(VivIdedeUtility::isExistAtPath(VivIdedeUtility::cacheFilePath()));
  const std::vector<std::filesystem::path> aside = hbtest::filesMovedAside(VivIdedeUtility::cacheFilePath());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(plat::files::contentsOfFile(aside.front()), plat::Data(64, 0xff));
}

TEST(VivIdedeCache, CrashRecordsReturnOnlyToTheVersionThatCrashed) {
  const struct {
    const char* crashedVersion;  // null: none stored
    const char* runningVersion;
    bool restored;
  } rows[] = {
      {"1.0", "1.0", true},
      {"1.0", "1.1", false},
      {"1.0B", "1.0b", true},
      {nullptr, "1.0", false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.crashedVersion ? row.crashedVersion : "none") + " / " + row.runningVersion);
    AnalyticsWorld world;
    if (row.crashedVersion) VivIdedeConfig::setConfigure(Value(row.crashedVersion), "VVAppVersion");
    VivIdede::setAppVersion(row.runningVersion);
    internal().errors().push_back(crash("left over"));  // discarded too when nothing is stored
    writeCacheBody(Dictionary{{"error", Value(archive(std::vector<std::shared_ptr<VVANError>>{crash("boom")}))},
                              {"event", Value(archive(std::vector<std::shared_ptr<VVANEvent>>{counted("e")}))}});
    internal().loadCache();
    EXPECT_EQ(internal().events().size(), 1u);
    const size_t expected = row.restored ? 2u : row.crashedVersion ? 1u : 0u;
    ASSERT_EQ(internal().errors().size(), expected);
    if (row.restored) {
      EXPECT_EQ(internal().errors()[1]->context(), "boom");
    }
  }
}

// A session end before the next session start (a crash or termination right
// after launch) finds last run's file still on disk: it is added to, not
// replaced.
TEST(VivIdedeCache, AFileNotYetLoadedIsAddedTo) {
  AnalyticsWorld world;
  world.start();
  VivIdede::event("last run");
  world.runUntilIdle();
  AnalyticsWorld::resignActive();
  world.runUntilIdle();

  world.relaunch();
  internal().events().push_back(counted("this run"));
  internal().handleInactivate(2);
  EXPECT_FALSE(internal().hasJob());
  internal().loadCache();
  EXPECT_EQ(eventIDs(), (std::vector<std::string>{"last run", "this run"}));
  EXPECT_EQ(internal().terminates().size(), 2u);
}

TEST(VivIdedeCache, AFailedWriteKeepsTheRecordsAndTheOldFile) {
  AnalyticsWorld world;
  writeCacheBody(Dictionary{{"event", Value(archive(std::vector<std::shared_ptr<VVANEvent>>{counted("old")}))}});
  internal().events().push_back(counted("new"));
  plat::FileFaults::failNthWrite(1);
  internal().saveAndCleanCache();
  plat::FileFaults::reset();
  EXPECT_EQ(eventIDs(), std::vector<std::string>{"new"});

  internal().saveAndCleanCache();  // the next chance writes both
  EXPECT_FALSE(internal().hasJob());
  internal().loadCache();
  EXPECT_EQ(eventIDs(), (std::vector<std::string>{"old", "new"}));
}

// A process killed while it writes the cache file leaves either the file
// before that write or the one after it: every record it had confirmed as
// written is there, once, in order.
TEST(VivIdedeCache, AProcessKilledWhileWritingLosesNothing) {
  AnalyticsWorld world;
  int confirmations[2];
  ASSERT_EQ(::pipe(confirmations), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    ::close(confirmations[0]);
    for (int i = 0;; ++i) {
      internal().events().push_back(counted("e" + std::to_string(i)));
      internal().saveAndCleanCache();
      if (internal().hasJob() || ::write(confirmations[1], &i, sizeof i) != sizeof i) ::_exit(1);
    }
  }
  ::close(confirmations[1]);
  int confirmed = -1;
  while (confirmed < 40) ASSERT_EQ(::read(confirmations[0], &confirmed, sizeof confirmed), ssize_t{sizeof confirmed});
  ::kill(child, SIGKILL);
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  int later = 0;
  while (::read(confirmations[0], &later, sizeof later) == sizeof later) confirmed = later;
  ::close(confirmations[0]);

  internal().loadCache();
  const std::vector<std::string> ids = eventIDs();
  ASSERT_GE(ids.size(), static_cast<size_t>(confirmed + 1));
  ASSERT_LE(ids.size(), static_cast<size_t>(confirmed + 2));  // one written but not yet confirmed
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], "e" + std::to_string(i));
}

}  // namespace
