/*
 * Reads and writes property lists in binary or XML form, from memory or from files. The reading
 * functions all come down to readIn, which picks the parser by the leading bytes and reports a
 * value, whether it is complete, and the first fault. read turns an incomplete result into an
 * error, while the salvaging functions keep what was recovered.
 */
#include "platform/foundation/plist/plist.h"

#include <cstring>
#include <string>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/files/unreadable_file.h"
#include "platform/foundation/plist/binary_plist_format.h"
#include "platform/foundation/plist/binary_plist_reader.h"
#include "platform/foundation/plist/binary_plist_writer.h"
#include "platform/foundation/plist/plist_errors.h"
#include "platform/foundation/plist/xml_plist_reader.h"
#include "platform/foundation/plist/xml_plist_writer.h"

namespace plat::plist {
namespace {

// The size is compared first so that memcmp does not run past the end of shorter data.
bool looksBinary(const Data& bytes) {
  return bytes.size() >= detail::kBinaryMagicSize &&
         std::memcmp(bytes.data(), detail::kBinaryPlistMagic, detail::kBinaryMagicSize) == 0;
}

Salvage readIn(const Data& bytes, detail::BinaryReadMode mode) {
  Salvage salvage;
  if (bytes.empty()) {
    salvage.error = detail::readError("the data is empty");
    return salvage;
  }
  if (!looksBinary(bytes)) {
    // XML is read whole or not at all: mode has no effect here, and a missing value is what makes
    // the result incomplete.
    salvage.value = detail::readXmlPlist(std::string(bytes.begin(), bytes.end()), &salvage.error);
    salvage.complete = salvage.value.has_value();
    return salvage;
  }
  detail::BinaryReadResult result = detail::readBinaryPlist(bytes.data(), bytes.size(), mode);
  salvage.value = std::move(result.value);
  salvage.complete = result.complete;
  // In salvage mode a value and an error can be set together, the error naming the first part that
  // was lost.
  if (!result.complete) salvage.error = detail::readError(result.fault);
  return salvage;
}

// What went wrong, in the particular: the debug description when there is one.
std::string faultOf(const Error& error) {
  const Value& particular = error.userInfo[kDebugDescriptionKey];
  return particular.isString() ? particular.asString() : error.description();
}

}  // namespace

std::optional<Value> read(const Data& bytes, Error* error) {
  Salvage salvage = readIn(bytes, detail::BinaryReadMode::Strict);
  if (!salvage.complete) {
    detail::report(error, std::move(salvage.error));
    return std::nullopt;
  }
  return std::move(salvage.value);
}

std::optional<Value> readFile(const std::filesystem::path& path, Error* error) {
  std::optional<Data> bytes = files::contentsOfFile(path, error);
  if (!bytes) return std::nullopt;
  std::optional<Value> value = read(*bytes, error);
  // Adds the path to a parsing error, which knows only the bytes. An error from contentsOfFile was
  // already returned above as it stood.
  if (!value && error) error->userInfo.set(files::kFilePathErrorKey, path.string());
  return value;
}

Salvage readSalvaging(const Data& bytes) { return readIn(bytes, detail::BinaryReadMode::Salvage); }

// A file that does not exist gives neither a dictionary nor a fault. A damaged one can give both:
// the entries that were read and the reason the rest were not.
StoredDictionary salvageStoredDictionary(const std::filesystem::path& path) {
  StoredDictionary stored;
  Error error;
  std::optional<Data> bytes = files::contentsOfFile(path, &error);
  // An error other than a missing file, such as one for lack of permission, still counts as a file
  // that exists, so the failure is reported as a fault.
  stored.exists = bytes || error.code != files::kFileNoSuchFileError;
  if (!bytes) {
    if (stored.exists) stored.fault = error.description();
    return stored;
  }
  Salvage salvage = readSalvaging(*bytes);
  if (salvage.value && salvage.value->isDictionary()) stored.dictionary = std::move(salvage.value->asDictionary());
  if (!salvage.complete) {
    // A fault inside a container leaves a partial value, while one in the trailer or the top
    // object leaves none, and the wording follows that.
    stored.fault = (salvage.value ? "only part of it can be read: " : "it cannot be read: ") + faultOf(salvage.error);
  } else if (!stored.dictionary) {
    stored.fault = "it holds no dictionary";
  }
  return stored;
}

// A file with a fault is handed to moveUnreadableAside even when some entries were salvaged, and
// those entries are still returned.
std::optional<Value::Dictionary> readStoredDictionary(const std::filesystem::path& path) {
  StoredDictionary stored = salvageStoredDictionary(path);
  // Logged either way; what could be read is kept.
  if (stored.fault && stored.exists) (void)files::moveUnreadableAside(path, *stored.fault);
  return std::move(stored.dictionary);
}

std::optional<Data> write(const Value& value, Format format, Error* error) {
  if (format == Format::Binary) return detail::writeBinaryPlist(value, error);
  std::optional<std::string> text = detail::writeXmlPlist(value, error);
  if (!text) return std::nullopt;
  return Data(text->begin(), text->end());
}

bool writeFile(const std::filesystem::path& path, const Value& value, Format format, Error* error) {
  std::optional<Data> bytes = write(value, format, error);
  // The value is encoded in full before the file is touched, so one that cannot be written leaves
  // the existing file as it was.
  if (!bytes) return false;
  return files::writeAtomically(path, *bytes, error);
}

}  // namespace plat::plist
