/*
 * Makes envelope files from recorded events and takes them apart with a small reader of its own,
 * so the layout, digests, encryption and commit order are checked against the bytes. On the usual
 * path events go into internal(), generateEnvelopeFile writes them, decode splits the file into
 * fields, and checkEnvelope tests how the fields depend on each other and returns the plain log
 * entry. Tests of a killed process call makeEnvelopeData alone and then relaunch the world.
 * Signature and serial number are stored between envelopes, so an earlier envelope changes what a
 * later one holds.
 */
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>

#include "analytics/VivIdede.h"
#include "analytics/core/VivIdedeEnvelope.h"
#include "analytics/core/VivIdedeInternal.h"
#include "analytics/thrift/VVTUALogEntry.h"
#include "analytics/utilities/VVANDeflated.h"
#include "analytics/utilities/VVANUtil.h"
#include "core/analytics_test_records.h"
#include "platform/foundation/files/file_faults.h"
#include "platform/security/crypto/crypto.h"
#include "support/analytics_world.h"

namespace {

using antest::AnalyticsWorld;
using plat::Value;

VivIdedeInternal& internal() { return VivIdedeInternal::sharedInstance(); }

// An envelope file read field by field from its layout: every field in id
// order with its type, then the stop byte, and nothing after it.
struct DecodedEnvelope {
  std::string version, address, signature, guid, checksum;
  int32_t serial = 0, seconds = 0, length = 0, codex = -1;
  plat::Data entity;
};

// Keeps one position that only moves forward, so fields must be asked for in the order they lie in
// the file. The bytes are held by reference and must outlive the reader.
class LayoutReader {
 public:
  explicit LayoutReader(const plat::Data& bytes) : bytes_(bytes) {}

  // A field header is three bytes, the type and then the id with its high byte first: 11, 0, 7
  // opens the binary field 7.
  void header(uint8_t type, int16_t id) {
    ASSERT_LT(at_ + 3, bytes_.size() + 1);
    EXPECT_EQ(bytes_[at_], type) << "field " << id;
    EXPECT_EQ((bytes_[at_ + 1] << 8) | bytes_[at_ + 2], id);
    at_ += 3;
  }
  int32_t i32(int16_t id) {
    header(8, id);
    return static_cast<int32_t>(word());
  }
  // The length word comes before the content and does not count itself. text() reads the same
  // form, as strings and binary fields share type 11.
  plat::Data binary(int16_t id) {
    header(11, id);
    const uint32_t length = word();
    EXPECT_LE(at_ + length, bytes_.size());
    plat::Data out(bytes_.begin() + at_, bytes_.begin() + at_ + length);
    at_ += length;
    return out;
  }
  std::string text(int16_t id) {
    plat::Data raw = binary(id);
    return std::string(raw.begin(), raw.end());
  }
  void end() {
    ASSERT_EQ(at_ + 1, bytes_.size()) << "one stop byte ends the envelope";
    EXPECT_EQ(bytes_[at_], 0);
  }

 private:
  // The high byte comes first: 0, 0, 1, 2 gives 1 * 256 + 2 = 258.
  uint32_t word() {
    uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value = (value << 8) | bytes_[at_++];
    return value;
  }
  const plat::Data& bytes_;
  size_t at_ = 0;
};

// The sequence of the calls is itself a check, since a field missing, added or out of place makes
// a header's id or type differ.
DecodedEnvelope decode(const plat::Data& bytes) {
  LayoutReader reader(bytes);
  DecodedEnvelope envelope;
  envelope.version = reader.text(1);
  envelope.address = reader.text(2);
  envelope.signature = reader.text(3);
  envelope.serial = reader.i32(4);
  envelope.seconds = reader.i32(5);
  envelope.length = reader.i32(6);
  envelope.entity = reader.binary(7);
  envelope.guid = reader.text(8);
  envelope.checksum = reader.text(9);
  envelope.codex = reader.i32(10);
  reader.end();
  return envelope;
}

plat::Data fromHex(const std::string& hex) {
  plat::Data out;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

std::string lowerHex(const uint8_t* bytes, size_t length) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; ++i) {
    out.push_back(digits[bytes[i] >> 4]);
    out.push_back(digits[bytes[i] & 15]);
  }
  return out;
}

