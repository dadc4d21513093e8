#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "analytics/storage/VivIdedeUtility.h"
#include "platform/foundation/files/file_operations.h"
#include "platform/security/crypto/crypto.h"
#include "support/analytics_world.h"

namespace {

namespace fs = std::filesystem;

class VivIdedeUtilityTest : public ::testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& content) {
    const std::string path = (fs::path(VivIdedeUtility::rurivDirectory()) / name).string();
    EXPECT_TRUE(VivIdedeUtility::saveData(plat::Data(content.begin(), content.end()), path));
    return path;
  }

  antest::AnalyticsWorld world_;
};

TEST_F(VivIdedeUtilityTest, FilesLiveUnderTheCachesFolderBehindDots) {
  const fs::path caches = VivIdedeUtility::cacheDirectory();
  EXPECT_EQ(fs::path(VivIdedeUtility::cacheFilePath()), caches / ".com.example.hbtest_rurivCache.plist");
  EXPECT_EQ(fs::path(VivIdedeUtility::rurivDirectory()), caches / ".ruriv");
  EXPECT_TRUE(fs::is_directory(VivIdedeUtility::rurivDirectory()));
  EXPECT_EQ(fs::path(VivIdedeUtility::generateEnvelopeFileNameWithTS("1600000000123")),
            caches / ".ruriv" / "1600000000123_envelope.log");
}

TEST_F(VivIdedeUtilityTest, SavingNeverOverwrites) {
  const std::string path = write("a_envelope.log", "old");
  EXPECT_FALSE(VivIdedeUtility::saveData(plat::Data{'n', 'e', 'w'}, path));
  EXPECT_EQ(*plat::files::contentsOfFile(path), (plat::Data{'o', 'l', 'd'}));
  EXPECT_FALSE(VivIdedeUtility::saveData(std::nullopt, (fs::path(path).parent_path() / "b").string()));
}

TEST_F(VivIdedeUtilityTest, EnvelopeListingLeavesOtherAndHiddenFilesAlone) {
  const std::string envelope = write("1_envelope.log", "e");
  const std::string other = write("notes.txt", "n");
  const std::string hidden = write(".2_envelope.log", "h");
  EXPECT_EQ(VivIdedeUtility::envelopeFiles(), std::vector<std::string>{envelope});
  EXPECT_TRUE(fs::exists(other));
  EXPECT_TRUE(fs::exists(hidden));
}

TEST_F(VivIdedeUtilityTest, SortsOldestFirst) {
  const double start = world_.now();
  world_.clock().setSecondsSince1970(start - 10);
  const std::string old = write("b_envelope.log", "x");
  world_.clock().setSecondsSince1970(start - 3);
  const std::string young = write("a_envelope.log", "x");
  world_.clock().setSecondsSince1970(start);
  std::vector<std::string> paths{young, old};
  VivIdedeUtility::sortFileWithCreatedTime(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{old, young}));
  EXPECT_EQ(static_cast<int>(*VivIdedeUtility::ageOfItem(old)), 10);
  EXPECT_EQ(static_cast<int>(*VivIdedeUtility::ageOfItem(young)), 3);
}

TEST_F(VivIdedeUtilityTest, FilesOfOneSecondSortByTheirNames) {
  const std::string second = write("1600000000500_envelope.log", "x");
  const std::string first = write("1600000000499_envelope.log", "x");
  std::vector<std::string> paths{second, first};
  VivIdedeUtility::sortFileWithCreatedTime(paths);
  EXPECT_EQ(paths, (std::vector<std::string>{first, second}));
}

TEST(VivIdedeCipher, PadsToWholeBlocksAndDecryptsBack) {
  std::array<uint8_t, 16> key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i * 7 + 1);
  const struct {
    size_t plain;
    size_t cipher;
  } sizes[] = {{0, 16}, {1, 16}, {15, 16}, {16, 32}, {100, 112}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(size.plain);
    plat::Data plain(size.plain);
    for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i);
    std::optional<plat::Data> cipher = VivIdedeUtility::AES128EncryptData(plain, key);
    ASSERT_TRUE(cipher);
    EXPECT_EQ(cipher->size(), size.cipher);
    EXPECT_EQ(VivIdedeUtility::AES128DecryptData(*cipher, key), plain);
  }
}

TEST(VivIdedeCipher, UsesTheFixedInitialisationVector) {
  // With CBC, the first cipher block of a zero key over a block equal to the
  // vector is the encryption of sixteen zero bytes under that key: the same as
  // the first block of the zero plain text under a zero vector in ECB.
  const std::array<uint8_t, 16> key{};
  const plat::Data vector = {0x1c, 0x02, 0x0e, 0x07, 0x13, 0x05, 0x0a, 0x1f,
                             0x04, 0x09, 0x16, 0x03, 0x0b, 0x11, 0x06, 0x4e};
  const plat::Data zeros(16, 0);
  std::optional<plat::Data> viaVector = VivIdedeUtility::AES128EncryptData(vector, key);
  std::optional<plat::Data> direct =
      plat::crypto::aes128Encrypt(zeros, plat::Data(16, 0), plat::crypto::AesMode::Ecb);
  ASSERT_TRUE(viaVector && direct);
  EXPECT_TRUE(std::equal(direct->begin(), direct->begin() + 16, viaVector->begin()));
  EXPECT_FALSE(VivIdedeUtility::AES128DecryptData(plat::Data(15, 1), key));
}

}  // namespace
