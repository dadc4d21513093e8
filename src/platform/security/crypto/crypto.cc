/*
 * Computes MD5 and SHA-1 digests, writes digests as hex text, and encrypts or decrypts with
 * AES-128 through OpenSSL's EVP interface. The two digest functions share one template and the two
 * cipher directions one routine. Each call makes its own context, freed on every return path, so
 * no state carries over between calls.
 */
#include "platform/security/crypto/crypto.h"

#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace plat::crypto {

namespace {

constexpr size_t kAesKeySize = 16;
constexpr size_t kAesBlockSize = 16;

struct CipherContextDeleter {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextDeleter>;

struct DigestContextDeleter {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestContextDeleter>;

// EVP takes int lengths; larger inputs are fed in slices.
constexpr size_t kMaxSlice = static_cast<size_t>(INT_MAX) & ~(kAesBlockSize - 1);

// N must equal the digest size of `algorithm`, since the final call writes that many bytes into
// `out` whatever N is.
template <size_t N>
std::array<uint8_t, N> digest(const EVP_MD* algorithm, const uint8_t* bytes, size_t length) {
  std::array<uint8_t, N> out{};
  DigestContext context(EVP_MD_CTX_new());
  unsigned int written = 0;
  // These calls fail only when memory runs out; the zero digest is then the answer.
  if (!context || EVP_DigestInit_ex(context.get(), algorithm, nullptr) != 1) return out;
  static const uint8_t kEmpty = 0;
  if (length == 0) bytes = &kEmpty;
  while (length > 0) {
    const size_t slice = std::min(length, kMaxSlice);
    if (EVP_DigestUpdate(context.get(), bytes, slice) != 1) return std::array<uint8_t, N>{};
    bytes += slice;
    length -= slice;
  }
  if (EVP_DigestFinal_ex(context.get(), out.data(), &written) != 1 || written != N) return std::array<uint8_t, N>{};
  return out;
}

// The key buffer is always the key size: short keys are padded with zeros.
std::array<uint8_t, kAesKeySize> keyBuffer(const Data& key) {
  // A longer key is cut: of 20 bytes the first 16 are used.
  std::array<uint8_t, kAesKeySize> buffer{};
  std::copy_n(key.begin(), std::min(key.size(), kAesKeySize), buffer.begin());
  return buffer;
}

// The IV is fitted to one block as the key is; an absent one leaves the block all zeros.
std::array<uint8_t, kAesBlockSize> ivBuffer(const std::optional<Data>& iv) {
  std::array<uint8_t, kAesBlockSize> buffer{};
  if (iv) std::copy_n(iv->begin(), std::min(iv->size(), kAesBlockSize), buffer.begin());
  return buffer;
}

std::optional<Data> aes128(bool encrypt, const Data& input, const Data& key, AesMode mode,
                           const std::optional<Data>& iv) {
  // Padded ciphertext is a whole number of blocks and at least one, so 0 or 20 bytes are refused
  // at once.
  if (!encrypt && (input.empty() || input.size() % kAesBlockSize != 0)) return std::nullopt;
  const EVP_CIPHER* cipher = mode == AesMode::Ecb ? EVP_aes_128_ecb() : EVP_aes_128_cbc();
  const auto keyBytes = keyBuffer(key);
  const auto ivBytes = ivBuffer(iv);
  CipherContext context(EVP_CIPHER_CTX_new());
  if (!context) return std::nullopt;
  if (EVP_CipherInit_ex(context.get(), cipher, nullptr, keyBytes.data(),
                        mode == AesMode::Cbc ? ivBytes.data() : nullptr, encrypt ? 1 : 0) != 1) {
    return std::nullopt;
  }
  // Padding stays at OpenSSL's default, which adds 1 to 16 bytes: 5 bytes encrypt to 16, and 16 to
  // 32. One spare block covers the largest result.
  Data output(input.size() + kAesBlockSize);
  size_t produced = 0;
  size_t consumed = 0;
  while (consumed < input.size()) {
    const size_t slice = std::min(input.size() - consumed, kMaxSlice);
    int written = 0;
    if (EVP_CipherUpdate(context.get(), output.data() + produced, &written, input.data() + consumed,
                         static_cast<int>(slice)) != 1) {
      return std::nullopt;
    }
    // Input and output advance separately: when decrypting, the last block is held back for the
    // final call, so fewer bytes may be written than were read.
    produced += static_cast<size_t>(written);
    consumed += slice;
  }
  int written = 0;
  // Fails on decryption when the padding is wrong: the key or data is not the one used.
  if (EVP_CipherFinal_ex(context.get(), output.data() + produced, &written) != 1) return std::nullopt;
  produced += static_cast<size_t>(written);
  // Drops the unused room: a 16-byte ciphertext of 5 bytes gives back 5.
  output.resize(produced);
  return output;
}

}  // namespace

Md5Digest md5(const uint8_t* bytes, size_t length) { return digest<16>(EVP_md5(), bytes, length); }

Sha1Digest sha1(const uint8_t* bytes, size_t length) { return digest<20>(EVP_sha1(), bytes, length); }

template <size_t N>
std::string hex(const std::array<uint8_t, N>& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(N * 2);
  for (uint8_t byte : digest) {
    // High half first, so 0xa7 becomes "a7".
    text.push_back(kDigits[byte >> 4]);
    text.push_back(kDigits[byte & 0x0f]);
  }
  return text;
}

// The template's body is visible only here, so another digest size needs its own line to link.
template std::string hex<16>(const std::array<uint8_t, 16>&);
template std::string hex<20>(const std::array<uint8_t, 20>&);

std::optional<Data> aes128Encrypt(const Data& plain, const Data& key, AesMode mode, const std::optional<Data>& iv) {
  return aes128(true, plain, key, mode, iv);
}

std::optional<Data> aes128Decrypt(const Data& cipher, const Data& key, AesMode mode,
                                  const std::optional<Data>& iv) {
  return aes128(false, cipher, key, mode, iv);
}

}  // namespace plat::crypto
