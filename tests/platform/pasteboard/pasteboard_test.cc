/*
 * Tests named pasteboards kept on disk under a device folder, from creation and replacement to
 * damaged files, failed writes and locking. The fixture gives a test its own temporary device, so
 * names like "board" and "counter" can be reused without tests meeting each other's data. Most
 * checks look a pasteboard up again by name, or through a second handle, to see what was recorded
 * and not what one object remembers. Threads and child processes share one increment routine that
 * reads and writes under the lock, and a lost update shows as a total that is too low. A child is
 * this same executable running one disabled test, pointed at the parent's device folder through
 * its environment.
 */
#include <sys/file.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "self_process.h"
#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/log/log.h"
#include "platform/pasteboard/pasteboard.h"
#include "support/device_fixture.h"
#include "support/moved_aside.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using plat::Data;
using plat::Pasteboard;
using plat::PasteboardLock;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;

Data bytesOf(std::string_view text) { return Data(text.begin(), text.end()); }

// Absent data turns into "(none)", so a missing type fails a comparison with a readable text and
// is not mistaken for empty data, which gives "".
std::string textOf(const std::optional<Data>& data) {
  return data ? std::string(data->begin(), data->end()) : std::string("(none)");
}

// Adds one to the number a pasteboard holds, reading and writing under the
// device-wide lock.
void incrementCounter(const std::string& name) {
  // Taken before the read and held until the function returns. Without it two callers could both
  // read 4 and both write 5, and one increment would be lost.
  PasteboardLock lock;
  auto pasteboard = Pasteboard::pasteboardWithName(name, true);
  ASSERT_TRUE(pasteboard);
  std::optional<Data> data = pasteboard->dataForPasteboardType("count");
  // The first caller finds no data and counts from 0, so it stores "1".
  const int count = data ? std::stoi(textOf(data)) : 0;
  // A failed ASSERT leaves only this helper; the caller's loop goes on, but the test is already
  // marked as failed.
  ASSERT_TRUE(pasteboard->setData(bytesOf(std::to_string(count + 1)), "count"));
}

// GoogleTest builds a new fixture object for each test, so each test starts on a device of its own
// that lives until its body has ended.
class PasteboardTest : public ::testing::Test {
 protected:
  hbtest::TempDevice device_;
};

TEST_F(PasteboardTest, MissingPasteboardIsMadeOnlyWhenAskedTo) {
  // Has to come before the creating call below, which makes the name known.
  EXPECT_EQ(Pasteboard::pasteboardWithName("com.example.board", false), nullptr);
  auto made = Pasteboard::pasteboardWithName("com.example.board", true);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->name(), "com.example.board");
  EXPECT_FALSE(made->isPersistent());
  EXPECT_THAT(made->pasteboardTypes(), IsEmpty());
  // Nothing has been written yet, so creation alone must leave something that a plain lookup
  // finds.
  EXPECT_TRUE(Pasteboard::pasteboardWithName("com.example.board", false));
  EXPECT_TRUE(fs::is_directory(device_.deviceFolder() / "Pasteboards")) << "kept under the device folder";
}

TEST_F(PasteboardTest, DataReplacesTheContentsAndIsSeenByEveryHandle) {
  auto writer = Pasteboard::pasteboardWithName("board", true);
  // Opened before anything is written, so the reads below show that a handle follows later writes
  // and keeps no snapshot from the time it was opened.
  auto reader = Pasteboard::pasteboardWithName("board", false);
  ASSERT_TRUE(writer && reader);
  ASSERT_TRUE(writer->setData(bytesOf("one"), "public.text"));
  EXPECT_EQ(textOf(reader->dataForPasteboardType("public.text")), "one");
  // The bytes 0 and 255 would be damaged by code that treats data as text: 0 ends a C string and
  // 255 never occurs in UTF-8.
  ASSERT_TRUE(writer->setData(Data{0, 1, 2, 255}, "public.data"));
  EXPECT_THAT(reader->dataForPasteboardType("public.data"), Optional(Data{0, 1, 2, 255}));
  EXPECT_EQ(reader->dataForPasteboardType("public.text"), std::nullopt) << "a write replaces the whole item";
  EXPECT_THAT(reader->pasteboardTypes(), ElementsAre("public.data"));
}

