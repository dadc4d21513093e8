// Feeds arbitrary bytes to the push client's packet decoder, as one packet off
// the wire, and hands what it decodes to the receipt path: a tags/alias
// result's JSON goes to the real tags/alias manager, a message's receipt is
// built and packed. Bad input is dropped, never a crash or a read past the packet.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "platform/foundation/log/log.h"
#include "protocol/fake_packet_environment.h"
#include "pushclient/model/PSHTagAlias.h"
#include "pushclient/protocol/PSHReceivedPacket.h"
#include "pushclient/protocol/PSHTcpResponses.h"

namespace {

// The fake handler of the tests, with tags/alias results parsed for real.
class Handler : public pshtest::FakeReceiptHandler {
 public:
  using FakeReceiptHandler::FakeReceiptHandler;
  void doSetTagsAliasCallbackWithRetJson(const std::optional<std::string>& json) override {
    tagAlias->doSetTagsAliasCallbackWithRetJson(json);
  }
  std::shared_ptr<PSHTagAlias> tagAlias = PSHTagAlias::create();
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plat::LogCapture quiet;
  // A copy of exactly the input's size, so that any read past it is caught.
  const std::vector<uint8_t> bytes(data, data + size);
  std::shared_ptr<PSHReceivedPacket> packet = PSHReceivedPacket::packetWithBuffer(bytes.data(), bytes.size());
  if (!packet) return 0;
  if (size < 6 || ((static_cast<size_t>(data[0]) << 8) | data[1]) > size) std::abort();
  if (packet->rid() != ((data[4] << 8) | data[5])) std::abort();
  if (auto message = std::dynamic_pointer_cast<PSHMessageDispatch>(packet)) {
    // Only the last line of the content is the message.
    if (message->messageContent() && message->messageContent()->find('\n') != std::string::npos) std::abort();
  }

  auto environment = std::make_shared<pshtest::FakePacketEnvironment>();
  Handler handler(environment);
  packet->handleReceipt(handler);
  for (const std::shared_ptr<PSHRequest>& receipt : environment->sent) {
    if (!receipt->packetData()) std::abort();  // a receipt of anything decoded always packs
  }
  return 0;
}
