// Analytics crash capture: a crash in a child process becomes one crash record
// at the next start, describing the crash and the executable's image; with the
// push client's capture on as well, both record it.

#include "analytics/core/VivIdedeCrashCatch.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "platform/foundation/log/log.h"
#include "support/analytics_world.h"
#include "support/child_process.h"
#include "support/elf_build_id.h"

namespace {

using antest::AnalyticsWorld;

// Crashes a child executable and then starts analytics in this process over the same device and
// bundle folders, to see which error records come from what the child left behind. runCrashingApp
// hands the world's folders to the child, contexts reads the record texts, and
// expectDescribesTheChild compares a text with the values the child printed. A test must therefore
// build its world, run the child and call world.start() in that order. The last three tests need
// no child: they write a record file or call VivIdedeCrashCatch directly.
VivIdedeInternal& internal() { return VivIdedeInternal::sharedInstance(); }

// A file that is missing reads as an empty string, the same as an empty one, because nothing is
// streamed from a file that did not open.
std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The two folders come first and the words of `how` after them, so {"segv", "push"} makes four
// arguments.
hbtest::ChildResult runCrashingApp(AnalyticsWorld& world, const std::vector<std::string>& how) {
  std::vector<std::string> arguments{world.device().deviceFolder().string(), world.device().bundleFolder().string()};
  arguments.insert(arguments.end(), how.begin(), how.end());
  return hbtest::runChild(ANALYTICS_CRASH_CHILD_PATH, arguments, hbtest::crashingChildEnvironment());
}

std::vector<std::string> contexts() {
  std::vector<std::string> texts;
  for (const auto& error : internal().errors()) texts.push_back(error->context().value_or(""));
  return texts;
}

// What the child printed after `label` on a line of its own.
std::string printed(const hbtest::ChildResult& result, const std::string& label) {
  const size_t line = result.output.find(label + " ");
  if (line == std::string::npos) return std::string();
  const size_t start = line + label.size() + 1;
  // Without a newline after the value, find returns npos; the count is then larger than what is
  // left and substr stops at the end of the output.
  return result.output.substr(start, result.output.find('\n', start) - start);
}

// The record names the child's executable, where the kernel mapped it and
// the build id its file holds.
void expectDescribesTheChild(const std::string& context, const hbtest::ChildResult& child) {
  EXPECT_NE(context.find("\n\ndSYM UUID: " + hbtest::buildIdOfFile(ANALYTICS_CRASH_CHILD_PATH) + "\n"),
            std::string::npos)
      << context;
  EXPECT_NE(context.find("\nCPU Type: x86_64\n"), std::string::npos);
  EXPECT_NE(context.find("\nBinary Image: analytics_crash_child\n"), std::string::npos);
  const std::string base = printed(child, "image-base");
  // The text "0x" and 16 hex digits make 18 characters. A failed assertion leaves only this
  // helper, so the calling test goes on.
  ASSERT_EQ(base.size(), 18u) << child.output;
  EXPECT_NE(base, "0x0000000000000000");
  EXPECT_TRUE(context.ends_with("\nBase Address: " + base + "\n")) << context << "\nmapped at " << base;
  EXPECT_NE(context.find("\nSlide Address: 0x"), std::string::npos);
}

TEST(VivIdedeCrashCatch, ACrashOnAWorkerBecomesOneRecordAtTheNextStart) {
  struct Case {
    const char* crash;
    int signal;
    const char* reason;
  };
  // The thrown exception also ends the process with a signal, SIGABRT, but its record must give
  // the exception's own text as the reason instead of naming the signal.
  const Case cases[] = {
      {"segv", SIGSEGV, "Application received signal SIGSEGV"},
      {"throw", SIGABRT, "the worker gave up"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crash);
    AnalyticsWorld world;
    const hbtest::ChildResult result = runCrashingApp(world, {c.crash});
    EXPECT_EQ(result.signal, c.signal) << result.output;

    world.start();
    const std::vector<std::string> texts = contexts();
    ASSERT_EQ(texts.size(), 1u);
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    EXPECT_EQ(texts[0].rfind(std::string(c.reason) + "\n(null)\n(\n", 0), 0u) << texts[0];
    expectDescribesTheChild(texts[0], result);
    // Filed once: the crash handler's file is gone.
    EXPECT_FALSE(VivIdedeUtility::isExistAtPath(VivIdedeCrashCatch::recordFilePath() + ".pending"));
  }
}

TEST(VivIdedeCrashCatch, WithThePushClientsCaptureOnBothRecordTheCrash) {
  AnalyticsWorld world;
  const hbtest::ChildResult result = runCrashingApp(world, {"segv", "push"});
  EXPECT_EQ(result.signal, SIGSEGV) << result.output;
  const std::string pushRecordFile = printed(result, "push-record");
  ASSERT_FALSE(pushRecordFile.empty()) << result.output;
  const std::vector<plat::CrashRecord> pushRecords = plat::parseCrashRecords(readFile(pushRecordFile));
  ASSERT_EQ(pushRecords.size(), 1u);
  EXPECT_EQ(pushRecords[0].signal, SIGSEGV);

  world.start();
  ASSERT_EQ(contexts().size(), 1u);
  EXPECT_EQ(contexts()[0].rfind("Application received signal SIGSEGV\n", 0), 0u);
  expectDescribesTheChild(contexts()[0], result);
}

TEST(VivIdedeCrashCatch, SwitchedOffAfterStartACrashLeavesNothing) {
  AnalyticsWorld world;
  const hbtest::ChildResult result = runCrashingApp(world, {"off-then-segv"});
  EXPECT_EQ(result.signal, SIGSEGV) << result.output;
  // These two checks stand before world.start(), so they see the disk as the child left it.
  EXPECT_EQ(readFile(VivIdedeCrashCatch::recordFilePath()), "");
  EXPECT_FALSE(VivIdedeUtility::isExistAtPath(VivIdedeUtility::cacheFilePath()));
  world.start();
  EXPECT_TRUE(contexts().empty());
}

// A record as the crash handler writes it, from a run of `version`.
void writeEarlierCrash(const std::string& version) {
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before a test starts the world.
  std::ofstream(VivIdedeCrashCatch::recordFilePath())
      << "crash-record 1\nkind exception\nexception_type std::logic_error\nreason out of order\ntime 1765000000\n"
         "image_name Demo\nimage_base_address 0x0000555500000000\ntext_address 0x0000000000001000\nimage_bits 64\n"
         "build_id 00112233-4455-6677-8899-AABBCCDDEEFF\ncpu_arch x86_64\nnote app_version "
      << version << "\nframe Demo(+0x1234) [0x555500001234]\nend\n";
}

TEST(VivIdedeCrashCatch, ARecordIsKeptOnlyUnderTheVersionThatCrashed) {
  struct Case {
    const char* crashedVersion;
    size_t records;
  };
  // The world's bundle reports version 1.0; the comparison ignores case.
  const Case cases[] = {{"1.0", 1}, {"0.9", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.crashedVersion);
    AnalyticsWorld world;
    writeEarlierCrash(c.crashedVersion);
    world.start();
    ASSERT_EQ(contexts().size(), c.records);
    if (c.records == 0) continue;
    // text_address becomes the slide address, and the exception type and time of the record do not
    // appear in the text.
    EXPECT_EQ(contexts()[0],
              "out of order\n(null)\n(\n    \"Demo(+0x1234) [0x555500001234]\"\n)\n\n"
              "dSYM UUID: 00112233-4455-6677-8899-AABBCCDDEEFF\nCPU Type: x86_64\n"
              "Slide Address: 0x0000000000001000\nBinary Image: Demo\nBase Address: 0x0000555500000000\n");
  }
}

TEST(VivIdedeCrashCatch, ImageDescriptionFollowsTheImageWidth) {
  plat::CrashRecord crash;
  crash.imageName = "Demo";
  crash.imageBaseAddress = 0x8000;
  crash.textAddress = 0x1000;
  crash.is64Bit = false;
  const plat::Value::Dictionary info = VivIdedeCrashCatch::errorSupportInfo(crash);
  EXPECT_EQ(info.at("slide_address"), plat::Value("0x00001000"));
  EXPECT_EQ(info.at("image_base_address"), plat::Value("0x0000000000008000"));
  EXPECT_EQ(info.at("cpu_arch"), plat::Value("???"));
  EXPECT_EQ(info.count("binary_uuid"), 0u);
}

TEST(VivIdedeCrashCatch, NoImageDescriptionOrReportingOffMakesNoRecord) {
  AnalyticsWorld world;
  VivIdede::setLogEnabled(true);
  plat::LogCapture log;
  VivIdedeCrashCatch::error("boom", {});
  EXPECT_TRUE(log.contains("ZADAV: Read binary image info failed!"));
  VivIdede::setCrashReportEnabled(false);
  VivIdedeCrashCatch::error("boom", {{"image_name", plat::Value("Demo")}});
  // One check serves both calls: the first is refused for its empty description, the second
  // because reporting is off.
  EXPECT_TRUE(internal().errors().empty());
}

}  // namespace