TEST_F(PasteboardTest, PersistenceIsRecordedAndKeptAcrossWrites) {
  auto pasteboard = Pasteboard::pasteboardWithName("board", true);
  ASSERT_TRUE(pasteboard->setPersistent(true));
  ASSERT_TRUE(pasteboard->setData(bytesOf("x"), "t"));
  // Looked up afresh, after a write that must not have reset the flag. The last lines check the
  // other direction: clearing the flag must not drop the data.
  EXPECT_TRUE(Pasteboard::pasteboardWithName("board", false)->isPersistent());
  ASSERT_TRUE(pasteboard->setPersistent(false));
  EXPECT_FALSE(pasteboard->isPersistent());
  EXPECT_EQ(textOf(pasteboard->dataForPasteboardType("t")), "x");
}

TEST_F(PasteboardTest, RemovedPasteboardIsGoneUntilWrittenAgain) {
  auto pasteboard = Pasteboard::pasteboardWithName("board", true);
  pasteboard->setData(bytesOf("x"), "t");
  Pasteboard::removePasteboardWithName("board");
  // Removing a name that does not exist has to pass quietly.
  Pasteboard::removePasteboardWithName("never made");
  EXPECT_EQ(Pasteboard::pasteboardWithName("board", false), nullptr);
  // The old handle outlives the removal: it reads nothing, yet its next write brings the
  // pasteboard back under the same name.
  EXPECT_EQ(pasteboard->dataForPasteboardType("t"), std::nullopt);
  EXPECT_TRUE(pasteboard->setData(bytesOf("y"), "t"));
  EXPECT_EQ(textOf(Pasteboard::pasteboardWithName("board", false)->dataForPasteboardType("t")), "y");
}

TEST_F(PasteboardTest, AnyNameStaysInsideTheStoreAndUnusableNamesAreRefused) {
  // Covers climbing out of the folder, a separator, the two special directory names, the name of
  // the store's own lock file, text outside ASCII, and a name that already looks percent-encoded.
  const std::vector<std::string> names = {"../../escape", "a/b", ".", "..", ".lock", "名前", "a b%20"};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    auto pasteboard = Pasteboard::pasteboardWithName(name, true);
    ASSERT_TRUE(pasteboard);
    ASSERT_TRUE(pasteboard->setData(bytesOf(name), "t"));
  }
  // A second loop, because the names must all be written first. If two of them shared a file, the
  // later write would have replaced the earlier text, which reading straight after each write
  // would not show.
  for (const std::string& name : names) {
    EXPECT_EQ(textOf(Pasteboard::pasteboardWithName(name, false)->dataForPasteboardType("t")), name)
        << "each name has a store of its own";
  }
  std::vector<std::string> outside;
  for (const auto& entry : fs::recursive_directory_iterator(device_.deviceFolder())) {
    // Compares the direct parent, so a file in a subfolder of the store counts as outside too:
    // "a/b" must not become a folder "a" holding "b".
    if (entry.path().parent_path() != Pasteboard::storeFolder() && entry.is_regular_file()) {
      outside.push_back(entry.path().string());
    }
  }
  EXPECT_THAT(outside, IsEmpty());

  // Starts after the accepted names, so the count of 2 belongs to the two refusals below. The
  // second name, at 300 bytes, is longer than the 255 that common Linux file systems allow for a
  // file name.
  plat::LogCapture capture;
  EXPECT_EQ(Pasteboard::pasteboardWithName("", true), nullptr);
  EXPECT_EQ(Pasteboard::pasteboardWithName(std::string(300, 'n'), true), nullptr);
  EXPECT_EQ(capture.count("pasteboard name cannot be used"), 2u);
}

