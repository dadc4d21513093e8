/*
 * Plays the server side of a binary, length-prefixed push protocol for one client at a time. Bytes
 * read by onReadable gather in the connection's pending buffer; handleWholePackets cuts packets
 * from it, and handlePacket records each one, takes a copy of the scripted settings and lets
 * answer write the reply. Setters and getters work under mutex_ from any thread, whereas sending
 * and dropping are posted to the loop thread, where current_ and the socket are used. A closed
 * connection is marked by fd -1, and functions further up the call chain check that mark after
 * anything that may close it.
 */
#include "fakeservices/fake_push_core_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "fakeservices/server_socket.h"

namespace fakeservices {

namespace {

// A client packet's head: length (2 bytes), version (1), command (1), rid (2) and session ID (4).
// The packets FakePushPacketWriter builds have no session ID, so their head is 6 bytes.
constexpr size_t kRequestHeadSize = 10;
// Ids of the tags/alias answers the server sends, apart from test messages.
constexpr uint32_t kTagAliasAnswerIdBase = 0x7A000000;
constexpr uint8_t kTagAliasResultType = 20;

}  // namespace

// Reads big-endian: 00 00 01 02 gives 258. A read past the end gives 0, which the caller cannot
// tell from a real 0; u16 and u8 do the same.
uint32_t FakePushPacket::u32(size_t offset) const {
  if (offset + 4 > body.size()) return 0;
  return (uint32_t(body[offset]) << 24) | (uint32_t(body[offset + 1]) << 16) | (uint32_t(body[offset + 2]) << 8) |
         uint32_t(body[offset + 3]);
}

uint16_t FakePushPacket::u16(size_t offset) const {
  if (offset + 2 > body.size()) return 0;
  return static_cast<uint16_t>((body[offset] << 8) | body[offset + 1]);
}

uint8_t FakePushPacket::u8(size_t offset) const { return offset < body.size() ? body[offset] : 0; }

// Reads a 2-byte count and then that many bytes, moving `offset` past both: 00 02 68 69 at offset
// 0 returns "hi" and leaves 4. When the count runs past the body, the result is empty and `offset`
// goes to the end, so further reads give zeros and empty strings.
std::string FakePushPacket::str(size_t& offset) const {
  const uint16_t count = u16(offset);
  offset += 2;
  if (offset + count > body.size()) {
    offset = body.size();
    return {};
  }
  std::string text(body.begin() + static_cast<std::ptrdiff_t>(offset),
                   body.begin() + static_cast<std::ptrdiff_t>(offset + count));
  offset += count;
  return text;
}

// The leading u16(0) holds the place of the packet length, which data() fills in once the size is
// known.
FakePushPacketWriter::FakePushPacketWriter(uint8_t version, uint8_t command, uint16_t rid) {
  u16(0).u8(version).u8(command).u16(rid);
}

FakePushPacketWriter& FakePushPacketWriter::u8(uint8_t value) {
  bytes_.push_back(value);
  return *this;
}

// High byte first: 0x1234 is stored as 12 34. The wider writers are built on this one and keep the
// same order.
FakePushPacketWriter& FakePushPacketWriter::u16(uint16_t value) {
  bytes_.push_back(static_cast<uint8_t>(value >> 8));
  bytes_.push_back(static_cast<uint8_t>(value));
  return *this;
}

FakePushPacketWriter& FakePushPacketWriter::u32(uint32_t value) {
  u16(static_cast<uint16_t>(value >> 16));
  return u16(static_cast<uint16_t>(value));
}

FakePushPacketWriter& FakePushPacketWriter::u64(uint64_t value) {
  u32(static_cast<uint32_t>(value >> 32));
  return u32(static_cast<uint32_t>(value));
}

// `text` must be at most 65535 bytes, because its count is written in 16 bits.
FakePushPacketWriter& FakePushPacketWriter::str(const std::string& text) {
  u16(static_cast<uint16_t>(text.size()));
  bytes_.insert(bytes_.end(), text.begin(), text.end());
  return *this;
}

// The length counts the whole packet, its own two bytes included: the 6-byte head plus str("hi")
// makes 10, written as 00 0A. It is set in a copy, so the writer can go on being used.
plat::Data FakePushPacketWriter::data() const {
  plat::Data packet = bytes_;
  packet[0] = static_cast<uint8_t>(packet.size() >> 8);
  packet[1] = static_cast<uint8_t>(packet.size());
  return packet;
}

// Held by shared pointer, so that a function still working on a connection can see fd -1 after a
// close instead of a destroyed object.
struct FakePushCoreServer::Connection {
  int fd = -1;
  size_t number = 0;
  plat::FdSourceHandle source;
  plat::Data pending;  // bytes read that do not make a whole packet yet
};

FakePushCoreServer::FakePushCoreServer(std::shared_ptr<plat::Clock> clock, uint16_t port) {
  const ServerSocket listener = openServerSocket(SOCK_STREAM, SOCK_NONBLOCK, "push core server", port);
  listener_ = listener.fd;
  port_ = listener.port;
  thread_ = std::make_unique<plat::LoopThread>("fake-push-core", std::move(clock));
  // Connections made before this runs wait in the listener's backlog.
  thread_->post([this, &loop = thread_->loop()] {
    listenerSource_ = loop.addFdSource(listener_, plat::kFdReadable, [this](unsigned) { onAcceptable(); });
  });
}

FakePushCoreServer::~FakePushCoreServer() {
  // Sources are removed on the thread that serves them, and the listener is closed only after the
  // join, when no accept can be running. Closing the client reports Closed, so the observer must
  // stay usable until the destructor is done.
  thread_->post([this] {
    listenerSource_.remove();
    if (current_) closeConnection(current_);
  });
  thread_.reset();  // runs the task above, then joins
  ::close(listener_);
}

void FakePushCoreServer::setRegistration(Registration answer) {
  std::lock_guard lock(mutex_);
  registration_ = std::move(answer);
}

void FakePushCoreServer::setLogin(Login answer) {
  std::lock_guard lock(mutex_);
  login_ = answer;
}

void FakePushCoreServer::setDeviceTokenStatus(uint16_t status) {
  std::lock_guard lock(mutex_);
  deviceTokenStatus_ = status;
}

void FakePushCoreServer::setTagAliasCode(int32_t code) {
  std::lock_guard lock(mutex_);
  tagAliasCode_ = code;
}

void FakePushCoreServer::setSilent(std::set<uint8_t> commands) {
  std::lock_guard lock(mutex_);
  silent_ = std::move(commands);
}

// Works once: the next packet with this command is recorded, then the connection closes without an
// answer. A second call before that replaces the first.
void FakePushCoreServer::disconnectOnNext(uint8_t command) {
  std::lock_guard lock(mutex_);
  disconnectOn_ = command;
}

plat::Data FakePushCoreServer::messagePacket(uint8_t type, uint32_t messageID, const std::string& content,
                                             uint32_t fromUid) {
  // The head's rid has 16 bits and takes the low half of the ID: 0x00012345 gives 0x2345. The body
  // carries the ID in full.
  return FakePushPacketWriter(1, kFakePushMessage, static_cast<uint16_t>(messageID))
      .u32(fromUid)
      .u8(type)
      .u32(messageID)
      .str(content)
      .data();
}

bool FakePushCoreServer::sendMessage(uint8_t type, uint32_t messageID, const std::string& content, uint32_t fromUid) {
  return sendRaw(messagePacket(type, messageID, content, fromUid));
}

// True means a client was connected at the time of the call, not that the bytes arrived; the
// posted task looks again and drops them if the client has gone. The bytes go out as given, with
// no head added.
bool FakePushCoreServer::sendRaw(const plat::Data& bytes) {
  if (!isConnected()) return false;
  thread_->post([this, bytes] {
    if (current_) write(current_, bytes);
  });
  return true;
}

void FakePushCoreServer::dropConnection() {
  thread_->post([this] {
    if (current_) closeConnection(current_);
  });
}

// Unread input then stays in the socket. This touches the current connection only; a later one
// starts out reading.
void FakePushCoreServer::holdReading() {
  thread_->post([this] {
    if (current_) current_->source.setInterest(0);
  });
}

void FakePushCoreServer::failClientWritesAndDrop() {
  thread_->post([this] {
    // The copy keeps the connection alive while onReadable reaches the end of input, closes it and
    // empties current_. The closeConnection that follows then returns at once.
    std::shared_ptr<Connection> connection = current_;
    if (!connection) return;
    ::shutdown(connection->fd, SHUT_RD);
    // Reads to the end of what was written before the shutdown.
    onReadable(connection);
    closeConnection(connection);
  });
}

std::vector<FakePushPacket> FakePushCoreServer::packets() const {
  std::lock_guard lock(mutex_);
  return packets_;
}

std::vector<FakePushPacket> FakePushCoreServer::packetsOf(uint8_t command) const {
  std::lock_guard lock(mutex_);
  std::vector<FakePushPacket> matching;
  for (const FakePushPacket& packet : packets_) {
    if (packet.command == command) matching.push_back(packet);
  }
  return matching;
}

// Affects packets that arrive from now on; those already kept stay, and count() goes on counting
// either way.
void FakePushCoreServer::setKeepsPackets(bool keep) {
  std::lock_guard lock(mutex_);
  keepsPackets_ = keep;
}

size_t FakePushCoreServer::count(uint8_t command) const {
  std::lock_guard lock(mutex_);
  return counts_[command];
}

size_t FakePushCoreServer::connectionCount() const {
  std::lock_guard lock(mutex_);
  return connections_;
}

bool FakePushCoreServer::isConnected() const {
  std::lock_guard lock(mutex_);
  return connected_;
}

void FakePushCoreServer::wakeOnActivity(std::shared_ptr<plat::RunLoop> loop) {
  std::lock_guard lock(mutex_);
  wakeLoop_ = loop;
}

void FakePushCoreServer::observe(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

// Called on the loop thread. The observer is copied so that it runs without the lock and may use
// the server's methods. `packet` is null for Connected and Closed, and otherwise valid only during
// the call.
void FakePushCoreServer::notifyObserver(FakePushActivity::Kind kind, size_t connection, const FakePushPacket* packet) {
  Observer observer;
  {
    std::lock_guard lock(mutex_);
    observer = observer_;
  }
  if (observer) observer(FakePushActivity{kind, connection, packet});
}

// The posted task is empty on purpose: its arrival makes a waiting loop turn, so that its owner
// can check the server's state again. The loop is held weakly and skipped once it is gone.
void FakePushCoreServer::wake() {
  std::shared_ptr<plat::RunLoop> loop;
  {
    std::lock_guard lock(mutex_);
    loop = wakeLoop_.lock();
  }
  if (loop) loop->post([] {});
}

void FakePushCoreServer::onAcceptable() {
  for (;;) {
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) return;
    // One client at a time: a new connection replaces the old one.
    if (current_) closeConnection(current_);
    // Answers go out at once, not held back until the client acknowledges
    // the previous one (a socket of an in-memory network has no such delay).
    const int noDelay = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &noDelay, sizeof noDelay);
    auto connection = std::make_shared<Connection>();
    connection->fd = fd;
    {
      std::lock_guard lock(mutex_);
      connection->number = ++connections_;
      // Another thread may see this before current_ is set. What sendRaw posts in that moment
      // still runs after this callback, on the same thread, and so finds the connection.
      connected_ = true;
    }
    // A shared pointer in the callback would let a connection's own source keep it alive.
    std::weak_ptr<Connection> weakConnection = connection;
    connection->source = plat::RunLoop::current().addFdSource(fd, plat::kFdReadable, [this, weakConnection](unsigned) {
      if (auto live = weakConnection.lock()) onReadable(live);
    });
    current_ = connection;
    wake();
    notifyObserver(FakePushActivity::Kind::Connected, connection->number);
  }
}

