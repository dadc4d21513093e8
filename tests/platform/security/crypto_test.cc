/*
 * Checks the MD5, SHA-1 and AES-128 functions against known answers, then against one another.
 * Known hex strings pin the digests and the first cipher block, while round trips cover the
 * lengths around a block boundary. The remaining tests fix the rules for keys of other lengths,
 * for an absent iv, and for input that cannot be decrypted, which must give an empty result.
 */
#include "platform/security/crypto/crypto.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/text/text.h"

namespace {

using plat::Data;
using plat::crypto::AesMode;

// Takes two digits at a time, so "0a1" gives the single byte 0x0A and the odd last digit is
// dropped. A pair that does not start with a hex digit makes std::stoi throw.
Data fromHex(const std::string& text) {
  Data bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

std::string toHex(const Data& bytes) { return plat::text::hexString(bytes.data(), bytes.size()); }

struct DigestCase {
  std::string input;
  std::string md5;
  std::string sha1;
};

TEST(CryptoDigests, MatchPublishedTestVectors) {
  const DigestCase cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0", "c12252ceda8be8994d5fa0290a47231c1d16aae3"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
  };
  for (const DigestCase& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(plat::crypto::hex(plat::crypto::md5(c.input)), c.md5);
    EXPECT_EQ(plat::crypto::hex(plat::crypto::sha1(c.input)), c.sha1);
    // The text and byte overloads must agree, so the known answers above hold for both.
    Data bytes(c.input.begin(), c.input.end());
    EXPECT_EQ(plat::crypto::md5(bytes), plat::crypto::md5(c.input));
    EXPECT_EQ(plat::crypto::sha1(bytes), plat::crypto::sha1(c.input));
  }
}

TEST(CryptoDigests, HexIsLowerCaseAndTwoDigitsPerByte) {
  plat::crypto::Md5Digest digest{};
  // The first and last bytes are set to show that leading zeros stay and both ends are printed:
  // 0x0A must give "0a", not "a".
  digest[0] = 0x0A;
  digest[15] = 0xF0;
  EXPECT_EQ(plat::crypto::hex(digest), "0a0000000000000000000000000000f0");
}

TEST(CryptoAes, EncryptsKnownBlocks) {
  // FIPS-197 appendix C.1 (ECB) and SP 800-38A F.2.1 (CBC); the second block is the padding.
  const Data fipsKey = fromHex("000102030405060708090a0b0c0d0e0f");
  auto ecb = plat::crypto::aes128Encrypt(fromHex("00112233445566778899aabbccddeeff"), fipsKey, AesMode::Ecb);
  ASSERT_TRUE(ecb);
  // A full block of 16 bytes gains a whole block of padding, hence 32. Only the first 16 are
  // compared, as the known answer covers the text block alone.
  ASSERT_EQ(ecb->size(), 32u);
  EXPECT_EQ(toHex(Data(ecb->begin(), ecb->begin() + 16)), "69c4e0d86a7b0430d8cdb78070b4c55a");

  const Data spKey = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const Data iv = fromHex("000102030405060708090a0b0c0d0e0f");
  auto cbc = plat::crypto::aes128Encrypt(fromHex("6bc1bee22e409f96e93d7e117393172a"), spKey, AesMode::Cbc, iv);
  ASSERT_TRUE(cbc);
  EXPECT_EQ(toHex(Data(cbc->begin(), cbc->begin() + 16)), "7649abac8119b246cee98e9b12e9197d");
}

TEST(CryptoAes, RoundTripsEveryLengthAroundABlockInBothModes) {
  const Data key = fromHex("2b7e151628aed2a6abf7158809cf4f3c");
  const Data iv = fromHex("f0e0d0c0b0a090807060504030201000");
  for (AesMode mode : {AesMode::Ecb, AesMode::Cbc}) {
    // Sizes on both sides of a boundary: 0, 1 and 15 bytes give 16, 16 and 17 give 32, and 33
    // gives 48.
    for (size_t length : {0u, 1u, 15u, 16u, 17u, 33u}) {
      SCOPED_TRACE(length);
      Data plain(length);
      // Distinct bytes within a text, so swapped or repeated ones would show; the largest, 32 * 7
      // = 224, still fits in a byte.
      for (size_t i = 0; i < length; ++i) plain[i] = static_cast<uint8_t>(i * 7);
      auto cipher = plat::crypto::aes128Encrypt(plain, key, mode, iv);
      ASSERT_TRUE(cipher);
      EXPECT_EQ(cipher->size(), (length / 16 + 1) * 16);  // PKCS#7 always pads
      EXPECT_EQ(plat::crypto::aes128Decrypt(*cipher, key, mode, iv), plain);
    }
  }
}

TEST(CryptoAes, KeysAreZeroPaddedOrCutToSixteenBytesAndAbsentIvIsZeros) {
  const Data plain = {'h', 'e', 'l', 'l', 'o'};
  Data shortKey = {'k', 'e', 'y'};
  Data paddedKey = shortKey;
  paddedKey.resize(16, 0);
  Data longKey = paddedKey;
  // 19 bytes that differ from the padded key only after the sixteenth, so cutting must make the
  // two equal.
  longKey.insert(longKey.end(), {'x', 'y', 'z'});
  EXPECT_EQ(plat::crypto::aes128Encrypt(plain, shortKey, AesMode::Ecb),
            plat::crypto::aes128Encrypt(plain, paddedKey, AesMode::Ecb));
  EXPECT_EQ(plat::crypto::aes128Encrypt(plain, longKey, AesMode::Ecb),
            plat::crypto::aes128Encrypt(plain, paddedKey, AesMode::Ecb));
  EXPECT_EQ(plat::crypto::aes128Encrypt(plain, paddedKey, AesMode::Cbc),
            plat::crypto::aes128Encrypt(plain, paddedKey, AesMode::Cbc, Data(16, 0)));
}

TEST(CryptoAes, UndecryptableInputGivesNothing) {
  const Data key(16, 1);
  auto cipher = plat::crypto::aes128Encrypt(Data{'a', 'b', 'c'}, key, AesMode::Ecb);
  ASSERT_TRUE(cipher);
  // 15 bytes, which is not a whole number of blocks.
  Data truncated(cipher->begin(), cipher->end() - 1);
  Data tampered = *cipher;
  tampered.back() ^= 0x55;  // breaks the padding of the last block
  EXPECT_FALSE(plat::crypto::aes128Decrypt(Data{}, key, AesMode::Ecb));
  EXPECT_FALSE(plat::crypto::aes128Decrypt(truncated, key, AesMode::Ecb));
  EXPECT_FALSE(plat::crypto::aes128Decrypt(tampered, key, AesMode::Ecb));
  // A wrong key shows only through invalid padding. About one wrong key in 256 would leave valid
  // padding by chance, so these fixed values matter: other ones could make this check fail.
  EXPECT_FALSE(plat::crypto::aes128Decrypt(*cipher, Data(16, 2), AesMode::Ecb));
}

}  // namespace
