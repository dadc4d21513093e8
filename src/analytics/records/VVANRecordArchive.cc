/*
 * Turns records into a binary property list and back. Writing puts each record's class name beside
 * its fields; reading uses that name to build an empty record of the right class, which then fills
 * itself from the same dictionary. Entries fail one by one, so a bad one costs only itself.
 */
#include "analytics/records/VVANRecordArchive.h"

#include <string_view>

#include "analytics/records/VVANEkv.h"
#include "analytics/records/VVANError.h"
#include "analytics/records/VVANEvent.h"
#include "analytics/records/VVANTerminate.h"
#include "platform/foundation/plist/plist.h"

namespace {

// The names must match what each className() returns, since that text is what appendArchive
// stores. A new record class needs a line here, or its archived entries are dropped on reading.
std::shared_ptr<VVANBaseEvent> makeRecord(std::string_view className) {
  if (className == "VVANEvent") return std::make_shared<VVANEvent>();
  if (className == "VVANEkv") return std::make_shared<VVANEkv>();
  if (className == "VVANTerminate") return std::make_shared<VVANTerminate>();
  if (className == "VVANError") return std::make_shared<VVANError>();
  return nullptr;  // game levels and unknown classes do not restore
}

}  // namespace

void VVANRecordArchive::appendArchive(plat::Value::Array& array, const VVANBaseEvent& record) {
  plat::Value::Dictionary coder;
  coder["$class"] = plat::Value(record.className());
  record.encodeWithCoder(coder);
  array.emplace_back(std::move(coder));
}

std::optional<plat::Data> VVANRecordArchive::write(plat::Value::Array array) {
  return plat::plist::write(plat::Value(std::move(array)), plat::plist::Format::Binary);
}

std::shared_ptr<VVANBaseEvent> VVANRecordArchive::recordWithCoder(const plat::Value& coder) {
  if (!coder.isDictionary()) return nullptr;
  const plat::Value& className = coder["$class"];
  if (!className.isString()) return nullptr;
  std::shared_ptr<VVANBaseEvent> record = makeRecord(className.asString());
  if (!record || !record->initWithCoder(coder.asDictionary())) return nullptr;
  return record;
}

std::optional<VVANRecordArchive::Records> VVANRecordArchive::unarchiveRecords(const plat::Data& data,
                                                                              std::string* fault) {
  plat::plist::Salvage read = plat::plist::readSalvaging(data);
  const std::optional<plat::Value>& root = read.value;
  // root is dereferenced only after a complete read; a partial read may have left no value, so its
  // error text is reported instead.
  if (fault && (!read.complete || !root->isArray())) {
    *fault = read.complete ? std::string("it holds no array") : read.error.description();
  }
  // A partial read that still gave an array goes on from here, with fault already filled in.
  if (!root || !root->isArray()) return std::nullopt;
  Records records;
  records.reserve(root->size());
  for (const plat::Value& coder : root->asArray()) {
    if (auto record = recordWithCoder(coder)) records.push_back(std::move(record));
  }
  return records;
}
