#pragma once
// Builds the envelope of one upload: the compressed (and maybe encrypted) log
// entry wrapped with the application key, the installation's signature, a
// serial number, a GUID tying entity and installation to the creation time,
// and a checksum over them; and writes it as an envelope file. Main thread.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "analytics/core/VVANCacheFile.h"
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

  // The envelope of the current log entry, written as a new envelope file
  // under its hidden name (see VVANCacheFile): it counts once the caller has
  // committed it, and goes out under its own name after finishEnvelopeFile.
  // nullopt, and no file, when there is no entity, its encryption failed, or
  // a file could not be written: the caller keeps its records then. The
  // serial number is taken on disk first and advances in every case.
  [[nodiscard]] std::optional<VVANPendingEnvelope> makeEnvelopeData();
  // After the commit (again at a launch that finds it unfinished): the file
  // takes its own name, and the new signature and first-launch time it
  // carried are stored. False when the file could not be renamed.
  [[nodiscard]] bool finishEnvelopeFile(const VVANPendingEnvelope& envelope);
  // An envelope that was not committed: its file goes.
  static void discardEnvelopeFile(const VVANPendingEnvelope& envelope);
  // Every envelope file under its hidden name, as pending envelopes that
  // take the next free names.
  static std::vector<VVANPendingEnvelope> hiddenEnvelopeFiles();
  // The envelope bytes around the entity, with the serial number the next
  // envelope would take; nothing is stored. nullopt for no entity or when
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
  // The stored serial number (1 when none is stored yet).
  static int32_t storedSerialNum();
  // The serial number of the next envelope, with the one after it stored;
  // nullopt when that could not be written.
  static std::optional<int32_t> reserveSerialNum();
  // Interleaved entity and identity digests, seeded at bytes 0, 1, 30, 31,
  // masked with the timestamp.
  void buildGUIDWithData(const Bytes32* seed);
  static void setSignatureWithData(const plat::Data& data);
  void generateChecksum();
  // The bytes of envelope `serial`; `newSignature` says whether it made the
  // installation's signature.
  std::optional<plat::Data> envelopeBytes(const plat::Data& entity, int32_t serial, bool& newSignature);
  // The file name of a creation time in milliseconds; the next free
  // millisecond when that name is taken.
  static std::string freeEnvelopePath(int64_t milliseconds);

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
