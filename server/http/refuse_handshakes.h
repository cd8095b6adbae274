// Stopping a listening socket without resetting anyone: once new handshakes
// are refused, the connections the kernel completed (or is completing) can be
// taken from its queue and answered, and the socket then closed; a client
// whose handshake was refused tries again and finds the port closed, which is
// a clean "connection refused", never a reset after it thought it connected.
#pragma once

namespace prelume::server {

// Drops every new handshake (a segment with SYN) that reaches the listening
// socket `fd`; the segments that complete handshakes under way still pass.
// False when the system refuses the filter.
bool RefuseNewHandshakes(int fd);

}  // namespace prelume::server
