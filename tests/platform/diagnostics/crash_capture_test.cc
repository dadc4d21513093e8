// Crash capture: real crashes in a child process leave one record each and
// the child still ends by its signal; at the next launch the records come
// back, and the handlers that were there before are kept.

#include "platform/diagnostics/crash_capture.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/diagnostics/executable_image.h"
#include "support/child_process.h"
#include "support/elf_build_id.h"
#include "support/temp_dir.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file. The tests that
// expect no records therefore accept either.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<plat::CrashRecord> recordsIn(const std::filesystem::path& path) {
  return plat::parseCrashRecords(readFile(path));
}

// Runs one action in a separate process, since the crash would otherwise end the test program
// itself. The child gets the action, the record file and, only when it is not empty, one more
// argument whose meaning depends on the action.
hbtest::ChildResult crashChild(const std::string& action, const std::filesystem::path& recordFile,
                               const std::string& argument = {}) {
  std::vector<std::string> arguments{action, recordFile.string()};
  if (!argument.empty()) arguments.push_back(argument);
  return hbtest::runChild(PLATFORM_CRASH_CHILD_PATH, arguments, hbtest::crashingChildEnvironment());
}

void expectDescribesTheChild(const plat::CrashRecord& record) {
  EXPECT_EQ(record.imageName, "platform_crash_child");
  EXPECT_EQ(record.imagePath, std::filesystem::canonical(PLATFORM_CRASH_CHILD_PATH).string());
  EXPECT_NE(record.imageBaseAddress, 0u);
  // The image is mapped at a page boundary, and pages are 4096 bytes on x86-64.
  EXPECT_EQ(record.imageBaseAddress % 4096, 0u);
  const std::string buildId = hbtest::buildIdOfFile(PLATFORM_CRASH_CHILD_PATH);
  // Two empty ids would compare equal below and prove nothing. The ASSERT leaves only this helper,
  // not the calling test, so callers use it as their last step.
  ASSERT_FALSE(buildId.empty()) << "the child is linked without a build id";
  EXPECT_EQ(record.buildId, buildId);
  EXPECT_EQ(record.cpuArch, "x86_64");
  EXPECT_EQ(record.note("run"), "child");
  EXPECT_FALSE(record.frames.empty());
  EXPECT_TRUE(record.complete);
  // Only a lower bound, enough to catch a time left at zero or counted from the start of the
  // process.
  EXPECT_GT(record.time, 1700000000);
}

TEST(CrashCaptureChild, SegmentationFaultOnAWorkerLeavesOneRecordAndEndsWithTheSignal) {
  hbtest::TempDir folder;
  const hbtest::ChildResult result = crashChild("segv-worker", folder / "crash.record");
  EXPECT_EQ(result.signal, SIGSEGV) << result.output;
  const std::vector<plat::CrashRecord> records = recordsIn(folder / "crash.record");
  ASSERT_EQ(records.size(), 1u) << readFile(folder / "crash.record");
  EXPECT_EQ(records[0].kind, plat::CrashRecord::Kind::Signal);
  EXPECT_EQ(records[0].signal, SIGSEGV);
  // The child prints the address it is about to touch. The label is 14 characters long, so the
  // hexadecimal digits start at printed + 14, and stoull stops at the end of them.
  const size_t printed = result.output.find("fault-address ");
  ASSERT_NE(printed, std::string::npos) << result.output;
  EXPECT_EQ(records[0].faultAddress, std::stoull(result.output.substr(printed + 14), nullptr, 16));
  expectDescribesTheChild(records[0]);
}