plat::Data inflate(const plat::Data& compressed, size_t expected) {
  // The spare byte lets an output one byte too long still succeed and show in the returned size,
  // and it keeps the buffer from being empty when nothing is expected.
  plat::Data plain(expected + 1);
  uLongf length = plain.size();
  EXPECT_EQ(uncompress(plain.data(), &length, compressed.data(), compressed.size()), Z_OK);
  plain.resize(length);
  return plain;
}

// Checks every relation an envelope promises; returns the plain log entry.
plat::Data checkEnvelope(const DecodedEnvelope& envelope, bool encrypted) {
  EXPECT_EQ(envelope.version, "V1.0");
  EXPECT_EQ(envelope.address, AnalyticsWorld::kAppKey);
  EXPECT_EQ(envelope.codex, encrypted ? 1 : 0);
  const plat::Data signature = fromHex(envelope.signature);
  const plat::Data guid = fromHex(envelope.guid);
  EXPECT_EQ(signature.size(), 32u);
  EXPECT_EQ(guid.size(), 32u);
  EXPECT_EQ(lowerHex(signature.data(), signature.size()), envelope.signature) << "lower-case hex";
  EXPECT_EQ(VivIdedeConfig::configureWithKey("vvSignature"), Value(signature));

  // The GUID's corner bytes are the signature's masked with the time.
  const uint32_t time = static_cast<uint32_t>(envelope.seconds);
  const size_t corners[] = {0, 1, 30, 31};
  // For a time of 0x6A1B2C3D the masks are 0x3D at byte 0, 0x2C at byte 1, 0x1B at byte 30 and
  // 0x6A at byte 31.
  for (size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(guid[corners[k]] ^ signature[corners[k]], static_cast<uint8_t>(time >> (8 * k))) << "corner " << k;
  }
  // Its other bytes interleave the entity's digest and the installation's.
  const plat::crypto::Md5Digest entityDigest = plat::crypto::md5(envelope.entity);
  const plat::crypto::Md5Digest identityDigest = plat::crypto::md5(VVANUtil::idfv() + VVANUtil::openDevIDString());
  // i runs from 1 to 14 and covers bytes 2 to 29; the first and last bytes of both digests have no
  // place, as the corners take theirs. For i = 3, byte 6 is masked with the time shifted by 16 and
  // byte 7 with the time shifted by 24.
  for (size_t i = 1; i < 15; ++i) {
    EXPECT_EQ(guid[2 * i] ^ static_cast<uint8_t>(time >> (8 * ((2 * i) % 4))), entityDigest[i]) << i;
    EXPECT_EQ(guid[2 * i + 1] ^ static_cast<uint8_t>(time >> (8 * ((2 * i + 1) % 4))), identityDigest[i]) << i;
  }
  // The sum covers the hex texts and decimal numbers joined without separators. The entity is not
  // in it directly, but its digest is, through the GUID.
  const std::string summed = envelope.signature + std::to_string(envelope.serial) + std::to_string(envelope.seconds) +
                             std::to_string(envelope.length) + envelope.guid;
  const plat::crypto::Md5Digest checksum = plat::crypto::md5(summed);
  EXPECT_EQ(envelope.checksum, lowerHex(checksum.data(), checksum.size()));

  plat::Data compressed = envelope.entity;
  // The entry is compressed first and encrypted after, so it is decrypted here before it is
  // inflated; the digest above was taken over the encrypted bytes. The key is the 16 signature
  // bytes from 1 to 16.
  if (encrypted) {
    const plat::Data key(signature.begin() + 1, signature.begin() + 17);
    const plat::Data iv = {0x1c, 0x02, 0x0e, 0x07, 0x13, 0x05, 0x0a, 0x1f,
                           0x04, 0x09, 0x16, 0x03, 0x0b, 0x11, 0x06, 0x4e};
    std::optional<plat::Data> plain = plat::crypto::aes128Decrypt(envelope.entity, key, plat::crypto::AesMode::Cbc, iv);
    EXPECT_TRUE(plain);
    compressed = plain.value_or(plat::Data{});
  }
  plat::Data entry = inflate(compressed, static_cast<size_t>(envelope.length));
  EXPECT_EQ(entry.size(), static_cast<size_t>(envelope.length));
  return entry;
}

