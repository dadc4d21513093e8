// Feeds arbitrary bytes to the service clients' JSON parser. Whatever it
// accepts must write back and parse again to the same value; whatever it
// refuses must leave an error trace.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "serviceclient/JsonParser.h"
#include "serviceclient/JsonWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  serviceclient::JsonParser parser;
  const std::optional<plat::Value> parsed = parser.fragmentWithString(text);
  if (!parsed) {
    if (parser.errorTrace().empty()) std::abort();
    return 0;
  }
  if (!parser.errorTrace().empty()) std::abort();

  serviceclient::JsonWriter writer;
  const std::optional<std::string> written = writer.stringWithFragment(*parsed);
  if (!written) std::abort();
  const std::optional<plat::Value> reparsed = parser.fragmentWithString(*written);
  if (!reparsed || !(*reparsed == *parsed)) std::abort();

  writer.setHumanReadable(true);
  writer.setSortKeys(true);
  const std::optional<std::string> pretty = writer.stringWithFragment(*parsed);
  if (!pretty || parser.fragmentWithString(*pretty) != parsed) std::abort();
  return 0;
}
