// Feeds arbitrary bytes to the keyed-archive reader, the way another
// application's pasteboard slot reaches it: it refuses what it cannot read
// with an error, in bounded time and memory however the objects are shared,
// and whatever it accepts can be archived again and read back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "platform/foundation/plist/keyed_archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::Error error;
  const std::optional<plat::Value> root = plat::keyed_archive::unarchive(plat::Data(data, data + size), &error);
  if (!root) {
    if (error.domain.empty()) std::abort();
    return 0;
  }
  // A root of a class the reader does not know is absent, and there is
  // nothing to archive; values XML cannot hold (a far-off date) are refused.
  if (root->isAbsent()) return 0;
  const std::optional<plat::Data> archived = plat::keyed_archive::archive(*root);
  if (archived && !plat::keyed_archive::unarchive(*archived)) std::abort();
  return 0;
}
