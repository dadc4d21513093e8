#pragma once
// Where the fake servers open their sockets: in the installed in-memory
// network, or on the loopback interface (127.0.0.1, a port the system picks)
// when none is installed, as integration tests have it. A server given a port
// of its own (the demo's services) listens on loopback at that port.

#include <cstdint>

namespace fakeservices {

struct ServerSocket {
  int fd = -1;
  uint16_t port = 0;
};

// A listening stream socket (SOCK_STREAM) or a bound datagram socket
// (SOCK_DGRAM), close-on-exec; `flags` may add SOCK_NONBLOCK. `port` 0 lets
// the network pick one; any other is taken on 127.0.0.1 or refused (another
// socket holds it). The caller closes it. std::runtime_error naming `owner`
// (and the port) when the system refuses.
ServerSocket openServerSocket(int type, int flags, const char* owner, uint16_t port = 0);

}  // namespace fakeservices