TEST(CrashCaptureChild, UncaughtExceptionOnAWorkerIsRecordedOnceNotAgainAsItsAbort) {
  hbtest::TempDir folder;
  // An uncaught exception ends in std::terminate and then abort, and the abort case below shows
  // that SIGABRT alone makes a record. A single record here means the second one was held back.
  const hbtest::ChildResult result = crashChild("throw-worker", folder / "crash.record");
  EXPECT_EQ(result.signal, SIGABRT) << result.output;
  // The previous terminate handler still ran.
  EXPECT_NE(result.output.find("worker gave up"), std::string::npos) << result.output;
  const std::vector<plat::CrashRecord> records = recordsIn(folder / "crash.record");
  ASSERT_EQ(records.size(), 1u) << readFile(folder / "crash.record");
  EXPECT_EQ(records[0].kind, plat::CrashRecord::Kind::Exception);
  EXPECT_EQ(records[0].exceptionType, "std::runtime_error");
  // The line feed must survive a format that is read line by line, so it has to be escaped in the
  // file.
  EXPECT_EQ(records[0].reason, "worker gave up\non two lines");
  expectDescribesTheChild(records[0]);
}

TEST(CrashCaptureChild, EndsAsWithoutCaptureAndRecordsOnlyCrashes) {
  struct Case {
    const char* action;
    int signal;
    size_t records;
  };
  const Case cases[] = {
      {"abort", SIGABRT, 1},
      // A closed pipe is an error of the writer, not a crash.
      {"pipe", SIGPIPE, 0},
      // Released captures write nothing, and the default action is back.
      {"release-then-segv", SIGSEGV, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.action);
    // A new folder for each case, so that one case's records are not counted in the next.
    hbtest::TempDir folder;
    const hbtest::ChildResult result = crashChild(c.action, folder / "crash.record");
    EXPECT_EQ(result.signal, c.signal) << result.output;
    const std::vector<plat::CrashRecord> records = recordsIn(folder / "crash.record");
    ASSERT_EQ(records.size(), c.records) << readFile(folder / "crash.record");
    // The cases that expect no record have no records[0] to look at.
    if (c.records == 1) {
      EXPECT_EQ(records[0].signal, c.signal);
    }
  }
}

TEST(CrashCaptureChild, AHandlerInstalledBeforeStillRunsAfterTheRecord) {
  hbtest::TempDir folder;
  const hbtest::ChildResult result = crashChild("foreign-first", folder / "crash.record", (folder / "marker").string());
  EXPECT_EQ(result.signal, SIGSEGV) << result.output;
  EXPECT_EQ(recordsIn(folder / "crash.record").size(), 1u);
  // The child's own handler writes this file, which shows that taking the signal for the record
  // did not cut that handler off.
  EXPECT_EQ(readFile(folder / "marker"), "foreign\n");
}

TEST(CrashCaptureChild, InstalledAtStartItSeesOnlyTheFaultsALaterHandlerDoesNotRepair) {
  hbtest::TempDir folder;
  const hbtest::ChildResult result = crashChild("handled-fault", folder / "crash.record");
  EXPECT_EQ(result.signal, SIGSEGV) << result.output;
  // The child survives a first fault that its later handler repairs and dies of another. One
  // record for the two faults shows that the repaired one never reached the capture.
  EXPECT_NE(result.output.find("recovered\n"), std::string::npos) << result.output;
  const std::vector<plat::CrashRecord> records = recordsIn(folder / "crash.record");
  ASSERT_EQ(records.size(), 1u) << readFile(folder / "crash.record");
  const size_t printed = result.output.find("fault-address ");
  ASSERT_NE(printed, std::string::npos);
  EXPECT_EQ(records[0].faultAddress, std::stoull(result.output.substr(printed + 14), nullptr, 16));
}

TEST(CrashCaptureChild, EveryLiveCaptureGetsTheRecord) {
  hbtest::TempDir folder;
  const hbtest::ChildResult result = crashChild("two-captures", folder / "first.record", (folder / "second.record").string());
  EXPECT_EQ(result.signal, SIGSEGV) << result.output;
  EXPECT_EQ(recordsIn(folder / "first.record").size(), 1u);
  const std::vector<plat::CrashRecord> second = recordsIn(folder / "second.record");
  ASSERT_EQ(second.size(), 1u);
  EXPECT_EQ(second[0].signal, SIGSEGV);
  // This record has no text under "run", which is why expectDescribesTheChild, which wants "child"
  // there, is not used on it.
  EXPECT_EQ(second[0].note("run"), "");
}

