// System sounds: sounds made from WAVE files only, played ones kept in order
// with their file and the time on the playing loop's clock.

#include "platform/device/system_sound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/foundation/runloop/thread_sleep.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using plat::SystemSounds;
using ::testing::ElementsAre;

// SystemSounds::shared() is one object for the whole process. It is reset before and after each
// test, so sounds and play logs don't pass from one test to the next.
class SystemSoundsTest : public ::testing::Test {
protected:
  void SetUp() override { SystemSounds::shared().reset(); }
  void TearDown() override { SystemSounds::shared().reset(); }

  fs::path write(const std::string &name, const std::string &bytes) {
    const fs::path file = folder_.path() / name;
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  }

  hbtest::TestEnvironment env_;
  hbtest::TempDir folder_;
};

TEST_F(SystemSoundsTest, OnlyWaveFilesMakeSounds) {
  // The length 12 is given because the literal contains zero bytes; without it the string would
  // end after "RIFF\x04", at 5 bytes.
  const fs::path wave = write("a.wav", std::string("RIFF\x04\0\0\0WAVE", 12));
  SystemSounds &sounds = SystemSounds::shared();
  plat::SystemSoundID sound = 0;
  ASSERT_EQ(sounds.createSystemSoundID(wave, sound),
            plat::kAudioServicesNoError);
  EXPECT_GE(sound, SystemSounds::kFirstCreatedSoundID);
  EXPECT_EQ(sounds.fileOfSound(sound), wave);

  // In turn: no RIFF mark, a RIFF mark with nothing after it, a RIFF file of another form, a
  // missing file and a folder.
  for (const fs::path &bad :
       {write("text.wav", "just some text"), write("short.wav", "RIFF"),
        write("avi.wav", std::string("RIFF\x04\0\0\0AVI ", 12)),
        folder_.path() / "none.wav", folder_.path()}) {
    SCOPED_TRACE(bad.string());
    // 77 is an arbitrary mark that shows a failed call leaves the output as it was.
    plat::SystemSoundID untouched = 77;
    EXPECT_EQ(sounds.createSystemSoundID(bad, untouched),
              plat::kAudioServicesSystemSoundUnspecifiedError);
    EXPECT_EQ(untouched, 77u);
  }
}

TEST_F(SystemSoundsTest, PlayedSoundsKeepTheirOrderFileAndTime) {
  SystemSounds &sounds = SystemSounds::shared();
  plat::SystemSoundID a = 0;
  plat::SystemSoundID b = 0;
  ASSERT_EQ(sounds.createSystemSoundID(
                write("a.wav", std::string("RIFF\0\0\0\0WAVE", 12)), a),
            0);
  ASSERT_EQ(sounds.createSystemSoundID(
                write("b.wav", std::string("RIFF\0\0\0\0WAVE", 12)), b),
            0);
  EXPECT_NE(a, b);

  // b is played first although a was created first, so the expected order can only come from
  // playing.
  sounds.play(b);
  plat::sleepForTimeInterval(0.5);
  sounds.play(plat::kSystemSoundIDVibrate);
  sounds.play(a);
  EXPECT_THAT(sounds.played(), ElementsAre(b, plat::kSystemSoundIDVibrate, a));
  // The vibration has no file, so three plays give two files.
  EXPECT_THAT(sounds.playedFiles(),
              ElementsAre(folder_.path() / "b.wav", folder_.path() / "a.wav"));
  const std::vector<plat::PlayedSound> log = sounds.playLog();
  ASSERT_EQ(log.size(), 3u);
  // Entry 0 is b, before the sleep, and entry 2 is a, after it; their distance is exactly the 0.5
  // seconds slept.
  EXPECT_DOUBLE_EQ(plat::toSeconds(log[2].time - log[0].time), 0.5)
      << "the sleep moved the virtual clock";
  EXPECT_DOUBLE_EQ(env_.elapsedSeconds(), 0.5);
}

} // namespace
