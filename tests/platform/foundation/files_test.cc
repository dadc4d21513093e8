/*
 * Checks the file layer on a real file system: where the device folder and the sandbox lie, and
 * what writes, copies, moves, removals and listings leave behind when they succeed and when they
 * fail. Failures come either from real conditions, such as a missing parent, or from FileFaults,
 * whose armed state and write count are shared by the whole process and so are reset or armed anew
 * where they matter. Many tests end by listing the folder, since a leftover temporary or partial
 * copy shows there as an unexpected name. Times and permissions are read without following links.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/foundation/files/device.h"
#include "platform/foundation/files/file_faults.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/sandbox/sandbox.h"
#include "support/device_fixture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Creates missing parents, so tests can name a nested path directly. Adding a file updates its
// folder's modification time, so set folder times only after the last call for that folder.
void writeText(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Gives an empty string for a file that cannot be opened, so a check for empty contents needs a
// separate check that the file exists.
std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

plat::Data bytesOf(const std::string& text) { return plat::Data(text.begin(), text.end()); }

// The two entries are access and modification time, in that order, and both get the same value.
// ASSERT_EQ only leaves this helper, not the calling test, which goes on with the old time after a
// failure.
void setModificationTime(const fs::path& path, time_t seconds, long nanoseconds) {
  const struct timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Uses EXPECT_EQ because the ASSERT forms need a function returning void. The zeroed struct gives
// time 0 after a failed lstat instead of an undefined value.
struct timespec modificationTimeOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mtim;
}

::testing::AssertionResult sameModificationTime(const fs::path& a, const fs::path& b) {
  // Compares down to the nanosecond, so a copy that keeps whole seconds only is reported as
  // different.
  struct timespec ta = modificationTimeOf(a), tb = modificationTimeOf(b);
  if (ta.tv_sec == tb.tv_sec && ta.tv_nsec == tb.tv_nsec) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << " " << ta.tv_sec << "." << ta.tv_nsec << " vs " << b << " "
                                       << tb.tv_sec << "." << tb.tv_nsec;
}

mode_t permissionsOf(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // The mask drops the file type bits and keeps the permission, set-id and sticky bits, so the
  // result compares directly with a mode such as 0640.
  return info.st_mode & 07777;
}

// Names in a folder other than the expected ones: temporary leftovers.
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  // A directory iterator promises no order. Sorting by bytes puts names with a leading dot first,
  // and the expected lists depend on that.
  std::sort(names.begin(), names.end());
  return names;
}

// Sets or clears an environment variable for one test.
class ScopedEnvironment {
 public:
  // A null value unsets the variable, which is not the same as setting it to an empty text.
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    // The old value is copied into a string because the pointer from getenv may become invalid
    // once the environment changes.
    if (const char* old = std::getenv(name)) previous_ = old;
    if (value) {
      ::setenv(name, value, 1);
    } else {
      ::unsetenv(name);
    }
  }
  // An empty optional means that the variable did not exist, so it is removed again rather than
  // left empty. Objects in one scope are destroyed in reverse order, so nested changes to one name
  // unwind correctly.
  ~ScopedEnvironment() {
    if (previous_) {
      ::setenv(name_, previous_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name_;
  std::optional<std::string> previous_;
};

class FilesTest : public ::testing::Test {
 protected:
  hbtest::TempDevice device_;
  // Kept apart from the device, so a listing of it shows nothing but what the test and the calls
  // under test put there.
  hbtest::TempDir scratch_;
};

// ---- the device folder and the sandbox ----

TEST_F(FilesTest, DeviceFolderComesFromOverrideThenEnvironmentThenDataHome) {
  // The fixture's device works through this override, so it is saved here and put back at the end;
  // otherwise the rest of the test would run against the environment's folder.
  const fs::path overridden = plat::Device::folderOverride();
  EXPECT_EQ(plat::Device::folder(), device_.deviceFolder());

  // An empty path clears the override, and only then is the environment consulted.
  plat::Device::setFolder({});
  {
    ScopedEnvironment device("HB_DEVICE_DIR", "/srv/phone");
    EXPECT_EQ(plat::Device::folder(), fs::path("/srv/phone"));
  }
  {
    // Unset explicitly because the variable outranks XDG_DATA_HOME and may be present in the
    // environment the tests run in.
    ScopedEnvironment device("HB_DEVICE_DIR", nullptr);
    ScopedEnvironment dataHome("XDG_DATA_HOME", "/data/home");
    // The data folder gets "hybridhost/device" appended, whereas HB_DEVICE_DIR is taken as the
    // device folder itself.
    EXPECT_EQ(plat::Device::folder(), fs::path("/data/home/hybridhost/device"));
  }
  {
    ScopedEnvironment device("HB_DEVICE_DIR", nullptr);
    ScopedEnvironment dataHome("XDG_DATA_HOME", nullptr);
    ScopedEnvironment home("HOME", "/home/someone");
    EXPECT_EQ(plat::Device::folder(), fs::path("/home/someone/.local/share/hybridhost/device"));
  }
  {
    // A relative folder is fixed against the working folder of the moment.
    ScopedEnvironment device("HB_DEVICE_DIR", "relative/dev");
    EXPECT_EQ(plat::Device::folder(), (fs::current_path() / "relative/dev").lexically_normal());
  }
  plat::Device::setFolder(overridden);
  EXPECT_EQ(plat::Device::folder(), device_.deviceFolder());
}

TEST_F(FilesTest, PreferredLanguagesComeFromSettingThenLocale) {
  EXPECT_THAT(plat::Device::preferredLanguages(), ElementsAre("en"));
  // An empty list clears the fixture's setting of "en", so the locale variables decide from here
  // on.
  plat::Device::setPreferredLanguages({});
  struct Case {
    const char* language;
    const char* all;
    const char* messages;
    const char* lang;
    std::vector<std::string> expected;
  };
  // LANGUAGE comes before LC_ALL, then LC_MESSAGES, then LANG, and the first one set decides.
  // "pt_BR.UTF-8@x" loses its encoding and modifier and has its underscore turned into a hyphen,
  // giving "pt-BR"; "sv:nb_NO" is split at the colon into two languages. "C" and "POSIX" name no
  // language: LC_ALL=POSIX gives an empty list and does not fall through to LANG.
  const Case cases[] = {
      {nullptr, nullptr, nullptr, "de_DE.UTF-8", {"de-DE"}},
      {nullptr, nullptr, "fr_CA", "de_DE.UTF-8", {"fr-CA"}},
      {nullptr, "pt_BR.UTF-8@x", "fr_CA", "de_DE", {"pt-BR"}},
      {"sv:nb_NO", nullptr, nullptr, "de_DE", {"sv", "nb-NO"}},
      {nullptr, nullptr, nullptr, "C.UTF-8", {}},
      {nullptr, "POSIX", nullptr, "de_DE", {}},
      {nullptr, nullptr, nullptr, nullptr, {}},
  };
  for (const Case& c : cases) {
    // All four variables are set or unset in every round, so nothing from the surrounding
    // environment can decide a case.
    ScopedEnvironment language("LANGUAGE", c.language);
    ScopedEnvironment all("LC_ALL", c.all);
    ScopedEnvironment messages("LC_MESSAGES", c.messages);
    ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(plat::Device::preferredLanguages(), c.expected) << (c.lang ? c.lang : "(none)");
  }
}

TEST_F(FilesTest, CurrentLocaleComesFromSettingThenProcessLocale) {
  EXPECT_EQ(plat::Device::currentLocaleIdentifier(), "en_US");
  EXPECT_EQ(plat::Device::currentLocaleCountryCode(), "US");
  plat::Device::setCurrentLocaleIdentifier({});
  struct Case {
    const char* all;
    const char* lang;
    const char* identifier;
    const char* country;
  };
  // Here the underscore stays, and only encoding and modifier are cut. The country is the last
  // part after the language: "zh_Hant_TW" gives "TW", not the script in the middle, and "es_419"
  // gives the numeric region "419". "fr" has no such part, so its country is empty.
  const Case cases[] = {
      {nullptr, "de_DE.UTF-8", "de_DE", "DE"},
      {"zh_Hant_TW.UTF-8@x", "de_DE", "zh_Hant_TW", "TW"},
      {nullptr, "es_419", "es_419", "419"},
      {nullptr, "fr", "fr", ""},
      {"C.UTF-8", "de_DE", "", ""},
      {nullptr, nullptr, "", ""},
  };
  for (const Case& c : cases) {
    ScopedEnvironment all("LC_ALL", c.all);
    // LC_MESSAGES is cleared in every round, leaving LC_ALL and LANG as the only sources.
    ScopedEnvironment messages("LC_MESSAGES", nullptr);
    ScopedEnvironment lang("LANG", c.lang);
    EXPECT_EQ(plat::Device::currentLocaleIdentifier(), c.identifier) << (c.lang ? c.lang : "(none)");
    EXPECT_EQ(plat::Device::currentLocaleCountryCode(), c.country) << (c.lang ? c.lang : "(none)");
  }
}

TEST_F(FilesTest, SandboxFoldersLieUnderTheDeviceAndAreCreatedWhenAskedFor) {
  plat::Sandbox sandbox = plat::Sandbox::current();
  const fs::path root = device_.deviceFolder() / "Applications" / hbtest::TempDevice::kBundleIdentifier;
  EXPECT_EQ(sandbox.root(), root);
  EXPECT_EQ(sandbox.identifier(), hbtest::TempDevice::kBundleIdentifier);
  // Asking for the root or the identifier creates nothing. The folders appear once one of the
  // directory methods below is called.
  EXPECT_FALSE(fs::exists(root));

  struct Case {
    // A pointer to a member function, so one loop can call all the folder methods on the same
    // sandbox.
    fs::path (plat::Sandbox::*folder)() const;
    const char* relative;
  };
  const Case cases[] = {
      {&plat::Sandbox::documentsDirectory, "Documents"},
      {&plat::Sandbox::libraryDirectory, "Library"},
      {&plat::Sandbox::cachesDirectory, "Library/Caches"},
      {&plat::Sandbox::preferencesDirectory, "Library/Preferences"},
      {&plat::Sandbox::temporaryDirectory, "tmp"},
  };
  for (const Case& c : cases) {
    // The parentheses are required because a call binds tighter than ".*".
    fs::path folder = (sandbox.*c.folder)();
    EXPECT_EQ(folder, root / c.relative);
    EXPECT_TRUE(fs::is_directory(folder)) << c.relative;
  }
}

TEST_F(FilesTest, ApplicationIdentifierFallsBackToBundleNameAndNeverLeavesTheDevice) {
  struct Case {
    plat::Value::Dictionary info;
    const char* expected;
  };
  const Case cases[] = {
      {{{"CFBundleIdentifier", "org.sample.app"}}, "org.sample.app"},
      {{}, "Test"},                                      // no identifier: the bundle folder "Test.app"
      {{{"CFBundleIdentifier", 42}}, "Test"},            // not text
      {{{"CFBundleIdentifier", ""}}, "Test"},
      {{{"CFBundleIdentifier", "../../escape"}}, "Test"},  // would leave the device folder
      {{{"CFBundleIdentifier", ".."}}, "Test"},
  };
  for (const Case& c : cases) {
    device_.setInfoDictionary(c.info);
    plat::Sandbox sandbox = plat::Sandbox::current();
    EXPECT_EQ(sandbox.identifier(), c.expected);
    // The root must lie directly below Applications. An identifier that is ".." or contains a
    // slash would put it elsewhere, so such identifiers fall back to the bundle name.
    EXPECT_EQ(sandbox.root().parent_path(), device_.deviceFolder() / "Applications");
  }
}

// ---- atomic writes ----

TEST_F(FilesTest, WriteAtomicallyCreatesAndReplacesKeepingPermissions) {
  const fs::path file = scratch_ / "data.bin";
  ASSERT_TRUE(plat::files::writeAtomically(file, bytesOf("first")));
  EXPECT_EQ(readText(file), "first");

  // 0640 differs from the mode a new file commonly gets, so a replacement that did not carry the
  // old mode over would be noticed.
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  ASSERT_TRUE(plat::files::writeAtomically(file, bytesOf("second, longer")));
  EXPECT_EQ(readText(file), "second, longer");
  EXPECT_EQ(permissionsOf(file), 0640u);

  // Writing no bytes leaves an empty file; it does not remove the file or count as an error.
  ASSERT_TRUE(plat::files::writeAtomically(file, {}));
  EXPECT_EQ(readText(file), "");
  EXPECT_THAT(namesIn(scratch_.path()), ElementsAre("data.bin"));
}

TEST_F(FilesTest, FailedWriteKeepsThePreviousFileAndLeavesNoTemporary) {
  const fs::path file = scratch_ / "data.bin";
  ASSERT_TRUE(plat::files::writeAtomically(file, bytesOf("good data")));

  // Counting starts when the fault is armed, so the write of "good data" above is not counted and
  // the next write is the one that fails.
  plat::FileFaults::failNthWrite(1);
  plat::Error error;
  EXPECT_FALSE(plat::files::writeAtomically(file, bytesOf("replacement that never lands"), &error));
  EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
  EXPECT_EQ(error.code, plat::files::kFileWriteUnknownError);
  // The error carries the path the caller asked for, not that of a temporary file.
  EXPECT_EQ(error.userInfo[plat::files::kFilePathErrorKey], plat::Value(file.string()));
  EXPECT_EQ(readText(file), "good data");
  EXPECT_THAT(namesIn(scratch_.path()), ElementsAre("data.bin"));

  // The fault was for one write only.
  EXPECT_TRUE(plat::files::writeAtomically(file, bytesOf("later")));
  EXPECT_EQ(readText(file), "later");
}

// A process killed mid-write leaves its temporary behind; a later process
// removes it, but not what this process may be writing nor other files.
TEST_F(FilesTest, LeftoverTemporariesOfAKilledWriterAreRemoved) {
  const fs::path file = scratch_ / "data.bin";
  ASSERT_TRUE(plat::files::writeAtomically(file, bytesOf("kept")));
  // Temporary names consist of a dot, the target's name, ".hbtmp-", the process id and a number.
  // This one bears the running process's own id, so it could belong to a write still under way and
  // must survive.
  const std::string mine = ".data.bin.hbtmp-" + std::to_string(::getpid()) + "-7";
  // Only the first name may go: it belongs to data.bin and to another process. The others are this
  // process's own, one for a different target, and one without the temporary suffix.
  for (const std::string& name : {std::string(".data.bin.hbtmp-999999999-1"), mine, std::string(".other.hbtmp-1-1"),
                                  std::string(".data.bin")}) {
    writeText(scratch_ / name, "x");
  }
  plat::files::removeLeftoverTemporaries(file);
  EXPECT_THAT(namesIn(scratch_.path()), ElementsAre(".data.bin", mine, ".other.hbtmp-1-1", "data.bin"));
  EXPECT_EQ(readText(file), "kept");
}

TEST_F(FilesTest, MoveItemRenamesOverTheTarget) {
  writeText(scratch_ / "from", "new");
  writeText(scratch_ / "to", "old");
  ASSERT_TRUE(plat::files::moveItem(scratch_ / "from", scratch_ / "to"));
  EXPECT_EQ(readText(scratch_ / "to"), "new");
  EXPECT_THAT(namesIn(scratch_.path()), ElementsAre("to"));
  plat::Error error;
  // The source is gone after the first move, so repeating it fails and must leave the target as it
  // is.
  EXPECT_FALSE(plat::files::moveItem(scratch_ / "from", scratch_ / "to", &error));
  EXPECT_EQ(error.code, plat::files::kFileNoSuchFileError);
  EXPECT_EQ(readText(scratch_ / "to"), "new");
}

TEST_F(FilesTest, WriteErrorsNameThePlatformCode) {
  writeText(scratch_ / "folder/inside", "x");
  struct Case {
    fs::path path;
    int64_t code;
  };
  // A missing parent is reported and not created. A folder in the target's place is not replaced
  // by a file, and the error has the general write code.
  const Case cases[] = {
      {scratch_ / "missing/parent/file", plat::files::kFileNoSuchFileError},
      {scratch_ / "folder", plat::files::kFileWriteUnknownError},  // a folder is in the way
  };
  for (const Case& c : cases) {
    plat::Error error;
    EXPECT_FALSE(plat::files::writeAtomically(c.path, bytesOf("x"), &error)) << c.path;
    EXPECT_EQ(error.code, c.code) << c.path;
  }
}

// ---- copies ----

TEST_F(FilesTest, CopyOfAFileKeepsContentsTimesAndPermissions) {
  const fs::path source = scratch_ / "source.db";
  const fs::path target = scratch_ / "copy.db";
  writeText(source, "database bytes");
  // The unusual 0604 would not arise from default permissions, so finding it on the copy shows
  // that the mode was carried over.
  ASSERT_EQ(::chmod(source.c_str(), 0604), 0);
  setModificationTime(source, 1'300'000'000, 123'456'789);

  ASSERT_TRUE(plat::files::copyItemPreservingTimes(source, target));
  EXPECT_EQ(readText(target), "database bytes");
  EXPECT_TRUE(sameModificationTime(source, target));
  EXPECT_EQ(permissionsOf(target), 0604u);
  // Compares once more through the file layer's own date call, whereas the check above goes
  // through lstat.
  EXPECT_EQ(plat::files::modificationDate(target)->secondsSince1970,
            plat::files::modificationDate(source)->secondsSince1970);
}

TEST_F(FilesTest, CopyOfAFolderIsRecursiveAndKeepsEveryTime) {
  const fs::path source = scratch_ / "LocalStorage";
  writeText(source / "file__0.localstorage", "local");
  writeText(source / "file__0/0000000000000001.db", "web sql");
  writeText(source / "file__0/nested/deeper.txt", "deep");
  fs::create_symlink("file__0.localstorage", source / "alias");
  // Times are set once the whole tree exists, because adding an entry to a folder updates that
  // folder's time. A copy faces the same order: a folder's time holds only if it is set after its
  // contents are in place. The differing seconds and nanoseconds reveal any mix-up between items.
  setModificationTime(source / "file__0.localstorage", 1'000'000'001, 1);
  setModificationTime(source / "file__0/0000000000000001.db", 1'000'000'002, 2);
  setModificationTime(source / "file__0/nested/deeper.txt", 1'000'000'003, 3);
  setModificationTime(source / "file__0/nested", 1'000'000'004, 4);
  setModificationTime(source / "file__0", 1'000'000'005, 5);
  setModificationTime(source, 1'000'000'006, 6);

  const fs::path target = scratch_ / "Backups";
  ASSERT_TRUE(plat::files::copyItemPreservingTimes(source, target));

  // The empty name stands for the copied folder itself. The link is left out because its time was
  // not set here.
  for (const char* relative : {"", "file__0.localstorage", "file__0", "file__0/0000000000000001.db",
                               "file__0/nested", "file__0/nested/deeper.txt"}) {
    EXPECT_TRUE(sameModificationTime(source / relative, target / relative)) << relative;
  }
  EXPECT_EQ(readText(target / "file__0/nested/deeper.txt"), "deep");
  EXPECT_TRUE(fs::is_symlink(target / "alias"));
  // The link is copied as a link with its text unchanged. Being relative, it now leads to the
  // copy's own file.
  EXPECT_EQ(fs::read_symlink(target / "alias"), fs::path("file__0.localstorage"));
  EXPECT_THAT(namesIn(scratch_.path()), ElementsAre("Backups", "LocalStorage"));
}

TEST_F(FilesTest, CopyReplacesWhatIsAtTheTarget) {
  struct Case {
    const char* name;
    bool sourceIsFolder;
    bool targetIsFolder;
  };
  const Case cases[] = {
      {"file over file", false, false},
      {"folder over folder", true, true},
      {"file over folder", false, true},
      {"folder over file", true, false},
  };
  for (const Case& c : cases) {
    // A fresh folder for each round, so a target left by one case cannot influence the next.
    hbtest::TempDir dir;
    const fs::path source = dir / "source";
    const fs::path target = dir / "target";
    if (c.sourceIsFolder) {
      writeText(source / "new.txt", "new");
    } else {
      writeText(source, "new");
    }
    if (c.targetIsFolder) {
      writeText(target / "stale.txt", "stale");
    } else {
      writeText(target, "stale");
    }

    ASSERT_TRUE(plat::files::copyItemPreservingTimes(source, target)) << c.name;
    if (c.sourceIsFolder) {
      // The old folder is replaced, not merged: stale.txt must be gone.
      EXPECT_THAT(namesIn(target), ElementsAre("new.txt")) << c.name;
    } else {
      EXPECT_EQ(readText(target), "new") << c.name;
    }
    EXPECT_THAT(namesIn(dir.path()), ElementsAre("source", "target")) << c.name;
  }
}

TEST_F(FilesTest, FailedCopyLeavesSourceAndPreviousTargetIntact) {
  const fs::path source = scratch_ / "source";
  writeText(source / "a.db", "new a");
  writeText(source / "b.db", "new b");
  writeText(source / "c.db", "new c");
  // An old fixed time on b.db lets the loop below show that a failed copy leaves the source's
  // times alone too.
  setModificationTime(source / "b.db", 1'400'000'000, 0);
  const fs::path target = scratch_ / "target";
  writeText(target / "a.db", "old a");
  writeText(target / "only-in-old.db", "old only");

  // The source has three files and each takes one write, so these rounds fail at the first, the
  // middle and the last file. With 3, two files were already copied when the fault struck, yet the
  // old target must still be whole.
  for (int failing : {1, 2, 3}) {
    // Sets the write count back to zero as well, which the comparison of writeCount() with failing
    // relies on.
    plat::FileFaults::reset();
    plat::FileFaults::failNthWrite(failing);
    plat::Error error;
    EXPECT_FALSE(plat::files::copyItemPreservingTimes(source, target, &error)) << "write " << failing;
    EXPECT_EQ(error.code, plat::files::kFileWriteUnknownError);

    EXPECT_THAT(namesIn(target), ElementsAre("a.db", "only-in-old.db")) << "write " << failing;
    EXPECT_EQ(readText(target / "a.db"), "old a");
    EXPECT_THAT(namesIn(source), ElementsAre("a.db", "b.db", "c.db"));
    EXPECT_EQ(readText(source / "b.db"), "new b");
    EXPECT_EQ(modificationTimeOf(source / "b.db").tv_sec, 1'400'000'000);
    EXPECT_THAT(namesIn(scratch_.path()), ElementsAre("source", "target")) << "no partial copy is left";
    EXPECT_EQ(plat::FileFaults::writeCount(), failing) << "the copy stops at the write that failed";
  }
}

TEST_F(FilesTest, FailedCopyOfASingleFileKeepsTheOldFile) {
  const fs::path source = scratch_ / "new.txt";
  const fs::path target = scratch_ / "old.txt";
  writeText(source, std::string(200'000, 'n'));
  writeText(target, "old contents");

  // With every write failing, the outcome does not depend on how many writes the 200'000 bytes
  // would take.
  plat::FileFaults::failEveryWrite();
  EXPECT_FALSE(plat::files::copyItemPreservingTimes(source, target));
  EXPECT_EQ(readText(target), "old contents");
  EXPECT_EQ(readText(source).size(), 200'000u);
  EXPECT_THAT(namesIn(scratch_.path()), ElementsAre("new.txt", "old.txt"));
}

TEST_F(FilesTest, CopyRefusesWhatCannotWork) {
  writeText(scratch_ / "folder/file.txt", "x");
  writeText(scratch_ / "existing.txt", "keep me");
  struct Case {
    const char* name;
    fs::path from;
    fs::path to;
    int64_t code;
  };
  // The missing source is aimed at an existing file, so that losing the target before the source
  // is checked would show. Copying a folder into itself must be refused, as the copy would become
  // part of what is being copied.
  const Case cases[] = {
      {"missing source", scratch_ / "nothing", scratch_ / "existing.txt", plat::files::kFileNoSuchFileError},
      {"missing target parent", scratch_ / "folder", scratch_ / "no/such/place", plat::files::kFileNoSuchFileError},
      {"folder into itself", scratch_ / "folder", scratch_ / "folder/sub/copy", plat::files::kFileWriteUnknownError},
  };
  for (const Case& c : cases) {
    plat::Error error;
    EXPECT_FALSE(plat::files::copyItemPreservingTimes(c.from, c.to, &error)) << c.name;
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain") << c.name;
    EXPECT_EQ(error.code, c.code) << c.name;
  }
  EXPECT_EQ(readText(scratch_ / "existing.txt"), "keep me");
  // Refused copies leave no trace: neither "sub" here nor "no" in the scratch folder may have been
  // created on the way.
  EXPECT_THAT(namesIn(scratch_ / "folder"), ElementsAre("file.txt"));
  EXPECT_THAT(namesIn(scratch_.path()), ElementsAre("existing.txt", "folder"));
}

TEST_F(FilesTest, CopyOfAFolderOntoItselfKeepsIt) {
  writeText(scratch_ / "folder/file.txt", "same");
  // The trailing slash makes the two paths unequal as fs::path values although they name one
  // folder. Clearing the target before copying would destroy the source here.
  ASSERT_TRUE(plat::files::copyItemPreservingTimes(scratch_ / "folder", scratch_ / "folder/"));
  EXPECT_EQ(readText(scratch_ / "folder/file.txt"), "same");
  EXPECT_THAT(namesIn(scratch_.path()), ElementsAre("folder"));
}

// ---- removal, listing, dates, reads ----

TEST_F(FilesTest, RemoveItemRemovesTreesAndReportsMissingItems) {
  writeText(scratch_ / "tree/a/b/c.txt", "x");
  writeText(scratch_ / "single.txt", "x");
  EXPECT_TRUE(plat::files::removeItem(scratch_ / "tree"));
  EXPECT_TRUE(plat::files::removeItem(scratch_ / "single.txt"));
  EXPECT_THAT(namesIn(scratch_.path()), IsEmpty());

  plat::Error error;
  // Removing something that is not there is an error, unlike std::filesystem::remove_all, which
  // merely reports zero items removed.
  EXPECT_FALSE(plat::files::removeItem(scratch_ / "tree", &error));
  EXPECT_EQ(error.code, plat::files::kFileNoSuchFileError);
}

TEST_F(FilesTest, ContentsOfDirectoryListsSortedNames) {
  for (const char* name : {"zeta", ".hidden", "Alpha", "beta"}) writeText(scratch_ / name, "");
  fs::create_directory(scratch_ / "sub");
  // Names are ordered by bytes, so the dot comes before capitals and capitals before small
  // letters. Hidden files and folders are listed along with the rest.
  EXPECT_THAT(*plat::files::contentsOfDirectory(scratch_.path()), ElementsAre(".hidden", "Alpha", "beta", "sub", "zeta"));

  plat::Error error;
  EXPECT_FALSE(plat::files::contentsOfDirectory(scratch_ / "missing", &error));
  EXPECT_EQ(error.code, plat::files::kFileNoSuchFileError);
}

TEST_F(FilesTest, ModificationDateAndContentsReportMissingItems) {
  writeText(scratch_ / "dated", "contents");
  // Half a second is exact in a double even at this size, so the fraction must come through as .5.
  setModificationTime(scratch_ / "dated", 1'234'567'890, 500'000'000);
  EXPECT_DOUBLE_EQ(plat::files::modificationDate(scratch_ / "dated")->secondsSince1970, 1'234'567'890.5);
  EXPECT_EQ(*plat::files::contentsOfFile(scratch_ / "dated"), bytesOf("contents"));

  plat::Error error;
  EXPECT_FALSE(plat::files::modificationDate(scratch_ / "missing", &error));
  EXPECT_EQ(error.code, plat::files::kFileNoSuchFileError);
  EXPECT_FALSE(plat::files::contentsOfFile(scratch_ / "missing", &error));
  EXPECT_EQ(error.code, plat::files::kFileNoSuchFileError);
  // A folder exists but has no contents to read, so it gets the general read code and not the one
  // for a missing file. The error object still holds the previous code, so the call has to
  // overwrite it.
  EXPECT_FALSE(plat::files::contentsOfFile(scratch_.path(), &error));
  EXPECT_EQ(error.code, plat::files::kFileReadUnknownError);
}

TEST_F(FilesTest, CreateDirectoryMakesParentsAndRefusesAFileInTheWay) {
  EXPECT_TRUE(plat::files::createDirectory(scratch_ / "a/b/c"));
  // Repeating the call succeeds: a folder that already exists is the wanted result, not a
  // conflict.
  EXPECT_TRUE(plat::files::createDirectory(scratch_ / "a/b/c"));
  EXPECT_TRUE(fs::is_directory(scratch_ / "a/b/c"));

  writeText(scratch_ / "blocker", "x");
  plat::Error error;
  EXPECT_FALSE(plat::files::createDirectory(scratch_ / "blocker", &error));
  EXPECT_EQ(error.code, plat::files::kFileWriteFileExistsError);
  // Here the file blocks a parent, not the last part of the path, and the answer is still that a
  // file exists rather than that something is missing.
  EXPECT_FALSE(plat::files::createDirectory(scratch_ / "blocker/below", &error));
  EXPECT_EQ(error.code, plat::files::kFileWriteFileExistsError);
}

TEST(FileErrorTest, SystemErrorsMapToPlatformCodes) {
  struct Case {
    int posixError;
    bool writing;
    int64_t code;
  };
  // The writing flag matters only for some errors: EIO gives a read or a write code, while ENOENT
  // gives the same one both ways. ENOTDIR counts as a missing file, because a path that runs
  // through a plain file leads nowhere.
  const Case cases[] = {
      {ENOENT, false, plat::files::kFileNoSuchFileError},   {ENOENT, true, plat::files::kFileNoSuchFileError},
      {ENOTDIR, true, plat::files::kFileNoSuchFileError},   {EACCES, false, plat::files::kFileReadNoPermissionError},
      {EPERM, true, plat::files::kFileWriteNoPermissionError}, {EEXIST, true, plat::files::kFileWriteFileExistsError},
      {ENOSPC, true, plat::files::kFileWriteOutOfSpaceError}, {EROFS, true, plat::files::kFileWriteVolumeReadOnlyError},
      {EIO, true, plat::files::kFileWriteUnknownError},      {EIO, false, plat::files::kFileReadUnknownError},
  };
  for (const Case& c : cases) {
    plat::Error error = plat::files::fileError(c.posixError, c.writing, "/some/where/file.txt");
    EXPECT_EQ(error.domain, "NSCocoaErrorDomain");
    EXPECT_EQ(error.code, c.code) << c.posixError << (c.writing ? " writing" : " reading");
    // The message shows only the last part of the path in curly quotes; the full path is found in
    // userInfo.
    EXPECT_THAT(error.localizedDescription(), ::testing::HasSubstr("\u201cfile.txt\u201d"));
    EXPECT_EQ(error.userInfo[plat::files::kFilePathErrorKey], plat::Value("/some/where/file.txt"));
  }
}

TEST(FileFaultsTest, FailsOnlyTheArmedWrites) {
  hbtest::TempDir dir;
  // This test has no fixture and the counter is shared by the process, so it starts from a known
  // state.
  plat::FileFaults::reset();
  plat::FileFaults::failNthWrite(2);
  std::vector<bool> results;
  // Writes are counted from 1, so the second pass (i = 1) is the one that fails, and the armed
  // fault is then used up.
  for (int i = 0; i < 4; ++i) results.push_back(plat::files::writeAtomically(dir / "f", bytesOf("x")));
  EXPECT_THAT(results, ElementsAre(true, false, true, true));
  // The failed write counts as well: four attempts, not three successes.
  EXPECT_EQ(plat::FileFaults::writeCount(), 4);

  // Unlike failNthWrite, this stays in force until reset(), so two writes in a row fail.
  plat::FileFaults::failEveryWrite();
  EXPECT_FALSE(plat::files::writeAtomically(dir / "f", bytesOf("x")));
  EXPECT_FALSE(plat::files::writeAtomically(dir / "f", bytesOf("x")));
  plat::FileFaults::reset();
  EXPECT_TRUE(plat::files::writeAtomically(dir / "f", bytesOf("x")));
}

}  // namespace

namespace {

// ---- the file system's own attributes ----

TEST_F(FilesTest, FileSystemAttributesAreThoseStatvfsGivesAndAMissingPathIsAnError) {
  // The word struct is needed because a function of the same name hides the type.
  struct statvfs expected {};
  ASSERT_EQ(statvfs(scratch_.path().c_str(), &expected), 0);
  const std::optional<plat::files::FileSystemAttributes> attributes =
      plat::files::attributesOfFileSystemForPath(scratch_.path());
  ASSERT_TRUE(attributes);
  // f_blocks counts in units of f_frsize. Widening before multiplying keeps a large volume from
  // overflowing a narrower block count.
  EXPECT_EQ(attributes->systemSize, uint64_t(expected.f_blocks) * expected.f_frsize);
  EXPECT_GT(attributes->systemSize, 0u);
  // Other processes can change the free space between the two calls, so it is only checked against
  // the total and not for an exact value.
  EXPECT_LE(attributes->systemFreeSize, attributes->systemSize);

  plat::Error error;
  EXPECT_FALSE(plat::files::attributesOfFileSystemForPath(scratch_.path() / "missing", &error));
  EXPECT_EQ(error.domain, plat::files::kCocoaErrorDomain);
  EXPECT_EQ(error.code, plat::files::kFileNoSuchFileError);
}

}  // namespace
