// Feeds arbitrary text to the page-command path: JSON parsing (whole, and
// element by element as long batches are), then command building and argument
// reads for each entry. Bad input is refused, never a crash.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "bridge/HBInvokedUrlCommand.h"
#include "bridge/HBJSONSerializing.h"
#include "platform/foundation/log/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::LogCapture quiet;
  const std::string text(reinterpret_cast<const char*>(data), size);
  plat::Value batch = HBJSONObject(text);
  // Long batches are checked element by element, each element read again
  // from its own text later: both roads must agree with reading it whole.
  // Elements seen before a fault further on are dropped by the caller, so
  // they are compared only when the whole text reads.
  std::vector<std::string> elementTexts;
  const auto topLevel = HBJSONReadArrayElements(text, 1, [&](plat::Value, std::string_view elementText) {
    elementTexts.emplace_back(elementText);
  });
  if (topLevel.has_value() == batch.isAbsent()) std::abort();
  if (topLevel == plat::json::TopLevel::Array) {
    if (!batch.isArray() || elementTexts.size() != batch.size()) std::abort();
    for (size_t index = 0; index < elementTexts.size(); ++index) {
      if (HBJSONFragment(elementTexts[index]) != batch[index]) std::abort();
    }
  }
  if (!batch.isArray()) return 0;
  for (const plat::Value& entry : batch.asArray()) {
    auto command = HBInvokedUrlCommand::commandFromJson(entry);
    if (!command) continue;
    for (size_t i = 0; i < command->arguments().size() + 1; ++i) {
      command->argumentAtIndex(i, plat::Value("default"), plat::ValueClass::String);
    }
  }
  return 0;
}
