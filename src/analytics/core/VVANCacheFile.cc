#include "analytics/core/VVANCacheFile.h"

#include <filesystem>

#include "analytics/records/VVANRecordArchive.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "analytics/utilities/VVANLog.h"
#include "platform/foundation/files/unreadable_file.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/plist/plist.h"
#include "platform/foundation/text/format.h"

namespace {

// Archives shorter than this hold nothing worth reading.
constexpr size_t kMinimumArchiveBytes = 11;

constexpr const char* kBodyKey = "body";
constexpr const char* kEnvelopesKey = "envelopes";
constexpr const char* kTerminateKey = "terminate";
constexpr const char* kEventKey = "event";
constexpr const char* kErrorKey = "error";
constexpr const char* kEkvKey = "ekv";
// An envelope's entry: its hidden and its own file name (in the SDK folder),
// and what its commit stores.
constexpr const char* kHiddenNameKey = "hidden";
constexpr const char* kFileNameKey = "file";
constexpr const char* kSignatureKey = "signature";
constexpr const char* kActivateKey = "activate";

// The records of one key, of the one class it holds; none when the entry is
// missing or too short. A damaged archive gives the records that can be read
// of it and says why in `unreadable`.
template <class Record>
VVANRecords<Record> recordsUnder(const plat::Value::Dictionary& body, const char* key,
                                 std::optional<std::string>& unreadable) {
  VVANRecords<Record> typed;
  auto found = body.find(key);
  if (found == body.end() || !found->second.isData() || found->second.asData().size() < kMinimumArchiveBytes) {
    return typed;
  }
  std::string fault;
  std::optional<VVANRecordArchive::Records> records =
      VVANRecordArchive::unarchiveRecords(found->second.asData(), &fault);
  if (!fault.empty()) unreadable = plat::format("the %@ records cannot be read whole: %@", key, fault);
  if (!records) return typed;
  typed.reserve(records->size());
  for (auto& record : *records) {
    if (auto cast = std::dynamic_pointer_cast<Record>(record)) typed.push_back(std::move(cast));
  }
  return typed;
}

// The archive of the records; those that cannot be stored (text that is not
// UTF-8) are left out one by one rather than losing the whole kind.
template <class Record>
std::optional<plat::Data> archiveOf(const VVANRecords<Record>& records) {
  if (std::optional<plat::Data> data = VVANRecordArchive::archivedDataWithRecords(records)) return data;
  VVANRecords<Record> storable;
  for (const auto& record : records) {
    if (VVANRecordArchive::archivedDataWithRecords(VVANRecords<Record>{record})) {
      storable.push_back(record);
    } else {
      plat::log("ZADAV: (ERROR) a record that cannot be stored was dropped");
    }
  }
  if (storable.empty()) return std::nullopt;
  return VVANRecordArchive::archivedDataWithRecords(storable);
}

template <class Record>
void putArchive(plat::Value::Dictionary& body, const char* key, const VVANRecords<Record>& records) {
  if (records.empty()) return;
  if (std::optional<plat::Data> data = archiveOf(records)) body[key] = plat::Value(std::move(*data));
}

std::string fileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

std::string inSdkFolder(const std::string& name) {
  return (std::filesystem::path(VivIdedeUtility::rurivDirectory()) / name).string();
}

plat::Value envelopeEntry(const VVANPendingEnvelope& envelope) {
  plat::Value::Dictionary entry{{kHiddenNameKey, plat::Value(fileName(envelope.hiddenPath))},
                                {kFileNameKey, plat::Value(fileName(envelope.path))}};
  if (envelope.signature) entry[kSignatureKey] = plat::Value(*envelope.signature);
  if (envelope.activateMs) entry[kActivateKey] = plat::Value(*envelope.activateMs);
  return plat::Value(std::move(entry));
}

// A name from the file, used only when it is a plain name in the SDK folder.
std::optional<std::string> plainName(const plat::Value& name) {
  if (!name.isString() || name.asString().empty() || name.asString().find('/') != std::string::npos ||
      name.asString() == "." || name.asString() == "..") {
    return std::nullopt;
  }
  return name.asString();
}

std::optional<VVANPendingEnvelope> envelopeFrom(const plat::Value& entry) {
  if (!entry.isDictionary()) return std::nullopt;
  std::optional<std::string> hidden = plainName(entry[kHiddenNameKey]);
  std::optional<std::string> file = plainName(entry[kFileNameKey]);
  if (!hidden || !file) return std::nullopt;
  VVANPendingEnvelope envelope{inSdkFolder(*hidden), inSdkFolder(*file), std::nullopt, std::nullopt};
  if (entry[kSignatureKey].isData()) envelope.signature = entry[kSignatureKey].asData();
  if (entry[kActivateKey].isNumber()) envelope.activateMs = entry[kActivateKey].integerValue();
  return envelope;
}

}  // namespace

