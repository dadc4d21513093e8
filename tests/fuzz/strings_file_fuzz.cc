// Feeds arbitrary bytes to the strings-file reader (text in UTF-8 or UTF-16,
// or a property list): it refuses what it cannot read with an error, never a
// crash, and every key and value it accepts is UTF-8 text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/foundation/bundle/strings_file.h"
#include "platform/foundation/text/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::Error error;
  const std::optional<plat::StringsTable> table = plat::parseStringsFile(plat::Data(data, data + size), &error);
  if (!table) {
    if (error.domain.empty()) std::abort();
    return 0;
  }
  for (const auto& [key, value] : *table) {
    if (!plat::text::isValidUtf8(key) || !plat::text::isValidUtf8(value)) std::abort();
  }
  return 0;
}
