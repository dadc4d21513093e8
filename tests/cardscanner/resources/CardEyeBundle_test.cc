/*
 * Covers an object that unpacks an archive into a folder and hands that folder out as a bundle.
 * initPrivate takes the archive and the target path and gives null if parsing or writing fails;
 * NSBundle writes the folder again if it has gone. These tests use temporary folders, while the
 * shared instance runs on a temporary device with the embedded archive.
 */
#include "cardscanner/resources/CardEyeBundle.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "cardscanner/support/bundle_archive.h"
#include "platform/foundation/files/file_operations.h"
#include "support/device_fixture.h"

namespace fs = std::filesystem;

namespace {

TEST(CardEyeBundle, PublicConstructorRaisesSingleton) {
  try {
    CardEyeBundle bundle;
    // FAIL records the failure and returns from the test, so the handler below does not hide it.
    FAIL() << "constructed";
  } catch (const CardEyeSingletonException& exception) {
    EXPECT_STREQ(exception.name(), "Singleton");
    EXPECT_STREQ(exception.what(), "CardEyeBundle is a singleton object. Use +sharedInstance instead.");
  }
}

TEST(CardEyeBundle, WritesItsArchiveAndRewritesAMissingFolder) {
  hbtest::TempDir dir;
  const fs::path path = dir / "Caches" / "CardEyeBundle.bundle";
  std::shared_ptr<CardEyeBundle> bundle =
      CardEyeBundle::initPrivate(hbtest::cardEyeArchiveWith({{"strings/en.strings", plat::Data{'x'}}}), path);
  ASSERT_TRUE(bundle);
  EXPECT_TRUE(fs::exists(path / "strings" / "en.strings"));

  // Deletes the folder behind the object's back. NSBundle must restore the files before returning,
  // using only what the object already has.
  fs::remove_all(path);
  std::shared_ptr<plat::Bundle> folder = bundle->NSBundle();
  ASSERT_TRUE(folder);
  EXPECT_EQ(folder->bundlePath(), path);
  EXPECT_TRUE(fs::exists(path / "strings" / "en.strings"));
}

TEST(CardEyeBundle, ADamagedArchiveOrAFailedWriteGivesNoBundle) {
  hbtest::TempDir dir;
  EXPECT_FALSE(CardEyeBundle::initPrivate(plat::Data{'n', 'o'}, dir / "a.bundle"));
  EXPECT_FALSE(
      CardEyeBundle::initPrivate(hbtest::cardEyeArchiveWith({{"../escape", plat::Data{'x'}}}), dir / "b.bundle"));
  // From b.bundle, "../escape" would resolve to this path beside it.
  EXPECT_FALSE(fs::exists(dir / "escape"));
  ASSERT_TRUE(plat::files::writeAtomically(dir / "file", plat::Data{'x'}));
  // The parent of the target is a regular file, so the folder cannot be created although the
  // archive is good.
  EXPECT_FALSE(
      CardEyeBundle::initPrivate(hbtest::cardEyeArchiveWith({{"a.png", plat::Data{'x'}}}), dir / "file" / "c.bundle"));
}

TEST(CardEyeBundle, SharedInstanceWritesTheEmbeddedArchiveToTheCaches) {
  // Set up before the first sharedInstance call in this test, since that call decides where the
  // folder is written.
  hbtest::TempDevice device;
  std::shared_ptr<CardEyeBundle> shared = CardEyeBundle::sharedInstance();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared, CardEyeBundle::sharedInstance());
  EXPECT_EQ(shared->bundlePath().filename(), "CardEyeBundle.bundle");
  std::shared_ptr<plat::Bundle> folder = shared->NSBundle();
  ASSERT_TRUE(folder);
  // Name and extension are passed apart: together they look up strings/en.strings inside the
  // bundle.
  EXPECT_TRUE(folder->pathForResource("strings/en", "strings"));
}

TEST(CardEyeBundle, SelfTestError) {
  plat::Error error = CardEyeBundle::selfTestErrorWithMessage("broken");
  EXPECT_EQ(error.domain, "CardEyeBundle");
  EXPECT_EQ(error.code, -1);
  EXPECT_EQ(error.localizedDescription(), "broken");
}

}  // namespace