TEST_F(PasteboardTest, UnreadableStoreReadsAsEmptyAndIsRepairedByTheNextWrite) {
  auto pasteboard = Pasteboard::pasteboardWithName("board", true);
  pasteboard->setData(bytesOf("x"), "t");
  const fs::path file = Pasteboard::storeFolder() / "board.pasteboard";
  // Guards the path built by hand above. If the store named its files differently, the next
  // statement would create an unrelated file and the test would damage nothing.
  ASSERT_TRUE(fs::exists(file));
  { std::ofstream(file, std::ios::binary | std::ios::trunc) << "not a property list"; }
  // The stream above is a temporary that closes at the end of its statement, so the bad text is in
  // the file before the read below.
  plat::LogCapture capture;
  EXPECT_EQ(pasteboard->dataForPasteboardType("t"), std::nullopt);
  EXPECT_TRUE(capture.contains("pasteboard board.pasteboard cannot be read"));
  EXPECT_TRUE(hbtest::filesMovedAside(file).empty()) << "a reader leaves it for the other readers";
  EXPECT_TRUE(pasteboard->setData(bytesOf("y"), "t"));
  EXPECT_EQ(textOf(pasteboard->dataForPasteboardType("t")), "y");
  // The writer kept what it replaced.
  const std::vector<fs::path> aside = hbtest::filesMovedAside(file);
  // Exactly one: the failed read moved nothing and the write moved the damaged file once.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(textOf(plat::files::contentsOfFile(aside.front())), "not a property list");
}

TEST_F(PasteboardTest, FailedWriteKeepsThePreviousContents) {
  auto pasteboard = Pasteboard::pasteboardWithName("board", true);
  ASSERT_TRUE(pasteboard->setData(bytesOf("kept"), "t"));
  // Set only after "kept" is stored, so that the failure hits the write of "lost".
  plat::FileFaults::failNthWrite(1);
  plat::LogCapture capture;
  // EXPECT and not ASSERT, since the reset below must be reached even when this check fails.
  EXPECT_FALSE(pasteboard->setData(bytesOf("lost"), "t"));
  plat::FileFaults::reset();
  EXPECT_EQ(textOf(pasteboard->dataForPasteboardType("t")), "kept");
  EXPECT_TRUE(capture.contains("pasteboard board.pasteboard cannot be written"));
}

TEST_F(PasteboardTest, EachDeviceHasItsOwnPasteboards) {
  Pasteboard::pasteboardWithName("board", true)->setData(bytesOf("first device"), "t");
  hbtest::TempDir other;
  // The device folder is a setting of the whole process, so it is switched back below before the
  // first device is read again.
  plat::Device::setFolder(other.path());
  EXPECT_EQ(Pasteboard::pasteboardWithName("board", false), nullptr);
  plat::Device::setFolder(device_.deviceFolder());
  EXPECT_EQ(textOf(Pasteboard::pasteboardWithName("board", false)->dataForPasteboardType("t")), "first device");
}

TEST_F(PasteboardTest, LockIsHeldAgainstEveryOtherOpenerOfTheStore) {
  const fs::path lockFile = Pasteboard::storeFolder() / ".lock";
  // Stands in for another process. A flock lock belongs to one open of the file, so a second open
  // conflicts even inside this process. LOCK_NB makes a held lock answer false at once where a
  // plain request would hang the test, and closing the descriptor gives up a lock that was won.
  auto tryLock = [&lockFile] {
    int fd = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    const bool locked = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) ::close(fd);
    return locked;
  };
  {
    PasteboardLock lock;
    ASSERT_TRUE(lock.isLocked());
    EXPECT_FALSE(tryLock()) << "another process (another open of the file) must wait";
    PasteboardLock nested;  // the same thread again: no deadlock
    EXPECT_TRUE(nested.isLocked());
    // Calls of the holding thread go ahead.
    auto pasteboard = Pasteboard::pasteboardWithName("board", true);
    ASSERT_TRUE(pasteboard);
    EXPECT_TRUE(pasteboard->setData(bytesOf("under lock"), "t"));
    EXPECT_EQ(textOf(pasteboard->dataForPasteboardType("t")), "under lock");
  }
  EXPECT_TRUE(tryLock()) << "released with the last lock object";
}

