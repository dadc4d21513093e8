/*
 * Turns a record into binary property-list bytes and back, leaving the mapping to and from a
 * dictionary to the record's encodeWithCoder and initWithCoder.
 */
#include "analytics/thrift/VVTKeyedArchiver.h"

#include "platform/foundation/plist/plist.h"

std::optional<plat::Data> VVTKeyedArchiver::archivedDataWithRootObject(const VVTBase& record, plat::Error* error) {
  plat::Value coder = plat::Value::dictionary();
  record.encodeWithCoder(coder);
  return plat::plist::write(coder, plat::plist::Format::Binary, error);
}

bool VVTKeyedArchiver::unarchiveData(const plat::Data& data, VVTBase& record, plat::Error* error) {
  std::optional<plat::Value> coder = plat::plist::read(data, error);
  // The reader was handed error itself, so nothing is added here.
  if (!coder) return false;
  if (record.initWithCoder(*coder)) return true;
  // The list parsed but did not fit. The virtual schema() lets the message name the class of the
  // record passed in.
  if (error) {
    *error = plat::Error{plat::plist::kErrorDomain, kErrorCodeCorruptArchive,
                         plat::Value::dictionary({{plat::plist::kDebugDescriptionKey,
                                                   plat::Value(std::string("The data is not an archive of ") +
                                                               record.schema().className + ".")}})};
  }
  return false;
}
