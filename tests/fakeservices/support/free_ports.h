#pragma once
// Ports on 127.0.0.1 that nothing holds at the moment of asking (the system
// picks them), for servers and programs that take a port of their own.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace fakeservices_test {

// `count` distinct ports free for both TCP and UDP when asked.
std::vector<uint16_t> freeLoopbackPorts(size_t count);

// Whether a socket of `type` (SOCK_STREAM or SOCK_DGRAM) can take the port
// now (a listener's connections still closing do not hold it).
bool loopbackPortIsFree(int type, uint16_t port);

}  // namespace fakeservices_test