class VivIdedeEnvelopeTest : public ::testing::Test {
 protected:
  void SetUp() override { world_.start(); }

  // Records `events` events and makes an envelope file of them.
  std::string envelopeWithEvents(int events) {
    for (int i = 0; i < events; ++i) internal().events().push_back(antest::countedEvent("e" + std::to_string(i)));
    EXPECT_TRUE(internal().generateEnvelopeFile());
    std::vector<std::string> files = antest::envelopeFilesByName();
    // Names begin with the time in milliseconds, so the last name belongs to the newest file.
    return files.empty() ? std::string() : files.back();
  }

  AnalyticsWorld world_;
};

TEST_F(VivIdedeEnvelopeTest, AnEnvelopeFileChecksOutByItsLayout) {
  // The world's clock stands still until a test advances it, so a time read before the file is
  // made equals the time in it.
  const double created = world_.now();
  const std::string path = envelopeWithEvents(3);
  ASSERT_FALSE(path.empty());
  EXPECT_FALSE(internal().hasJob()) << "records go once their file is written";
  const DecodedEnvelope envelope = decode(antest::contents(path));
  EXPECT_EQ(std::filesystem::path(path).filename().string(),
            std::to_string(static_cast<int64_t>(created * 1000)) + "_envelope.log");
  EXPECT_EQ(envelope.seconds, static_cast<int32_t>(created));
  EXPECT_EQ(envelope.serial, 1);

  const plat::Data entry = checkEnvelope(envelope, false);
  VVTUALogEntry decoded;
  VVTBinaryProtocol protocol(std::make_shared<VVTMemoryBuffer>(entry));
  decoded.read(protocol);
  ASSERT_TRUE(decoded.instant_msgs() && decoded.instant_msgs()->size() == 1);
  EXPECT_EQ(decoded.instant_msgs()->at(0)->events()->size(), 3u);
  EXPECT_TRUE(decoded.activate_msg()) << "the first envelope of an installation";
}

TEST_F(VivIdedeEnvelopeTest, TheFirstEnvelopeMakesTheSignatureFromItsOwnGuid) {
  const uint32_t time = static_cast<uint32_t>(static_cast<int64_t>(world_.now()));
  const DecodedEnvelope envelope = decode(antest::contents(envelopeWithEvents(1)));
  const plat::Data signature = fromHex(envelope.signature);
  const plat::Data guid = fromHex(envelope.guid);
  const size_t corners[] = {0, 1, 30, 31};
  for (size_t k = 0; k < 4; ++k) {
    // Each guid corner is 0 because signature and time hold the same byte there and cancel out:
    // time ^ time = 0. This agrees with checkEnvelope, where guid ^ signature must give the time.
    EXPECT_EQ(signature[corners[k]], static_cast<uint8_t>(time >> (8 * k)));
    EXPECT_EQ(guid[corners[k]], static_cast<uint8_t>(0));
  }
}

TEST_F(VivIdedeEnvelopeTest, EncryptionFollowsTheServerOverTheHostSwitch) {
  // A codex from the server decides alone: "1" encrypts with the switch off, while "0" and "2"
  // send plain with it on. The switch counts only when there is no codex.
  const struct {
    const char* codex;  // null: no imprint property
    bool switchOn;
    bool encrypted;
  } rows[] = {{nullptr, false, false}, {nullptr, true, true}, {"1", false, true}, {"0", true, false}, {"2", true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.codex ? row.codex : "none") + (row.switchOn ? " on" : " off"));
    if (row.codex) {
      antest::storeImprint({{"codex", row.codex}});
    } else {
      VivIdedeConfig::removeConfigureWithKey("vvImprint");
    }
    VivIdede::setEncryptEnabled(row.switchOn);
    world_.advance(1);
    const DecodedEnvelope envelope = decode(antest::contents(envelopeWithEvents(2)));
    checkEnvelope(envelope, row.encrypted);
  }
}