// ---- the next launch ----

constexpr const char* kSegvRecord =
    "crash-record 1\nkind signal\nsignal 11\nfault_address 0x0000000000000010\ntime 1765000000\n"
    "image_name app\nimage_base_address 0x0000555500000000\nbuild_id 00112233-4455-6677-8899-AABBCCDDEEFF\n"
    "frame app(+0x1234) [0x555500001234]\nnote version 1.2\nend\n";
// In the file the reason reads a\nb\\c, which parses to a, a line feed, then b\c. The "end" line
// is left out on purpose, so the record counts but is not complete.
constexpr const char* kExceptionRecord =
    "crash-record 1\nkind exception\nexception_type std::logic_error\nreason a\\nb\\\\c\ntime 1765000100\n";

TEST(CrashCapturePending, RecordsOfEarlierRunsAreOfferedUntilDiscarded) {
  hbtest::TempDir folder;
  const std::filesystem::path file = folder / "crash.record";
  // Stands in for what an earlier run left behind, so it has to be written before install.
  std::ofstream(file) << kSegvRecord;
  {
    std::unique_ptr<plat::CrashCapture> capture = plat::CrashCapture::install(file);
    ASSERT_TRUE(capture);
    ASSERT_EQ(capture->pendingRecords().size(), 1u);
    // The file is already empty while the record is still pending, so the record must be kept
    // somewhere else on disk, or the next install could not offer it again.
    EXPECT_EQ(readFile(file), "");  // this run writes afresh
    // This launch ends before it filed them: they wait, with the records of
    // the run that follows, for the next.
  }
  // Plays the part of a crash in the run that just ended. The next install has to join it to the
  // waiting record, the older one first.
  std::ofstream(file) << kExceptionRecord;
  std::unique_ptr<plat::CrashCapture> capture = plat::CrashCapture::install(file);
  ASSERT_TRUE(capture);
  const std::vector<plat::CrashRecord>& pending = capture->pendingRecords();
  ASSERT_EQ(pending.size(), 2u);
  EXPECT_EQ(pending[0].signal, 11);
  EXPECT_EQ(pending[0].faultAddress, 0x10u);
  EXPECT_EQ(pending[0].imageBaseAddress, 0x555500000000u);
  EXPECT_EQ(pending[0].frames, std::vector<std::string>{"app(+0x1234) [0x555500001234]"});
  EXPECT_EQ(pending[0].note("version"), "1.2");
  EXPECT_EQ(pending[1].kind, plat::CrashRecord::Kind::Exception);
  EXPECT_EQ(pending[1].reason, "a\nb\\c");
  EXPECT_FALSE(pending[1].complete);

  capture->discardPendingRecords();
  EXPECT_TRUE(capture->pendingRecords().empty());
  // Without this reset, the assignment below would run install while the old capture is still
  // alive, as the right side is evaluated first.
  capture.reset();
  capture = plat::CrashCapture::install(file);
  // A new install finds nothing, so the discard removed the stored records and not just the list
  // in memory.
  EXPECT_TRUE(capture->pendingRecords().empty());
}

TEST(CrashCapturePending, ARecordFileThatCannotBeOpenedIsAnError) {
  hbtest::TempDir folder;
  // A plain file where a parent folder is needed makes opening the record file fail.
  std::ofstream(folder / "file") << "not a folder";
  plat::Error error;
  EXPECT_FALSE(plat::CrashCapture::install(folder / "file" / "crash.record", {}, &error));
  EXPECT_FALSE(error.domain.empty());
  // A folder where the file should be is neither taken for records nor moved.
  std::filesystem::create_directories(folder / "crash.record");
  EXPECT_FALSE(plat::CrashCapture::install(folder / "crash.record", {}, &error));
  EXPECT_TRUE(std::filesystem::is_directory(folder / "crash.record"));
}

