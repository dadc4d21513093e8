#pragma once
// Digests and AES-128 over libcrypto: what the platform's common-crypto calls offer.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/value/value.h"

namespace plat::crypto {

using Md5Digest = std::array<uint8_t, 16>;
using Sha1Digest = std::array<uint8_t, 20>;

Md5Digest md5(const uint8_t* bytes, size_t length);
inline Md5Digest md5(const Data& bytes) { return md5(bytes.data(), bytes.size()); }
inline Md5Digest md5(std::string_view text) { return md5(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

Sha1Digest sha1(const uint8_t* bytes, size_t length);
inline Sha1Digest sha1(const Data& bytes) { return sha1(bytes.data(), bytes.size()); }
inline Sha1Digest sha1(std::string_view text) { return sha1(reinterpret_cast<const uint8_t*>(text.data()), text.size()); }

// Lower-case hexadecimal text of a digest.
template <size_t N>
std::string hex(const std::array<uint8_t, N>& digest);

enum class AesMode { Ecb, Cbc };

// AES-128 with PKCS#7 padding. The key is 16 bytes (shorter keys are padded
// with zero bytes, longer ones cut, as the platform call does with a key
// buffer of the key size); the IV is 16 bytes for CBC (absent means zeros).
// nullopt when the data cannot be decrypted (bad padding, wrong length).
std::optional<Data> aes128Encrypt(const Data& plain, const Data& key, AesMode mode,
                                  const std::optional<Data>& iv = std::nullopt);
std::optional<Data> aes128Decrypt(const Data& cipher, const Data& key, AesMode mode,
                                  const std::optional<Data>& iv = std::nullopt);

}  // namespace plat::crypto