TEST_F(VivIdedeEnvelopeTest, SerialNumbersCountEveryEnvelopeAndTwoInOneMillisecondKeepBoth) {
  envelopeWithEvents(1);
  envelopeWithEvents(1);  // same virtual millisecond
  const std::vector<std::string> files = antest::envelopeFilesByName();
  ASSERT_EQ(files.size(), 2u);
  EXPECT_EQ(decode(antest::contents(files[0])).serial, 1);
  EXPECT_EQ(decode(antest::contents(files[1])).serial, 2);
  const int64_t ms = static_cast<int64_t>(world_.now() * 1000);
  // The name for this millisecond is taken by the first file, so the second moves on by one.
  EXPECT_EQ(std::filesystem::path(files[1]).filename().string(), std::to_string(ms + 1) + "_envelope.log");
  // The stored number is the next to be given: after 1 and 2 it is 3.
  EXPECT_EQ(VivIdedeConfig::configureWithKey("vvSerialNum"), Value(3));
}

TEST_F(VivIdedeEnvelopeTest, AnEnvelopeNotWrittenKeepsItsRecords) {
  envelopeWithEvents(1);
  internal().events().push_back(antest::countedEvent("kept"));
  // The fault is set only after the first envelope is on disk and reset before the retry, so it
  // hits just the attempt between them.
  plat::FileFaults::failNthWrite(1);
  EXPECT_FALSE(internal().generateEnvelopeFile());
  plat::FileFaults::reset();
  EXPECT_EQ(internal().events().size(), 1u);
  EXPECT_EQ(antest::envelopeFilesByName().size(), 1u);
  EXPECT_TRUE(internal().generateEnvelopeFile());
  EXPECT_EQ(antest::envelopeFilesByName().size(), 2u);
}

// The hidden files of the SDK folder: envelopes not committed, or committed
// and not yet under their own names.
std::vector<std::string> hiddenEnvelopeFiles() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(VivIdedeUtility::rurivDirectory())) {
    if (entry.path().filename().string().starts_with(".")) names.push_back(entry.path().filename().string());
  }
  return names;
}

// A process killed after it wrote an envelope file, before the cache-file
// write that commits it: the next launch drops the file, the records are
// still in the cache file for the next envelope, which takes the next
// number.
TEST_F(VivIdedeEnvelopeTest, AnEnvelopeKilledBeforeItsCommitLeavesItsRecordsInTheCacheFile) {
  internal().events().push_back(antest::countedEvent("e"));
  // Puts the record into the cache file first, because after the kill that file is the only place
  // the record can come back from.
  ASSERT_TRUE(internal().archiveCacheToFile());
  ASSERT_TRUE(VivIdedeEnvelope::sharedInstance().makeEnvelopeData());
  EXPECT_TRUE(antest::envelopeFilesByName().empty()) << "nothing is sent before the commit";
  EXPECT_TRUE(VivIdedeConfig::configureWithKey("vvSignature").isAbsent());

  world_.relaunch();
  world_.start();
  EXPECT_EQ(antest::eventIDsOf(internal().events()), std::vector<std::string>{"e"});
  EXPECT_TRUE(hiddenEnvelopeFiles().empty());
  ASSERT_TRUE(internal().generateEnvelopeFile());
  const std::vector<std::string> files = antest::envelopeFilesByName();
  ASSERT_EQ(files.size(), 1u);
  const DecodedEnvelope envelope = decode(antest::contents(files[0]));
  EXPECT_EQ(envelope.serial, 2) << "the number the dead envelope took is not given again";
  checkEnvelope(envelope, false);
  EXPECT_TRUE(antest::cachedRecords().empty());
}

