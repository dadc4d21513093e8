#include "platform/foundation/plist/plist.h"

#include <string>

#include "platform/foundation/files/file_operations.h"
#include "platform/foundation/plist/binary_plist.h"
#include "platform/foundation/plist/plist_errors.h"
#include "platform/foundation/plist/xml_plist_reader.h"
#include "platform/foundation/plist/xml_plist_writer.h"

namespace plat::plist {

std::optional<Value> read(const Data& bytes, Error* error) {
  if (bytes.empty()) {
    detail::report(error, detail::readError("the data is empty"));
    return std::nullopt;
  }
  if (detail::looksBinary(bytes)) return detail::readBinaryPlist(bytes, error);
  return detail::readXmlPlist(std::string(bytes.begin(), bytes.end()), error);
}

std::optional<Value> readFile(const std::filesystem::path& path, Error* error) {
  std::optional<Data> bytes = files::contentsOfFile(path, error);
  if (!bytes) return std::nullopt;
  std::optional<Value> value = read(*bytes, error);
  if (!value && error) error->userInfo.set(files::kFilePathErrorKey, path.string());
  return value;
}

std::optional<Data> write(const Value& value, Format format, Error* error) {
  if (format == Format::Binary) return detail::writeBinaryPlist(value, error);
  std::optional<std::string> text = detail::writeXmlPlist(value, error);
  if (!text) return std::nullopt;
  return Data(text->begin(), text->end());
}

bool writeFile(const std::filesystem::path& path, const Value& value, Format format, Error* error) {
  std::optional<Data> bytes = write(value, format, error);
  if (!bytes) return false;
  return files::writeAtomically(path, *bytes, error);
}

}  // namespace plat::plist
