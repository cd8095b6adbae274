#include "server/http/refuse_handshakes.h"

#include <linux/filter.h>
#include <sys/socket.h>

#include <iterator>

namespace prelume::server {

bool RefuseNewHandshakes(int fd) {
    // A socket filter sees a TCP segment from its TCP header on: byte 13
    // holds the flags, 0x02 is SYN. A listening socket receives SYNs (new
    // handshakes) and the ACKs that complete them; only the first are dropped.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 13), BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x02, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, 0),           // SYN: dropped
        BPF_STMT(BPF_RET | BPF_K, 0xFFFFFFFF),  // the rest: kept whole
    };
    const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    return ::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) == 0;
}

}  // namespace prelume::server
