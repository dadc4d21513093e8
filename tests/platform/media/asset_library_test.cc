/*
 * Looks up assets by URL in a temporary device's library folder and checks the bytes, the MIME
 * type and the kind of answer. lookUp() folds the two callbacks of assetForUrl() into one Outcome,
 * which separates a found asset, no asset and a failure. The tests place files with writeFile()
 * first, since the lookup reads the folder as it then is.
 */
#include "platform/media/asset_library.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/device_fixture.h"

namespace {

// What one assetForUrl call reported.
struct Outcome {
  // No asset is failed false with asset empty; a library that cannot be read is failed true. The
  // call count tells an empty answer from no answer and catches a second one.
  bool failed = false;
  std::optional<plat::AssetRepresentation> asset;
  int calls = 0;
};

// The callbacks write to a local by reference, so this works because assetForUrl() answers before
// it returns.
Outcome lookUp(const std::string& urlText) {
  Outcome outcome;
  std::optional<plat::Url> url = plat::Url::parse(urlText);
  EXPECT_TRUE(url) << urlText;
  // EXPECT_TRUE does not end the function, so a URL that failed to parse must be stopped before it
  // is dereferenced.
  if (!url) return outcome;
  plat::AssetLibrary().assetForUrl(
      *url,
      [&](const std::optional<plat::AssetRepresentation>& asset) {
        outcome.asset = asset;
        ++outcome.calls;
      },
      [&](const plat::Error&) {
        outcome.failed = true;
        ++outcome.calls;
      });
  return outcome;
}

void writeFile(const std::filesystem::path& path, std::string_view contents) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << contents;
}

class AssetLibraryTest : public ::testing::Test {
 protected:
  hbtest::TempDevice device_;
};

TEST_F(AssetLibraryTest, FindsTheAssetFileByIdAndExtension) {
  writeFile(plat::AssetLibrary::folder() / "1A2B-3C.JPG", "jpeg bytes");
  ASSERT_EQ(plat::AssetLibrary::folder(), device_.deviceFolder() / "Media" / "Assets");

  // The file name is built from the query, id then dot then ext, giving 1A2B-3C.JPG; the asset.JPG
  // in the path plays no part.
  Outcome outcome = lookUp("assets-library://asset/asset.JPG?id=1A2B-3C&ext=JPG");

  EXPECT_EQ(outcome.calls, 1);
  ASSERT_TRUE(outcome.asset);
  EXPECT_EQ(std::string(outcome.asset->bytes.begin(), outcome.asset->bytes.end()), "jpeg bytes");
  EXPECT_EQ(outcome.asset->mimeType, "image/jpeg");
}

TEST_F(AssetLibraryTest, UrlsThatNameNoAssetAnswerNone) {
  writeFile(plat::AssetLibrary::folder() / "A.JPG", "x");
  // Stands exactly where the id "../secret" would lead once %2F is decoded, so an empty answer
  // shows that the id was refused and not that the file was absent.
  writeFile(device_.deviceFolder() / "Media" / "secret.JPG", "outside the library");
  const char* urls[] = {
      "assets-library://asset/asset.JPG?id=B&ext=JPG",        // no such file
      "assets-library://asset/asset.JPG?id=A&ext=PNG",        // other extension
      "assets-library://asset/asset.JPG?ext=JPG",             // no id
      "assets-library://asset/asset.JPG?id=A",                // no extension
      "assets-library://asset/asset.JPG",                     // no query
      "assets-library://asset/asset.JPG?id=..%2Fsecret&ext=JPG",  // would leave the folder
      "assets-library://asset/asset.JPG?id=A%2F&ext=JPG",
      "other://asset/asset.JPG?id=A&ext=JPG",                 // not a library URL
  };
  for (const char* url : urls) {
    Outcome outcome = lookUp(url);
    EXPECT_EQ(outcome.calls, 1) << url;
    EXPECT_FALSE(outcome.failed) << url;
    EXPECT_FALSE(outcome.asset) << url;
  }
}

TEST_F(AssetLibraryTest, AnEmptyLibraryHasNoAssetsButAnUnreadableOneFails) {
  // No folder yet: a device without photos.
  Outcome empty = lookUp("assets-library://asset/asset.JPG?id=A&ext=JPG");
  EXPECT_FALSE(empty.failed);
  EXPECT_FALSE(empty.asset);

  // Something that is not a folder where the library should be.
  writeFile(plat::AssetLibrary::folder(), "not a folder");
  Outcome broken = lookUp("assets-library://asset/asset.JPG?id=A&ext=JPG");
  EXPECT_EQ(broken.calls, 1);
  EXPECT_TRUE(broken.failed);

  // An asset name that is a folder cannot be read either.
  std::filesystem::remove(plat::AssetLibrary::folder());
  // The plain file had to be removed first, because a folder cannot be created beneath it.
  std::filesystem::create_directories(plat::AssetLibrary::folder() / "A.JPG");
  EXPECT_TRUE(lookUp("assets-library://asset/asset.JPG?id=A&ext=JPG").failed);
}

TEST(AssetLibraryMimeType, FollowsTheExtensionInAnyCase) {
  EXPECT_EQ(plat::AssetLibrary::mimeTypeForExtension("JPG"), "image/jpeg");
  EXPECT_EQ(plat::AssetLibrary::mimeTypeForExtension("jpeg"), "image/jpeg");
  EXPECT_EQ(plat::AssetLibrary::mimeTypeForExtension("Png"), "image/png");
  EXPECT_EQ(plat::AssetLibrary::mimeTypeForExtension("MOV"), "video/quicktime");
  // An unknown extension has no type at all, rather than a general one.
  EXPECT_EQ(plat::AssetLibrary::mimeTypeForExtension("xyz"), std::nullopt);
  EXPECT_EQ(plat::AssetLibrary::mimeTypeForExtension(""), std::nullopt);
}

}  // namespace
