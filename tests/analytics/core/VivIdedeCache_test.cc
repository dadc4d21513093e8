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
#include "core/analytics_test_records.h"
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

std::vector<std::string> eventIDs() { return antest::eventIDsOf(internal().events()); }

TEST(VivIdedeCache, RecordsCrossALaunchWithTheirFields) {
  AnalyticsWorld world;
  world.start();
  const std::string sessionID = internal().sessionID();
  VivIdede::eventLabelAcc("buy", "shoes", 5);
  VivIdede::event("keyed", Dictionary{{"colour", Value("red")}});
  world.advance(3);
  AnalyticsWorld::resignActive();
  world.runUntilIdle();
  EXPECT_FALSE(internal().hasUnsavedRecords()) << "a session end writes at once";

  world.relaunch();
  internal().loadCache();
  ASSERT_EQ(internal().events().size(), 1u);
  EXPECT_EQ(internal().events()[0]->label(), "shoes");
  EXPECT_EQ(internal().events()[0]->acc(), 5);
  EXPECT_EQ(internal().events()[0]->session_id(), sessionID);
  ASSERT_EQ(internal().ekv().size(), 1u);
  EXPECT_EQ(internal().ekv()[0]->values().at("colour"), Value("red"));
  ASSERT_EQ(internal().terminates().size(), 1u);
  EXPECT_DOUBLE_EQ(internal().terminates()[0]->duration(), 3);

  internal().loadCache();  // once per run: nothing comes twice
  EXPECT_EQ(internal().events().size(), 1u);
}

// The records read back at a session start are on disk until an envelope
// file holds them: offline, nothing else would write them again before a
// kill.
TEST(VivIdedeCache, RecordsReadBackStayOnDiskUntilAnEnvelopeHoldsThem) {
  AnalyticsWorld world;
  world.start();
  VivIdede::event("kept");
  world.runUntilIdle();
  AnalyticsWorld::resignActive();
  world.runUntilIdle();

  world.relaunch();
  world.start();  // offline: the session start sends nothing
  EXPECT_EQ(eventIDs(), std::vector<std::string>{"kept"});
  EXPECT_EQ(antest::eventIDsOf(antest::cachedRecords().events), std::vector<std::string>{"kept"});

  ASSERT_TRUE(internal().generateEnvelopeFile());
  EXPECT_TRUE(antest::cachedRecords().empty()) << "the envelope file holds them now";
  EXPECT_EQ(antest::envelopeFilesByName().size(), 1u);
}

TEST(VivIdedeCache, RecordsMadeInTheBackgroundReachTheDisk) {
  AnalyticsWorld world;
  world.start();
  AnalyticsWorld::resignActive();
  world.runUntilIdle();
  VivIdede::event("in the background");
  world.runUntilIdle();
  ASSERT_EQ(internal().tmpContainer().size(), 1u);
  world.advance(1);
  EXPECT_EQ(antest::eventIDsOf(antest::cachedRecords().events), std::vector<std::string>{"in the background"});

  world.relaunch();
  world.start();
  EXPECT_EQ(eventIDs(), std::vector<std::string>{"in the background"});
}

// A crash loses at most the last second: every change reaches the disk
// within a second of being made, the changes of that second in one write.
TEST(VivIdedeCache, ChangesReachTheDiskWithinASecondInOneWrite) {
  AnalyticsWorld world;
  world.start();
  plat::FileFaults::reset();
  VivIdede::event("a");
  world.runUntilIdle();
  world.advance(0.5);
  VivIdede::event("b");
  world.runUntilIdle();
  world.advance(0.49);
  EXPECT_TRUE(antest::cachedRecords().empty());
  EXPECT_TRUE(internal().hasUnsavedRecords());
  world.advance(0.01);
  EXPECT_EQ(antest::eventIDsOf(antest::cachedRecords().events), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(plat::FileFaults::writeCount(), 1);
  EXPECT_FALSE(internal().hasUnsavedRecords());

  // A failed write is tried again a second later.
  plat::FileFaults::failNthWrite(1);
  VivIdede::event("c");
  world.runUntilIdle();
  world.advance(1);
  EXPECT_EQ(antest::cachedRecords().events.size(), 2u);
  world.advance(1);
  EXPECT_EQ(antest::eventIDsOf(antest::cachedRecords().events), (std::vector<std::string>{"a", "b", "c"}));
  plat::FileFaults::reset();
}

// A damaged archive cannot be read, so the file that holds it is kept aside
// for it; an entry too short for an archive, or of another kind, is passed
// over.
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

// A file that is no property list is kept aside, never deleted or written
// over; the next save writes a new one.
TEST(VivIdedeCache, AFileThatIsNoPropertyListIsKeptAsideAndReplaced) {
  AnalyticsWorld world;
  const plat::Data garbage(64, 0xff);
  ASSERT_TRUE(plat::files::writeAtomically(VivIdedeUtility::cacheFilePath(), garbage));
  internal().loadCache();
  EXPECT_FALSE(internal().hasJob());
  const std::vector<std::filesystem::path> aside = hbtest::filesMovedAside(VivIdedeUtility::cacheFilePath());
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(plat::files::contentsOfFile(aside.front()), garbage);
  internal().events().push_back(counted("new"));
  ASSERT_TRUE(internal().archiveCacheToFile());
  EXPECT_EQ(antest::eventIDsOf(antest::cachedRecords().events), std::vector<std::string>{"new"});
}

// Past 64 KiB a binary list's offsets take three bytes: a cache of many
// records reads back whole.
TEST(VivIdedeCache, ACacheOfThousandsOfRecordsCrossesALaunch) {
  AnalyticsWorld world;
  for (int i = 0; i < 1300; ++i) internal().events().push_back(counted("event " + std::to_string(i)));
  ASSERT_TRUE(internal().archiveCacheToFile());
  ASSERT_GT(plat::files::contentsOfFile(VivIdedeUtility::cacheFilePath())->size(), size_t{64} << 10);
  world.relaunch();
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
  ASSERT_TRUE(internal().archiveCacheToFile());
  world.relaunch();
  internal().loadCache();
  EXPECT_EQ(eventIDs(), (std::vector<std::string>{"plain", "id \0 with NUL"s}));
  ASSERT_EQ(internal().events().size(), 2u);
  EXPECT_EQ(internal().events()[1]->label(), "label \0"s);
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
      EXPECT_EQ(internal().errors()[0]->context(), "boom") << "the older record first";
    }
  }
}

