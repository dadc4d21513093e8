// Feeds arbitrary bytes to the config.xml reader: it may refuse them, never crash.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/HBConfigParser.h"
#include "platform/foundation/log/log.h"
#include "platform/foundation/xml/xml_parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::LogCapture quiet;
  plat::XmlParser parser(std::string(reinterpret_cast<const char*>(data), size));
  HBConfigParser delegate;
  parser.parse(delegate);
  return 0;
}
