/*
 * Checks what becomes of a stored property list that cannot be read in full. Each case writes
 * bytes to one fixed file, reads them back as a dictionary, and then looks at both the result and
 * the directory: a damaged file is moved aside with its bytes unchanged, and a whole one stays.
 * The clock is set to a known second, which makes the name of the moved file predictable.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/files/unreadable_file.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "support/temp_dir.h"
#include "support/test_environment.h"

namespace {

namespace fs = std::filesystem;
using plat::Value;

// 2023-11-14T22:13:20Z on the shared clock.
constexpr double kNow = 1700000000.0;
constexpr const char* kAsideName = "cache.plist.unreadable-20231114T221320Z";

class StoredFilesTest : public ::testing::Test {
 protected:
  void store(const plat::Data& bytes) const { ASSERT_TRUE(plat::files::writeAtomically(file(), bytes)); }
  std::optional<plat::Data> storedAside(const std::string& name = kAsideName) const {
    return plat::files::contentsOfFile(dir_ / name);
  }
  fs::path file() const { return dir_ / "cache.plist"; }

  hbtest::TestEnvironment env_{{.startSecondsSince1970 = kNow, .sharedClock = true}};
  hbtest::TempDir dir_;
};

TEST_F(StoredFilesTest, AnUnreadableFileIsMovedAsideUnderItsTimeAndNeverOverAnother) {
  const plat::Data first{'n', 'o', ' ', 'l', 'i', 's', 't'};
  // Opens with the header of a binary property list but has no valid body, while the first sample
  // is not even that; both count as unreadable.
  const plat::Data second{'b', 'p', 'l', 'i', 's', 't', '0', '0', 'x'};
  store(first);
  plat::LogCapture log;
  EXPECT_EQ(plat::plist::readStoredDictionary(file()), std::nullopt);
  EXPECT_FALSE(fs::exists(file()));
  EXPECT_EQ(storedAside(), first);
  EXPECT_TRUE(log.contains("Moved the unreadable file " + file().string() + " aside to " + kAsideName));

  store(second);  // in the same second
  EXPECT_EQ(plat::plist::readStoredDictionary(file()), std::nullopt);
  EXPECT_EQ(storedAside(), first);
  // The name for this second is taken, so the later file gets a number and the earlier one keeps
  // its content.
  EXPECT_EQ(storedAside(std::string(kAsideName) + "-2"), second);
}

// The rows: what the file holds, what reading it gives, and whether it is
// moved aside (with its bytes as they were).
TEST_F(StoredFilesTest, WhatCanBeReadOfAStoredFileIsKept) {
  const Value whole = Value::dictionary({{"damaged", "value"}, {"records", Value::array({1, 2})}});
  // The string "value" made no text: a byte above 127 in an ASCII string.
  plat::Data partial = *plat::plist::write(whole, plat::plist::Format::Binary);
  const std::string text(partial.begin(), partial.end());
  // 0x55 marks an ASCII string of five characters, so one place further is the "v". Only this
  // entry becomes unreadable; "records" must survive.
  partial[text.find("\x55value") + 1] = 0xFF;
  const struct {
    const char* name;
    plat::Data bytes;
    std::optional<Value::Dictionary> read;
    bool movedAside;
  } rows[] = {
      {"a whole dictionary", *plat::plist::write(whole, plat::plist::Format::Binary), whole.asDictionary(), false},
      {"a dictionary with an entry that cannot be read", partial,
       Value::Dictionary{{"records", Value::array({1, 2})}}, true},
      {"no dictionary", *plat::plist::write(Value::array({1}), plat::plist::Format::Xml), std::nullopt, true},
      {"no property list", plat::Data(64, 0xFF), std::nullopt, true},
      {"an empty file", plat::Data{}, std::nullopt, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // A fresh directory for each row: the time does not change, so a file left from the row before
    // would push the next one to a "-2" name.
    fs::remove_all(dir_.path());
    fs::create_directories(dir_.path());
    store(row.bytes);
    EXPECT_EQ(plat::plist::readStoredDictionary(file()), row.read);
    // With nothing moved aside the left side is empty and differs from the row's bytes, even from
    // the empty ones.
    EXPECT_EQ(storedAside() == row.bytes, row.movedAside);
    EXPECT_EQ(fs::exists(file()), !row.movedAside);
  }
  fs::remove_all(dir_.path());
  fs::create_directories(dir_.path());
  // A missing file is not a damaged one: the result is the same, but nothing may be created or
  // moved.
  EXPECT_EQ(plat::plist::readStoredDictionary(file()), std::nullopt) << "no file";
  EXPECT_TRUE(fs::is_empty(dir_.path()));
}

}  // namespace