// A session end before the next session start (a crash or termination right
// after launch) finds last run's file: its records are read first and kept,
// ahead of this run's.
TEST(VivIdedeCache, LastRunsRecordsAreKeptAheadOfThisRuns) {
  AnalyticsWorld world;
  world.start();
  VivIdede::event("last run");
  world.runUntilIdle();
  AnalyticsWorld::resignActive();
  world.runUntilIdle();

  world.relaunch();
  internal().events().push_back(counted("this run"));
  internal().handleInactivate(2);
  const VVANCachedRecords onDisk = antest::cachedRecords();
  EXPECT_EQ(antest::eventIDsOf(onDisk.events), (std::vector<std::string>{"last run", "this run"}));
  EXPECT_EQ(onDisk.terminates.size(), 2u);
  EXPECT_EQ(eventIDs(), (std::vector<std::string>{"last run", "this run"}));
}

TEST(VivIdedeCache, AFailedWriteKeepsTheRecordsAndTheOldFile) {
  AnalyticsWorld world;
  writeCacheBody(Dictionary{{"event", Value(archive(std::vector<std::shared_ptr<VVANEvent>>{counted("old")}))}});
  internal().loadCache();
  internal().events().push_back(counted("new"));
  plat::FileFaults::failNthWrite(1);
  EXPECT_FALSE(internal().archiveCacheToFile());
  plat::FileFaults::reset();
  EXPECT_EQ(eventIDs(), (std::vector<std::string>{"old", "new"}));
  EXPECT_EQ(antest::eventIDsOf(antest::cachedRecords().events), std::vector<std::string>{"old"});

  world.advance(1);  // tried again
  EXPECT_EQ(antest::eventIDsOf(antest::cachedRecords().events), (std::vector<std::string>{"old", "new"}));
}

// A large cache (records piling up offline for a long time) comes back
// whole: every record, in order, with its fields.
TEST(VivIdedeLargeCache, AHundredThousandRecordsSurviveASaveAndALoad) {
  constexpr size_t kRecords = 100'000;
  AnalyticsWorld world;
  for (size_t i = 0; i < kRecords; ++i) internal().events().push_back(counted("e" + std::to_string(i)));
  ASSERT_TRUE(internal().archiveCacheToFile());

  world.relaunch();
  internal().loadCache();
  const std::vector<std::string> ids = eventIDs();
  ASSERT_EQ(ids.size(), kRecords);
  for (size_t i = 0; i < kRecords; i += 9'999) EXPECT_EQ(ids[i], "e" + std::to_string(i));
  EXPECT_EQ(ids.back(), "e" + std::to_string(kRecords - 1));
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
      if (!internal().archiveCacheToFile() || ::write(confirmations[1], &i, sizeof i) != sizeof i) ::_exit(1);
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

  const std::vector<std::string> ids = antest::eventIDsOf(antest::cachedRecords().events);
  ASSERT_GE(ids.size(), static_cast<size_t>(confirmed + 1));
  ASSERT_LE(ids.size(), static_cast<size_t>(confirmed + 2));  // one written but not yet confirmed
  for (size_t i = 0; i < ids.size(); ++i) EXPECT_EQ(ids[i], "e" + std::to_string(i));
}

}  // namespace