TEST(CrashRecordParsing, KeepsWhatSaysWhatCrashedAndSkipsTheRest) {
  struct Case {
    const char* name;
    std::string text;
    size_t records;
  };
  // A record counts once its start line and a finished line with a known kind have been read. The
  // "end" line is not needed for that, and lines that cannot be understood are passed over without
  // losing the record.
  const Case cases[] = {
      {"two records", std::string(kSegvRecord) + kSegvRecord, 2},
      {"cut short after the kind", "crash-record 1\nkind signal\nsignal 6\nframe x", 1},
      // Without its line feed the last line may be half written.
      {"kind line cut short", "crash-record 1\nkind signal", 0},
      {"no kind", "crash-record 1\nsignal 6\nend\n", 0},
      {"unknown kind", "crash-record 1\nkind meteor\nend\n", 0},
      {"lines before a start", "kind signal\nend\n", 0},
      {"unknown and malformed lines", "crash-record 1\nkind signal\nsignal eleven\nshoe size 9\nnonsense\nend\n", 1},
      {"empty", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(plat::parseCrashRecords(c.text).size(), c.records);
  }
  // The loop only counts records. This shows that a signal that is not a number leaves the field
  // at 0 instead of dropping the record.
  EXPECT_EQ(plat::parseCrashRecords("crash-record 1\nkind signal\nsignal eleven\nend\n")[0].signal, 0);
}

// ---- handlers of others ----

struct sigaction currentAction(int signal) {
  // With a null new action, sigaction only reports the installed one and changes nothing.
  struct sigaction action {};
  ::sigaction(signal, nullptr, &action);
  return action;
}

// Never called here; it only gives the tests an address they can recognise.
void otherHandler(int) {}

TEST(CrashCaptureHandlers, TheLastCaptureGoneRestoresWhatWasThere) {
  hbtest::TempDir folder;
  const struct sigaction before = currentAction(SIGBUS);
  auto first = plat::CrashCapture::install(folder / "a");
  auto second = plat::CrashCapture::install(folder / "b");
  ASSERT_TRUE(first && second);
  EXPECT_NE(currentAction(SIGBUS).sa_sigaction, before.sa_sigaction);
  // The first capture goes first on purpose: the handler is shared by both, so removing it here
  // would leave the second one deaf.
  first.reset();
  EXPECT_NE(currentAction(SIGBUS).sa_sigaction, before.sa_sigaction);  // the second still captures
  second.reset();
  EXPECT_EQ(currentAction(SIGBUS).sa_sigaction, before.sa_sigaction);
  // The flags belong to the restored state as well: SA_SIGINFO among them decides which form of
  // handler the kernel calls.
  EXPECT_EQ(currentAction(SIGBUS).sa_flags, before.sa_flags);
}

TEST(CrashCaptureHandlers, AHandlerInstalledOverOursIsNeverTakenAway) {
  hbtest::TempDir folder;
  const struct sigaction before = currentAction(SIGFPE);
  auto capture = plat::CrashCapture::install(folder / "a");
  struct sigaction other {};
  other.sa_handler = otherHandler;
  sigemptyset(&other.sa_mask);
  // Receives the capture's action while the other handler takes its place, so that it can be put
  // back later.
  struct sigaction ours {};
  ::sigaction(SIGFPE, &other, &ours);
  // The capture is no longer the installed handler. Restoring the earlier action here would remove
  // the other one, so it must leave the signal alone.
  capture.reset();
  EXPECT_EQ(currentAction(SIGFPE).sa_handler, otherHandler);
  // The other library leaves and puts ours back; a new capture finds it.
  ::sigaction(SIGFPE, &ours, nullptr);
  // The handler found here is the capture's own. If install saved it as the earlier action, the
  // reset below would put it back and the last comparison with `before` would fail.
  capture = plat::CrashCapture::install(folder / "b");
  capture.reset();
  EXPECT_EQ(currentAction(SIGFPE).sa_sigaction, before.sa_sigaction);
}

// ---- the executable's description ----

std::vector<uint8_t> note(uint32_t type, std::string_view name, std::vector<uint8_t> desc) {
  // An ELF note starts with three 32-bit words: the name's length with its closing zero, the
  // description's length and the type. Name and description are each padded to a multiple of 4,
  // but the lengths leave the padding out. For "GNU" and 5 bytes that makes 12 + 4 + 8 = 24 bytes.
  std::vector<uint8_t> bytes(12, 0);
  const uint32_t header[3] = {static_cast<uint32_t>(name.size() + 1), static_cast<uint32_t>(desc.size()), type};
  std::memcpy(bytes.data(), header, sizeof header);
  bytes.insert(bytes.end(), name.begin(), name.end());
  bytes.push_back(0);
  while (bytes.size() % 4) bytes.push_back(0);
  bytes.insert(bytes.end(), desc.begin(), desc.end());
  while (bytes.size() % 4) bytes.push_back(0);
  return bytes;
}

TEST(ExecutableImage, FindsTheBuildIdNoteAmongOthersAndRefusesNotesThatOverrun) {
  const std::vector<uint8_t> id = {1, 2, 3, 4, 5};
  // This note has the right name but the wrong type, and the next has the right type but a foreign
  // name. A search that compares only one of the two would stop too early.
  std::vector<uint8_t> notes = note(1, "GNU", {0, 0, 0, 0});  // an ABI tag first
  const std::vector<uint8_t> other = note(3, "XYZ", {9, 9, 9, 9});
  notes.insert(notes.end(), other.begin(), other.end());
  const std::vector<uint8_t> buildId = note(3, "GNU", id);
  notes.insert(notes.end(), buildId.begin(), buildId.end());
  EXPECT_EQ(plat::findBuildIdNote(notes), id);

  std::vector<uint8_t> overrun = note(3, "GNU", id);
  // Byte 4 is the low byte of the description's length on a little-endian machine, so the length
  // goes from 5 to 255.
  overrun[4] = 0xFF;  // claims a description far longer than the segment
  EXPECT_EQ(plat::findBuildIdNote(overrun), std::nullopt);
  // Cutting 4 of the 24 bytes leaves 4 bytes of description where 5 are claimed.
  EXPECT_EQ(plat::findBuildIdNote(std::span(buildId).first(buildId.size() - 4)), std::nullopt);
  EXPECT_EQ(plat::findBuildIdNote({}), std::nullopt);
}

TEST(ExecutableImage, BuildIdIsWrittenInGroups) {
  std::vector<uint8_t> sixteen;
  // Multiples of 0x11 give 00, 11, 22 up to FF, so a swapped or lost byte shows in the text. The
  // last, 15 * 0x11 = 255, still fits in a byte.
  for (int i = 0; i < 16; ++i) sixteen.push_back(static_cast<uint8_t>(i * 0x11));
  EXPECT_EQ(plat::formatBuildId(sixteen), "00112233-4455-6677-8899-AABBCCDDEEFF");
  std::vector<uint8_t> twenty = sixteen;
  twenty.insert(twenty.end(), {0xDE, 0xAD, 0xBE, 0xEF});
  // The first 16 bytes are grouped as 4, 2, 2, 2 and 6; the 4 left over form a group of their own.
  EXPECT_EQ(plat::formatBuildId(twenty), "00112233-4455-6677-8899-AABBCCDDEEFF-DEADBEEF");
  // Fewer than 16 bytes are written without any grouping.
  EXPECT_EQ(plat::formatBuildId(std::vector<uint8_t>{0xAB, 0x01}), "AB01");
  EXPECT_EQ(plat::formatBuildId({}), "");
}

TEST(ExecutableImage, DescribesThisProcess) {
  const plat::ExecutableImage image = plat::describeExecutable();
  EXPECT_EQ(image.name, "platform_tests");
  EXPECT_NE(image.baseAddress, 0u);
  // /proc/self/exe leads to the running program's file, so the id found by describeExecutable is
  // compared with one read from disk by separate code.
  EXPECT_EQ(plat::formatBuildId(image.buildId), hbtest::buildIdOfFile("/proc/self/exe"));
  EXPECT_EQ(image.cpuArch, "x86_64");
}

}  // namespace
