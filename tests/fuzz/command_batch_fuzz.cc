// Feeds arbitrary text to the page-command path: JSON parsing, then command
// building and argument reads for each entry. Bad input is refused, never a crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/HBInvokedUrlCommand.h"
#include "bridge/HBJSONSerializing.h"
#include "platform/foundation/log/log.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::LogCapture quiet;
  plat::Value batch = HBJSONObject(std::string(reinterpret_cast<const char*>(data), size));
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
