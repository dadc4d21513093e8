// Feeds an arbitrary byte stream, cut into segments of sizes the input picks,
// to the push connection's socket over loopback. However the stream is cut,
// the packets handed on must be exactly those that splitting the whole stream
// by its length prefixes gives, in order; a prefix below 2 ends the connection.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/log/log.h"
#include "platform/foundation/runloop/run_loop.h"
#include "pushclient/network/PSHTcpSocket.h"
#include "pushclient/protocol/PSHReceivedPacket.h"
#include "pushclient/protocol/PSHTcpResponses.h"

namespace {

using namespace std::chrono_literals;

// What a packet is seen as: enough to tell one packet from another.
std::string describe(const PSHReceivedPacket& packet) {
  std::string text = std::to_string(packet.protocolType()) + "/" + std::to_string(packet.rid());
  if (const auto* message = dynamic_cast<const PSHMessageDispatch*>(&packet)) {
    text += "/" + message->messageContent().value_or("(nil)");
  }
  return text;
}

class Recorder : public PSHTcpSocketDelegate {
 public:
  void connectionDidSetup(PSHTcpSocket&) override { connected = true; }
  void connectionDidClose(PSHTcpSocket&) override { closed = true; }
  void connectionDidReceiveElement(PSHTcpSocket&, const std::shared_ptr<PSHReceivedPacket>& element) override {
    packets.push_back(describe(*element));
  }
  void connectionDidSendData(PSHTcpSocket&, const plat::Data&) override {}
  void connectionSendQueueEmpty(PSHTcpSocket&) override {}

  bool connected = false;
  bool closed = false;
  std::vector<std::string> packets;
};

// The packets a whole stream holds, split by its prefixes.
std::vector<std::string> expectedPackets(const uint8_t* stream, size_t size) {
  std::vector<std::string> packets;
  for (size_t at = 0; size - at >= 2;) {
    const size_t length = (static_cast<size_t>(stream[at]) << 8) | stream[at + 1];
    if (length < 2 || length > size - at) break;
    if (auto packet = PSHReceivedPacket::packetWithBuffer(stream + at, length)) packets.push_back(describe(*packet));
    at += length;
  }
  return packets;
}

// A loopback listener for the whole run, on a port the system picks.
class Listener {
 public:
  Listener() : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 || ::listen(fd_, 8) != 0) {
      std::abort();
    }
    port_ = ntohs(address.sin_port);
  }
  int fd() const { return fd_; }
  uint16_t port() const { return port_; }

 private:
  int fd_;
  uint16_t port_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static Listener listener;
  plat::LogCapture quiet;
  plat::RunLoop& loop = plat::RunLoop::current();
  // The first byte picks the segment sizes; the rest is the stream.
  const unsigned largestSegment = 1u + data[0];
  const uint8_t* stream = data + 1;
  const size_t streamSize = size - 1;

  auto recorder = std::make_shared<Recorder>();
  std::shared_ptr<PSHTcpSocket> socket = PSHTcpSocket::create("127.0.0.1", listener.port(), recorder);
  if (!socket->setup()) std::abort();
  const int peer = ::accept4(listener.fd(), nullptr, nullptr, SOCK_CLOEXEC);
  if (peer < 0 || !loop.runUntil([&] { return recorder->connected; }, 10s)) std::abort();

  uint32_t state = data[0] * 2654435761u + 1;
  for (size_t at = 0; at < streamSize && !recorder->closed;) {
    state = state * 1103515245u + 12345u;
    const size_t segment = std::min<size_t>(streamSize - at, 1 + (state >> 16) % largestSegment);
    if (::send(peer, stream + at, segment, MSG_NOSIGNAL) != static_cast<ssize_t>(segment)) break;
    loop.runUntilIdle();
    at += segment;
  }
  // The end of the stream closes the connection, unless a bad prefix did first.
  ::shutdown(peer, SHUT_WR);
  if (!loop.runUntil([&] { return recorder->closed; }, 10s)) std::abort();
  loop.runUntilIdle();
  ::close(peer);

  if (recorder->packets != expectedPackets(stream, streamSize)) std::abort();
  return 0;
}
