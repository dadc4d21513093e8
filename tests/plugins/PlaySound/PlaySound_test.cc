// Spoken characters: each character of the page's text plays its sound file
// of the bundle, half a second (of the main loop's clock) after the one
// before; characters without a sound are skipped with a log line, and a
// character is never cut down to a byte that names another sound.

#include "plugins/PlaySound/PlaySound.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bridge/HBPluginClassRegistry.h"
#include "platform/device/system_sound.h"
#include "platform/foundation/runloop/run_loop.h"
#include "plugins/support/plugin_screen.h"

namespace {

using plat::Value;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

class PlaySoundTest : public hbtest::PluginScreenTest {
protected:
  PlaySoundTest() : PluginScreenTest("PlaySound/fixtures/bundle") {}
  void SetUp() override {
    PluginScreenTest::SetUp();
    HBPluginClassRegistry::sharedInstance().registerClass<PlaySound>(
        "PlaySound");
    plat::SystemSounds::shared().reset();
    webView()->clearScripts();
  }
  void TearDown() override {
    plat::SystemSounds::shared().reset();
    PluginScreenTest::TearDown();
  }

  // Plays the text and answers the names of the files played, each with its
  // time in seconds since the command began.
  std::vector<std::string> play(Value::Array arguments) {
    start_ = plat::RunLoop::main().now();
    sendPageCommand("PlaySound", "play", std::move(arguments), "PlaySound7");
    std::vector<std::string> played;
    for (const plat::PlayedSound &sound :
         plat::SystemSounds::shared().playLog()) {
      const auto file = plat::SystemSounds::shared().fileOfSound(sound.sound);
      played.push_back(
          (file ? file->filename().string() : "?") + " at " +
          plat::format("%.1f", plat::toSeconds(sound.time - start_)));
    }
    return played;
  }
  double elapsed() const {
    return plat::toSeconds(plat::RunLoop::main().now() - start_);
  }

  plat::MonotonicTime start_;
};

TEST_F(PlaySoundTest, CharactersPlayInOrderHalfASecondApart) {
  EXPECT_THAT(play({Value("123")}),
              ElementsAre("1.wav at 0.0", "2.wav at 0.5", "3.wav at 1.0"));
  EXPECT_DOUBLE_EQ(elapsed(), 1.0);
  EXPECT_THAT(answers(), IsEmpty()) << "play never answers";
  auto plugin = std::dynamic_pointer_cast<PlaySound>(
      controller()->getCommandInstance("PlaySound"));
  ASSERT_TRUE(plugin);
  EXPECT_EQ(plugin->callbackID(), "PlaySound7");
}

TEST_F(PlaySoundTest, CharacterWithoutAUsableSoundFileIsSkippedAfterItsPause) {
  struct Case {
    std::string text;
    std::vector<std::string> played;
    size_t errors;
  };
  const std::vector<Case> cases = {
      // 9 has no file; x.wav is no sound.
      {"19x7", {"1.wav at 0.0", "7.wav at 1.5"}, 2},
      // A space names a file like any other printable character: it has
      // none here.
      {"1 3", {"1.wav at 0.0", "3.wav at 1.0"}, 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    plat::SystemSounds::shared().reset();
    log_.clear();
    EXPECT_THAT(play({Value(c.text)}), ElementsAreArray(c.played));
    EXPECT_EQ(log_.count("Error occurred assigning system sound!"), c.errors);
  }
}

// Each UTF-16 unit is a character; one that cannot name a file of the bundle
// is skipped with a log line. U+0131 and U+0133 end in the bytes of "1" and
// "3" and U+012F in that of "/": cut to a byte they would play the wrong
// sound or build a path into a folder.
TEST_F(PlaySoundTest, CharactersThatCannotNameASoundAreSkippedNeverTruncated) {
  struct Case {
    std::string text;
    std::vector<std::string> played;
    std::vector<std::string> skipped;
  };
  const std::vector<Case> cases = {
      {"1ı3", {"1.wav at 0.0", "3.wav at 1.0"}, {"U+0131"}},
      {"ĳį", {}, {"U+0133", "U+012F"}},
      {"1/3", {"1.wav at 0.0", "3.wav at 1.0"}, {"U+002F"}},
      {"é", {}, {"U+00E9"}},
      // Outside the basic plane: two units, each skipped.
      {"7😀", {"7.wav at 0.0"}, {"U+D83D", "U+DE00"}},
      {std::string("1\t", 2), {"1.wav at 0.0"}, {"U+0009"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    plat::SystemSounds::shared().reset();
    log_.clear();
    EXPECT_THAT(play({Value(c.text)}), ElementsAreArray(c.played));
    for (const std::string &unit : c.skipped) {
      EXPECT_EQ(log_.count("PlaySound: no sound for the character " + unit +
                           "; skipped"),
                1u)
          << unit;
    }
    EXPECT_FALSE(log_.contains("Error occurred assigning system sound!"));
  }
}

TEST_F(PlaySoundTest, NothingToPlayPlaysNothingAndTakesNoTime) {
  const std::vector<Value::Array> nothing = {
      {}, {Value("")}, {Value(123)}, {Value::null()}};
  for (const Value::Array &arguments : nothing) {
    SCOPED_TRACE(arguments.size());
    EXPECT_THAT(play(arguments), IsEmpty());
    EXPECT_EQ(elapsed(), 0);
  }
}

} // namespace