void FakePushCoreServer::onReadable(const std::shared_ptr<Connection>& connection) {
  uint8_t buffer[16 * 1024];
  bool ended = false;
  for (;;) {
    const ssize_t got = ::recv(connection->fd, buffer, sizeof buffer, 0);
    if (got == 0 || (got < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      ended = true;
      break;
    }
    // Nothing more to read for now, or an interrupted call: the packets at hand are handled, and
    // the source reports later input.
    if (got < 0) break;
    connection->pending.insert(connection->pending.end(), buffer, buffer + got);
  }
  // What arrived before the end is still the client's to have said.
  if (handleWholePackets(connection) && ended) closeConnection(connection);
}

// Returns false once the connection is closed, whether by a bad length or while a packet was being
// handled; the caller must not close it again or expect more input.
bool FakePushCoreServer::handleWholePackets(const std::shared_ptr<Connection>& connection) {
  // The whole packets are cut off in one erase: a burst of small packets
  // would otherwise move the rest of the buffer once per packet.
  size_t used = 0;
  while (connection->fd >= 0 && connection->pending.size() - used >= 2) {
    const uint8_t* bytes = connection->pending.data() + used;
    // The length covers the head: 00 0C means 12 bytes, a 10-byte head and a 2-byte body. Anything
    // under 10 cannot be a packet, and a packet not yet complete waits in `pending`.
    const size_t length = (size_t(bytes[0]) << 8) | bytes[1];
    if (length < kRequestHeadSize) {
      closeConnection(connection);  // out of step: nothing more can be read
      return false;
    }
    if (connection->pending.size() - used < length) break;
    FakePushPacket packet;
    packet.version = bytes[2];
    packet.command = bytes[3];
    packet.rid = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    packet.sessionID = (uint32_t(bytes[6]) << 24) | (uint32_t(bytes[7]) << 16) | (uint32_t(bytes[8]) << 8) | bytes[9];
    packet.body.assign(bytes + kRequestHeadSize, bytes + length);
    packet.connection = connection->number;
    used += length;
    handlePacket(connection, std::move(packet));
  }
  if (connection->fd < 0) return false;
  connection->pending.erase(connection->pending.begin(), connection->pending.begin() + static_cast<std::ptrdiff_t>(used));
  return true;
}

void FakePushCoreServer::handlePacket(const std::shared_ptr<Connection>& connection, FakePushPacket packet) {
  Registration registration;
  Login login;
  uint16_t deviceTokenStatus = 0;
  int32_t tagAliasCode = 0;
  bool silent = false;
  bool disconnect = false;
  {
    std::lock_guard lock(mutex_);
    // Recording comes before answering, so a client that has its answer can count on the packet
    // being in the record. The settings are copied under the same lock, so one answer never mixes
    // old and new values.
    if (keepsPackets_) packets_.push_back(packet);
    ++counts_[packet.command];
    registration = registration_;
    login = login_;
    deviceTokenStatus = deviceTokenStatus_;
    tagAliasCode = tagAliasCode_;
    silent = silent_.count(packet.command) > 0;
    if (disconnectOn_ == packet.command) {
      disconnectOn_.reset();
      disconnect = true;
    }
  }
  wake();
  // No Packet activity is reported in this case, only the Closed one from closeConnection.
  if (disconnect) return closeConnection(connection);
  if (!silent) answer(connection, packet, registration, login, deviceTokenStatus, tagAliasCode);
  // Comes after the answer has been written. If that write failed, the observer has already been
  // told Closed for this connection.
  notifyObserver(FakePushActivity::Kind::Packet, packet.connection, &packet);
}

// Replies repeat the request's version and rid, so that the client can match them. A status other
// than 0 is followed by a reason text in place of the usual fields.
void FakePushCoreServer::answer(const std::shared_ptr<Connection>& connection, const FakePushPacket& packet,
                                const Registration& registration, const Login& login, uint16_t deviceTokenStatus,
                                int32_t tagAliasCode) {
  const uint8_t version = packet.version;
  const uint16_t rid = packet.rid;
  switch (packet.command) {
    case kFakePushRegistration: {
      FakePushPacketWriter answer(version, kFakePushRegistration, rid);
      answer.u16(registration.status);
      if (registration.status != 0) {
        answer.str("registration refused");
      } else {
        answer.u32(registration.uid).str(registration.password).str(registration.registrationID);
      }
      return write(connection, answer.data());
    }
    case kFakePushLogin: {
      FakePushPacketWriter answer(version, kFakePushLogin, rid);
      answer.u16(login.status);
      if (login.status != 0) {
        answer.str("login refused");
      } else {
        answer.u32(login.sessionID).u16(login.serverVersion);
      }
      return write(connection, answer.data());
    }
    case kFakePushDeviceToken: {
      FakePushPacketWriter answer(version, kFakePushDeviceToken, rid);
      answer.u16(deviceTokenStatus);
      if (deviceTokenStatus != 0) answer.str("token refused");
      return write(connection, answer.data());
    }
    case kFakePushHeartbeat:
      return write(connection, FakePushPacketWriter(version, kFakePushAck, rid).u8(packet.command).u8(0).u8(0).u64(0).data());
    case kFakePushSetTagAlias: {
      // The ack and the answer in one write, as one burst.
      plat::Data answer =
          FakePushPacketWriter(version, kFakePushAck, rid).u8(packet.command).u8(0).u8(0).u64(0).data();
      const std::string result =
          "{\"sequence\":" + std::to_string(rid) + ",\"code\":" + std::to_string(tagAliasCode) + "}";
      // Sent as a message of its own, with version 1 rather than the client's. For rid 5 the
      // message ID is 0x7A000005 and the JSON has "sequence":5, which ties the result to the
      // request.
      const plat::Data message = FakePushPacketWriter(1, kFakePushMessage, rid)
                                     .u32(1)
                                     .u8(kTagAliasResultType)
                                     .u32(kTagAliasAnswerIdBase + rid)
                                     .str(result)
                                     .data();
      answer.insert(answer.end(), message.begin(), message.end());
      return write(connection, answer);
    }
    default:
      return;  // receipts and anything else are only recorded
  }
}

// A partial send goes on from `sent`. A failure closes the connection, so callers must look at fd
// before using it further, as handleWholePackets does.
void FakePushCoreServer::write(const std::shared_ptr<Connection>& connection, const plat::Data& bytes) {
  size_t sent = 0;
  while (connection->fd >= 0 && sent < bytes.size()) {
    const ssize_t got = ::send(connection->fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) continue;  // loopback drains at once
    if (got <= 0) return closeConnection(connection);
    sent += static_cast<size_t>(got);
  }
}

// Safe to repeat: a second call stops at the fd check. The source is removed before ::close, so
// that a reused descriptor number is not watched on behalf of the old connection.
void FakePushCoreServer::closeConnection(const std::shared_ptr<Connection>& connection) {
  if (connection->fd < 0) return;
  // `connection` may be current_ itself, which the reset below empties.
  const size_t number = connection->number;
  connection->source.remove();
  ::close(connection->fd);
  connection->fd = -1;
  if (current_ == connection) {
    current_.reset();
    // The lock must end with this block, because wake and notifyObserver take mutex_ again and it
    // is not recursive.
    std::lock_guard lock(mutex_);
    connected_ = false;
  }
  wake();
  notifyObserver(FakePushActivity::Kind::Closed, number);
}

}  // namespace fakeservices
