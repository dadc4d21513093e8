#pragma once
// Builds the envelope of one upload: the compressed (and maybe encrypted) log
// entry wrapped with the application key, the installation's signature, a
// serial number, a GUID tying entity and installation to the creation time,
// and a checksum over them; and writes it as an envelope file. Main thread.

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "analytics/thrift/VVEnvelope.h"
#include "platform/foundation/value/value.h"

class VivIdedeEnvelope {
 public:
  using Bytes32 = std::array<uint8_t, 32>;
  using Bytes16 = std::array<uint8_t, 16>;
  static constexpr const char* kVersion = "V1.0";
  static constexpr const char* kStoredSignatureKey = "vvSignature";
  static constexpr const char* kStoredSerialNumKey = "vvSerialNum";

  static VivIdedeEnvelope& sharedInstance();

  // The envelope of the current log entry, written as a new envelope file.
  // nullopt, and no file, when there is no entity, its encryption failed, or
  // the file could not be written: the caller keeps its records then. The
  // serial number advances in every case.
  [[nodiscard]] std::optional<plat::Data> makeEnvelopeData();
  // The envelope bytes around the entity; nullopt for no entity or when
  // encryption was asked for and failed.
  [[nodiscard]] std::optional<plat::Data> toDataWithEntity(const std::optional<plat::Data>& entity);

  // The plain log entry's length, set by the log-entry builder.
  void setLength(int32_t length) { length_ = length; }
  int32_t length() const { return length_; }
  int32_t timestamp() const { return timestamp_; }
  int32_t serialNum() const { return serialNum_; }
  const std::optional<Bytes32>& signature() const { return signature_; }
  const Bytes32& guid() const { return guid_; }
  const Bytes16& identityMD5() const { return identityMD5_; }
  const Bytes16& entityMD5() const { return entityMD5_; }
  const std::string& checksum() const { return checksum_; }
  std::string signatureString() const;
  std::string guidString() const;
  // The installation's signature as stored, when it is one (32 bytes).
  static std::optional<Bytes32> storedSignature();

  // Whether the GUID's masked signature bytes give the timestamp, and its
  // digest bytes the current digests. Nothing in the client calls them.
  bool verifyTimestamp() const;
  bool verifyChecksum() const;

  void resetForTesting();

 private:
  VivIdedeEnvelope();

  void buildIdentity();
  void buildSerialNum();
  // Interleaved entity and identity digests, seeded at bytes 0, 1, 30, 31,
  // masked with the timestamp.
  void buildGUIDWithData(const Bytes32* seed);
  void setSignatureWithData(const Bytes32& data);
  void generateChecksum();
  // The file name of a creation time in milliseconds; the next free
  // millisecond when that name is taken.
  static std::string freeEnvelopePath(int64_t milliseconds);

  std::mutex serialMutex_;
  Bytes16 identityMD5_{};
  Bytes16 entityMD5_{};
  std::optional<Bytes32> signature_;
  Bytes32 guid_{};
  std::string checksum_;
  int32_t timestamp_ = 0;
  int32_t serialNum_ = 0;
  int32_t length_ = 0;
  VVEnvelope enveloper_;
};
