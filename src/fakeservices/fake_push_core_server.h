#pragma once
// A fake push core server: a TCP listener at 127.0.0.1 (in the installed
// in-memory network, else on loopback; see server_socket.h) that speaks the
// push connection's packets. It answers registration, login, device-token
// reports, heartbeats and set-tags requests as configured, sends push
// messages when told, stays silent or drops the connection on cue, and
// records every packet.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/foundation/clock/clock.h"
#include "platform/foundation/runloop/loop_thread.h"
#include "platform/foundation/value/value.h"

namespace fakeservices {

// Command bytes of the push connection, as the server sees them.
enum FakePushCommand : uint8_t {
  kFakePushRegistration = 0,
  kFakePushLogin = 1,
  kFakePushHeartbeat = 2,
  kFakePushMessage = 3,
  kFakePushMessageReceipt = 4,
  kFakePushSetTagAlias = 10,
  kFakePushDeviceToken = 13,
  kFakePushAck = 19,
};

// One packet the client sent: its 10-byte head and its body.
struct FakePushPacket {
  uint8_t version = 0;
  uint8_t command = 0;
  uint16_t rid = 0;
  uint32_t sessionID = 0;
  plat::Data body;
  // Which connection (counting from 1) carried it.
  size_t connection = 0;

  // Readers of the body, big-endian, from `offset`; 0 or "" past the end.
  uint32_t u32(size_t offset) const;
  uint16_t u16(size_t offset) const;
  uint8_t u8(size_t offset) const;
  // A u16 count and that many bytes, from `offset` (moved past it).
  std::string str(size_t& offset) const;
};

// Big-endian packet writing for the server's side of the wire.
class FakePushPacketWriter {
 public:
  FakePushPacketWriter(uint8_t version, uint8_t command, uint16_t rid);
  FakePushPacketWriter& u8(uint8_t value);
  FakePushPacketWriter& u16(uint16_t value);
  FakePushPacketWriter& u32(uint32_t value);
  FakePushPacketWriter& u64(uint64_t value);
  FakePushPacketWriter& str(const std::string& text);
  // The packet with its length written in.
  plat::Data data() const;

 private:
  plat::Data bytes_;
};

// What happened on the server's side of the wire.
struct FakePushActivity {
  enum class Kind { Connected, Packet, Closed };
  Kind kind = Kind::Connected;
  // Which connection (counting from 1).
  size_t connection = 0;
  // The packet received (after the server's answer went out); null for the
  // connection events.
  const FakePushPacket* packet = nullptr;
};

// Runs on a thread of its own; configuring, sending and reading the record
// work from any thread.
class FakePushCoreServer {
 public:
  struct Registration {
    uint16_t status = 0;
    uint32_t uid = 7001;
    std::string password = "fake-password";
    std::string registrationID = "fake-registration-7001";
  };
  struct Login {
    uint16_t status = 0;
    uint32_t sessionID = 0x5E55;
    uint16_t serverVersion = 1;
  };

  // Runs on the server's thread for each accepted connection, packet and
  // closed connection.
  using Observer = std::function<void(const FakePushActivity&)>;

  // The server's loop runs on `clock` (the system clock when null), so that
  // it takes part in a test's virtual time. `port` 0 lets the network pick
  // one (see openServerSocket).
  explicit FakePushCoreServer(std::shared_ptr<plat::Clock> clock = nullptr, uint16_t port = 0);
  ~FakePushCoreServer();
  FakePushCoreServer(const FakePushCoreServer&) = delete;
  FakePushCoreServer& operator=(const FakePushCoreServer&) = delete;

  uint16_t port() const { return port_; }

  // Answers: registration and login responses, a device-token response of
  // `deviceTokenStatus`, an ack for each heartbeat, and for each set-tags
  // request an ack followed by a message of type 20 carrying
  // {"sequence": rid, "code": tagAliasCode}.
  void setRegistration(Registration answer);
  void setLogin(Login answer);
  void setDeviceTokenStatus(uint16_t status);
  void setTagAliasCode(int32_t code);
  // Commands the server reads and records but does not answer.
  void setSilent(std::set<uint8_t> commands);
  // Closes the connection right after reading a packet of `command` (once).
  void disconnectOnNext(uint8_t command);

  // The bytes of a push message packet, as sendMessage writes them (several
  // may go in one sendRaw).
  static plat::Data messagePacket(uint8_t type, uint32_t messageID, const std::string& content, uint32_t fromUid = 1);
  // Sends a push message on the current connection; false without one.
  bool sendMessage(uint8_t type, uint32_t messageID, const std::string& content, uint32_t fromUid = 1);
  // Sends raw bytes on the current connection; false without one.
  bool sendRaw(const plat::Data& bytes);
  // Closes the current connection from the server's side.
  void dropConnection();
  // Leaves what the client sends on the current connection unread, so that
  // its writes soon would block (the next connection is read again).
  void holdReading();
  // Shuts the current connection down for reading: in the in-memory network
  // the client's next write fails at once. What it had written before is
  // still read and recorded, then the connection closes.
  void failClientWritesAndDrop();

  // Off: packets are only counted, not kept (for runs of millions of them).
  void setKeepsPackets(bool keep);
  // Every packet received, in order (while they are kept).
  std::vector<FakePushPacket> packets() const;
  std::vector<FakePushPacket> packetsOf(uint8_t command) const;
  size_t count(uint8_t command) const;
  size_t connectionCount() const;
  bool isConnected() const;

  // Each received packet, accepted connection and closed connection also
  // posts an empty task to `loop`, so that a loop waiting in runUntil looks
  // at its condition again before virtual time moves on.
  void wakeOnActivity(std::shared_ptr<plat::RunLoop> loop);
  void observe(Observer observer);

 private:
  struct Connection;
  void onAcceptable();
  void onReadable(const std::shared_ptr<Connection>& connection);
  // Records and answers the whole packets read so far; false when the
  // stream is out of step (the connection is then closed).
  bool handleWholePackets(const std::shared_ptr<Connection>& connection);
  void handlePacket(const std::shared_ptr<Connection>& connection, FakePushPacket packet);
  void answer(const std::shared_ptr<Connection>& connection, const FakePushPacket& packet,
              const Registration& registration, const Login& login, uint16_t deviceTokenStatus, int32_t tagAliasCode);
  void closeConnection(const std::shared_ptr<Connection>& connection);
  void write(const std::shared_ptr<Connection>& connection, const plat::Data& bytes);
  void wake();
  void notifyObserver(FakePushActivity::Kind kind, size_t connection, const FakePushPacket* packet = nullptr);

  int listener_ = -1;
  uint16_t port_ = 0;
  std::unique_ptr<plat::LoopThread> thread_;
  plat::FdSourceHandle listenerSource_;

  // Configuration and record are used from the test's thread too.
  mutable std::mutex mutex_;
  Registration registration_;
  Login login_;
  uint16_t deviceTokenStatus_ = 0;
  int32_t tagAliasCode_ = 0;
  std::set<uint8_t> silent_;
  std::optional<uint8_t> disconnectOn_;
  std::vector<FakePushPacket> packets_;
  bool keepsPackets_ = true;
  size_t counts_[256] = {};  // packets_ by command, so that waiting on a count stays cheap
  size_t connections_ = 0;
  std::weak_ptr<plat::RunLoop> wakeLoop_;
  Observer observer_;
  // The connection's state belongs to the server's thread.
  std::shared_ptr<Connection> current_;
  bool connected_ = false;
};

}  // namespace fakeservices
