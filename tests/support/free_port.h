#pragma once

namespace prelume::test {

// A loopback port that nothing listens on now (for a server a test starts a
// moment later).
int FreeLoopbackPort();

}  // namespace prelume::test