TEST_F(PasteboardTest, LockedReadModifyWriteLosesNoUpdateAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr int kIncrements = 10;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([] {
      for (int i = 0; i < kIncrements; ++i) incrementCounter("counter");
    });
  }
  // The total is read only after the threads have ended; 4 threads with 10 increments each must
  // give "40".
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(textOf(Pasteboard::pasteboardWithName("counter", false)->dataForPasteboardType("count")),
            std::to_string(kThreads * kIncrements));
}

// Run only as a second process by the tests below.
TEST(PasteboardChildProcess, DISABLED_Run) {
  const char* role = std::getenv("HB_PASTEBOARD_CHILD");
  // Makes a run without the variable fail, so that a child started wrongly cannot pass by doing
  // nothing.
  ASSERT_NE(role, nullptr);
  if (std::string(role) == "echo") {
    // Does not create: the parent's pasteboard must already be visible here. A failure ends the
    // child with a non-zero exit code, which the parent sees through wait().
    auto incoming = Pasteboard::pasteboardWithName("from.parent", false);
    ASSERT_TRUE(incoming);
    const std::string text = textOf(incoming->dataForPasteboardType("t"));
    ASSERT_TRUE(Pasteboard::pasteboardWithName("from.child", true)->setData(bytesOf("child saw " + text), "t"));
  } else {
    for (int i = 0; i < 10; ++i) incrementCounter("counter");
  }
}

// Adds child processes to the fixture; they work on the same device folder as the test that starts
// them.
class PasteboardProcessTest : public PasteboardTest {
 protected:
  // The running number keeps output files apart: two "count" children write to count0.txt and
  // count1.txt, where one shared name would let the second truncate the output of the first.
  std::unique_ptr<hbtest::SelfProcess> startChild(const std::string& role) {
    return std::make_unique<hbtest::SelfProcess>(
        "PasteboardChildProcess.DISABLED_Run",
        hbtest::SelfProcess::Environment{{"HB_DEVICE_DIR", device_.deviceFolder().string()},
                                         {"HB_PASTEBOARD_CHILD", role}},
        output_ / (role + std::to_string(children_++) + ".txt"));
  }

  // Outlives the children, which are locals of the test body and are waited for when destroyed, so
  // their output files are not removed under them.
  hbtest::TempDir output_;
  int children_ = 0;
};

TEST_F(PasteboardProcessTest, TwoProcessesSeeEachOthersWrites) {
  // Written before the child starts, because the child fails if it finds no pasteboard of this
  // name.
  Pasteboard::pasteboardWithName("from.parent", true)->setData(bytesOf("hello"), "t");
  auto child = startChild("echo");
  ASSERT_TRUE(child->wait());
  auto answer = Pasteboard::pasteboardWithName("from.child", false);
  ASSERT_TRUE(answer);
  EXPECT_EQ(textOf(answer->dataForPasteboardType("t")), "child saw hello");
}

TEST_F(PasteboardProcessTest, LockedUpdatesFromSeveralProcessesAreAllKept) {
  auto first = startChild("count");
  auto second = startChild("count");
  // The parent competes with both children while they run, so the expected total is 3 times 10.
  for (int i = 0; i < 10; ++i) incrementCounter("counter");
  ASSERT_TRUE(first->wait());
  ASSERT_TRUE(second->wait());
  EXPECT_EQ(textOf(Pasteboard::pasteboardWithName("counter", false)->dataForPasteboardType("count")), "30");
}

}  // namespace