// Killed after the commit, before the file took its own name: the next
// launch finishes it, and stores what its commit promised (the new
// signature, the first-launch time).
TEST_F(VivIdedeEnvelopeTest, ACommittedEnvelopeIsFinishedByTheNextLaunch) {
  internal().events().push_back(antest::countedEvent("e"));
  // The first envelope of an installation brings a new signature and a first-launch time; they
  // wait in the pending record until the envelope is finished.
  std::optional<VVANPendingEnvelope> pending = VivIdedeEnvelope::sharedInstance().makeEnvelopeData();
  ASSERT_TRUE(pending && pending->signature && pending->activateMs);
  // This write is the commit, done by hand: the record list is empty because the envelope now
  // holds the records, and the pending entry tells the next launch what to finish.
  ASSERT_TRUE(VVANCacheFile::write(VivIdedeUtility::cacheFilePath(), {}, {*pending}));

  world_.relaunch();
  world_.start();  // offline: nothing is sent
  EXPECT_FALSE(internal().hasJob());
  EXPECT_EQ(antest::envelopeFilesByName(), std::vector<std::string>{pending->path});
  EXPECT_TRUE(hiddenEnvelopeFiles().empty());
  EXPECT_EQ(VivIdedeConfig::configureWithKey("vvSignature"), Value(*pending->signature));
  EXPECT_EQ(VivIdedeConfig::configureWithKey("vvActivateMsg"), Value(*pending->activateMs));
  checkEnvelope(decode(antest::contents(pending->path)), false);

  // The first-launch record travelled: the next envelope carries none.
  internal().events().push_back(antest::countedEvent("f"));
  ASSERT_TRUE(internal().generateEnvelopeFile());
  EXPECT_FALSE(VivIdedeThrift::fromData(checkEnvelope(decode(antest::contents(antest::envelopeFilesByName().back())),
                                                       false))
                   ->activate_msg());
}

// When the cache file cannot be read, its records are out of reach: an
// envelope left hidden holds the only copy of its own, committed or not, and
// is sent.
TEST_F(VivIdedeEnvelopeTest, WithTheCacheFileUnreadableAHiddenEnvelopeIsSent) {
  internal().events().push_back(antest::countedEvent("e"));
  std::optional<VVANPendingEnvelope> pending = VivIdedeEnvelope::sharedInstance().makeEnvelopeData();
  ASSERT_TRUE(pending);
  // These bytes stand for an unreadable cache file. The same uncommitted envelope is dropped when
  // the cache file can be read, because its records are still there.
  ASSERT_TRUE(plat::files::writeAtomically(VivIdedeUtility::cacheFilePath(), plat::Data(64, 0xff)));

  world_.relaunch();
  internal().loadCache();
  const std::vector<std::string> files = antest::envelopeFilesByName();
  ASSERT_EQ(files.size(), 1u);
  checkEnvelope(decode(antest::contents(files[0])), false);
  EXPECT_TRUE(hiddenEnvelopeFiles().empty());
}

TEST(VVANDeflated, EmptyAndPrefixedSourcesGiveZlibStreams) {
  // Even no input gives a stream with a header and a checksum, so the result is present and
  // inflates to nothing.
  std::optional<plat::Data> empty = VVANDeflated::deflatedData(plat::Data{});
  ASSERT_TRUE(empty);
  EXPECT_TRUE(inflate(*empty, 0).empty());
  const plat::Data source(5000, 'a');
  std::optional<plat::Data> prefixed = VVANDeflated::deflatedDataPrefixedWith(plat::Data{'P', 'K'}, 9, source);
  ASSERT_TRUE(prefixed);
  EXPECT_EQ((*prefixed)[0], 'P');
  EXPECT_EQ(inflate(plat::Data(prefixed->begin() + 2, prefixed->end()), source.size()), source);
}

}  // namespace