std::optional<VVANCacheFile::Contents> VVANCacheFile::read(const std::string& path) {
  if (!VivIdedeUtility::isExistAtPath(path)) return std::nullopt;
  // A file that cannot be read whole is moved aside, never deleted, and
  // gives what can be read of it.
  std::optional<plat::Value::Dictionary> stored = plat::plist::readStoredDictionary(path);
  if (!stored) return std::nullopt;
  const plat::Value content(std::move(*stored));
  Contents contents;
  std::optional<std::string> unreadable;
  if (const plat::Value& body = content[kBodyKey]; body.isDictionary()) {
    const plat::Value::Dictionary& entries = body.asDictionary();
    contents.records.terminates = recordsUnder<VVANTerminate>(entries, kTerminateKey, unreadable);
    contents.records.events = recordsUnder<VVANEvent>(entries, kEventKey, unreadable);
    contents.records.errors = recordsUnder<VVANError>(entries, kErrorKey, unreadable);
    contents.records.ekv = recordsUnder<VVANEkv>(entries, kEkvKey, unreadable);
  }
  if (const plat::Value& envelopes = content[kEnvelopesKey]; envelopes.isArray()) {
    for (const plat::Value& entry : envelopes.asArray()) {
      if (std::optional<VVANPendingEnvelope> envelope = envelopeFrom(entry)) contents.envelopes.push_back(*envelope);
    }
  }
  // A record archive that could not be read whole is kept aside with its
  // file for what it still holds; the file is rewritten from what was read.
  if (unreadable && VivIdedeUtility::isExistAtPath(path)) {
    (void)plat::files::moveUnreadableAside(path, *unreadable);  // logged; the file stays if it cannot move
  }
  return contents;
}

bool VVANCacheFile::write(const std::string& path, const VVANCachedRecords& records,
                          const std::vector<VVANPendingEnvelope>& envelopes) {
  plat::Value::Dictionary body;
  putArchive(body, kTerminateKey, records.terminates);
  putArchive(body, kEventKey, records.events);
  putArchive(body, kErrorKey, records.errors);
  putArchive(body, kEkvKey, records.ekv);
  if (body.empty() && envelopes.empty()) {
    VivIdedeUtility::removeFile(path);
    return !VivIdedeUtility::isExistAtPath(path);
  }
  plat::Value::Dictionary content{{kBodyKey, plat::Value(std::move(body))}};
  if (!envelopes.empty()) {
    plat::Value::Array entries;
    for (const VVANPendingEnvelope& envelope : envelopes) entries.push_back(envelopeEntry(envelope));
    content[kEnvelopesKey] = plat::Value(std::move(entries));
  }
  plat::Error error;
  if (!plat::plist::writeFile(path, plat::Value(std::move(content)), plat::plist::Format::Binary, &error)) {
    VVANLog("cache file not written: %@", error.description());
    return false;
  }
  return true;
}
