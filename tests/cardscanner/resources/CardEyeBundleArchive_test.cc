/*
 * Checks an archive format in which a property list holds an array of [path, bytes] pairs, from
 * parsing it into entries to writing those entries as files below a folder. Parsing is all or
 * nothing, and the writer checks paths again itself because it can be given entries that never
 * went through the parser. Most tests build small archives with the helpers here and write into a
 * temporary folder; the last one inspects the embedded archive.
 */
#include "cardscanner/resources/CardEyeBundleArchive.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/plist/plist.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

plat::Data bytesOf(std::string_view text) { return plat::Data(text.begin(), text.end()); }

plat::Data archiveOf(const plat::Value& root) {
  // EXPECT is used because ASSERT cannot appear in a function that returns a value. A failed write
  // is recorded and the test goes on with empty bytes.
  std::optional<plat::Data> bytes = plat::plist::write(root, plat::plist::Format::Binary);
  EXPECT_TRUE(bytes);
  return bytes.value_or(plat::Data{});
}

// Takes any two values unchecked, so the malformed cases can put a number in place of the path or
// a string in place of the bytes.
plat::Value entry(plat::Value path, plat::Value data) { return plat::Value::array({std::move(path), std::move(data)}); }

std::string fileText(const fs::path& path) {
  std::optional<plat::Data> bytes = plat::files::contentsOfFile(path);
  // The marker keeps a missing file apart from an empty one.
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string("(missing)");
}

TEST(CardEyeBundleArchive, RoundTripsEntriesIntoAFolder) {
  const plat::Data archive = archiveOf(plat::Value::array({
      entry("logo.png", bytesOf("png bytes")),
      entry("CreditCardLogos/icon.png", bytesOf("icon")),
      entry("strings/en.strings", bytesOf("\"ok\" = \"OK\";")),
  }));
  std::optional<CardEyeBundleEntries> entries = CardEyeBundleArchive::parse(archive);
  ASSERT_TRUE(entries);
  EXPECT_EQ(entries->size(), 3u);

  hbtest::TempDir dir;
  // Neither Caches nor the bundle folder exists yet, so the writer has to create the parents too.
  const fs::path root = dir / "Caches" / "CardEyeBundle.bundle";
  plat::Error error;
  ASSERT_TRUE(CardEyeBundleArchive::write(root, *entries, &error)) << error.description();
  EXPECT_EQ(fileText(root / "logo.png"), "png bytes");
  EXPECT_EQ(fileText(root / "CreditCardLogos" / "icon.png"), "icon");
  EXPECT_EQ(fileText(root / "strings" / "en.strings"), "\"ok\" = \"OK\";");

  // Written again over what is there: the files are replaced.
  (*entries)["logo.png"] = bytesOf("new");
  ASSERT_TRUE(CardEyeBundleArchive::write(root, *entries, &error));
  EXPECT_EQ(fileText(root / "logo.png"), "new");

  // An empty root array is valid: the result holds an empty map, which differs from the missing
  // result of a malformed archive.
  EXPECT_TRUE(CardEyeBundleArchive::parse(archiveOf(plat::Value::array()))->empty());
}

// Each case breaks one rule. In "path climbs out" the first entry is good, yet nothing is
// returned: one bad entry rejects the whole archive. The name "a..b" shows that two dots are
// refused anywhere in a path, not only as a whole component.
TEST(CardEyeBundleArchive, MalformedArchivesFailWhole) {
  const std::pair<const char*, plat::Data> cases[] = {
      {"not a property list", bytesOf("hello")},
      {"root is a dictionary", archiveOf(plat::Value::dictionary({{"a", bytesOf("x")}}))},
      {"entry is a string", archiveOf(plat::Value::array({plat::Value("a")}))},
      {"entry has three parts", archiveOf(plat::Value::array({plat::Value::array({"a", bytesOf("x"), "b"})}))},
      {"path is not a string", archiveOf(plat::Value::array({entry(plat::Value(1), bytesOf("x"))}))},
      {"bytes are a string", archiveOf(plat::Value::array({entry("a", "x")}))},
      {"path climbs out", archiveOf(plat::Value::array({entry("ok", bytesOf("x")), entry("../x", bytesOf("x"))}))},
      {"path has '..' inside a name", archiveOf(plat::Value::array({entry("a..b", bytesOf("x"))}))},
      {"path is absolute", archiveOf(plat::Value::array({entry("/etc/x", bytesOf("x"))}))},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(CardEyeBundleArchive::parse(bytes));
  }
}

