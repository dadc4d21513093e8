#pragma once
// Small helpers of the analytics-client tests: records by hand, a stored
// imprint, the envelope files on disk.

#include <memory>
#include <string>
#include <vector>

#include "analytics/core/VVANCacheFile.h"
#include "analytics/core/VivIdedeThrift.h"
#include "analytics/records/VVANEvent.h"
#include "analytics/storage/VivIdedeConfig.h"
#include "analytics/storage/VivIdedeUtility.h"
#include "analytics/thrift/VVTBinaryProtocol.h"
#include "analytics/thrift/VVTMemoryBuffer.h"
#include "platform/foundation/files/file_operations.h"

namespace antest {

inline std::shared_ptr<VVANEvent> countedEvent(const std::string& id, const std::string& sessionID = "S1") {
  auto event = std::make_shared<VVANEvent>();
  event->setEvent_id(id);
  event->setAcc(1);
  event->setSession_id(sessionID);
  return event;
}

inline plat::Data serialized(const VVTBase& record) {
  auto buffer = std::make_shared<VVTMemoryBuffer>();
  VVTBinaryProtocol protocol(buffer);
  record.write(protocol);
  return buffer->getBuffer();
}

// An imprint with the given properties, its checksum right, as the client
// stores one.
inline VVTImprint imprintWith(const std::map<std::string, std::string>& properties, int32_t version = 1) {
  std::map<std::string, std::shared_ptr<VVTImprintValue>> values;
  for (const auto& [key, value] : properties) values[key] = std::make_shared<VVTImprintValue>(value, 1600000000000, "g-" + key);
  VVTImprint imprint(std::move(values), version, std::nullopt);
  imprint.setChecksum(VivIdedeThrift::generateImprintChecksum(imprint));
  return imprint;
}

inline void storeImprint(const std::map<std::string, std::string>& properties) {
  VivIdedeConfig::setConfigure(plat::Value(serialized(imprintWith(properties))), VivIdedeThrift::kStoredImprintKey);
}

// The envelope files, oldest first by name.
inline std::vector<std::string> envelopeFilesByName() {
  std::vector<std::string> files = VivIdedeUtility::envelopeFiles();
  std::sort(files.begin(), files.end());
  return files;
}

inline plat::Data contents(const std::string& path) { return plat::files::contentsOfFile(path).value_or(plat::Data{}); }

// What the cache file holds on disk now, as the next launch would find it.
inline VVANCachedRecords cachedRecords() {
  std::optional<VVANCacheFile::Contents> file = VVANCacheFile::read(VivIdedeUtility::cacheFilePath());
  return file ? file->records : VVANCachedRecords{};
}

inline std::vector<std::string> eventIDsOf(const VVANRecords<VVANEvent>& events) {
  std::vector<std::string> ids;
  for (const auto& event : events) ids.push_back(event->event_id());
  return ids;
}

}  // namespace antest