TEST(CardEyeBundleArchive, WriterRefusesPathsThatLeaveTheFolder) {
  const char* refused[] = {"", "/abs", "a//b", "a/", "..", "../x", "a/../../x", ".", "a/./b", "a\\..\\x"};
  hbtest::TempDir dir;
  const fs::path root = dir / "bundle";
  for (const char* path : refused) {
    SCOPED_TRACE(path);
    EXPECT_FALSE(CardEyeBundleArchive::isSafeEntryPath(path));
    plat::Error error;
    // The entries are passed straight to the writer, bypassing the parser, so the refusal has to
    // come from the writer's own check.
    EXPECT_FALSE(CardEyeBundleArchive::write(root, {{path, bytesOf("x")}}, &error));
    EXPECT_FALSE(error.domain.empty());
  }
  // The count covers the parent of the bundle folder too. An entry "../x" written from dir/bundle
  // would land at dir/x and raise the count to 2.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(dir.path()), fs::recursive_directory_iterator()), 1)
      << "only the empty bundle folder was made";

  // Ordinary resource names must pass, including single dots within a name, '-', '_', '@' and '~'.
  for (const char* path : {"a", "a/b.png", "strings/zh-Hant_TW.strings", "x@2x~iphone.png"}) {
    EXPECT_TRUE(CardEyeBundleArchive::isSafeEntryPath(path)) << path;
  }
}

// These paths look harmless as text, so checking the string is not enough: the folder "strings" on
// disk is a link that leads elsewhere.
TEST(CardEyeBundleArchive, WriterDoesNotFollowALinkOutOfTheFolder) {
  hbtest::TempDir dir;
  const fs::path root = dir / "bundle";
  const fs::path outside = dir / "outside";
  fs::create_directories(root);
  fs::create_directories(outside);
  fs::create_directory_symlink(outside, root / "strings");

  // The second path needs a folder that does not exist yet. It catches a writer that creates
  // folders through the link before noticing where they end up.
  for (const char* path : {"strings/en.strings", "strings/deeper/en.strings"}) {
    SCOPED_TRACE(path);
    plat::Error error;
    EXPECT_FALSE(CardEyeBundleArchive::write(root, {{path, bytesOf("x")}}, &error));
    EXPECT_TRUE(fs::is_empty(outside)) << "nothing written or made outside";
  }
}

TEST(CardEyeBundleArchive, AFailedWriteIsReported) {
  hbtest::TempDir dir;
  // A file stands where the bundle's folder would be.
  ASSERT_TRUE(plat::files::writeAtomically(dir / "bundle", bytesOf("file")));
  plat::Error error;
  EXPECT_FALSE(CardEyeBundleArchive::write(dir / "bundle", {{"a.png", bytesOf("x")}}, &error));
  EXPECT_FALSE(error.domain.empty());
}

TEST(CardEyeBundleArchive, EmbeddedArchiveHoldsTheImagesThenTheTables) {
  std::optional<plat::Value> root = plat::plist::read(CardEyeBundleArchive::embedded());
  ASSERT_TRUE(root && root->isArray());
  // Once this succeeds, each item is known to be a pair with a string first, which is what lets
  // the loop index and convert without checks.
  ASSERT_TRUE(CardEyeBundleArchive::parse(CardEyeBundleArchive::embedded()));
  bool seenTable = false;
  for (const plat::Value& item : root->asArray()) {
    const std::string& path = item.asArray()[0].asString();
    const bool table = path.rfind("strings/", 0) == 0;
    // After the first table, each later path must be a table as well: logo.png,
    // strings/en.strings, icon.png would fail at the third.
    EXPECT_TRUE(table || !seenTable) << path << " comes after a table";
    seenTable = seenTable || table;
  }
  // Without this, an archive with no tables at all would pass the order check.
  EXPECT_TRUE(seenTable);
}

}  // namespace
