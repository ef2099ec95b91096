#include "driver_base/transports/ip/codec/tcp_io.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/socket.h>

namespace velmora::ip {
namespace {

bool would_block(int err) { return err == EAGAIN || err == EWOULDBLOCK; }

[[noreturn]] void fail(int err) { throw SocketError{err}; }

constexpr std::size_t kDrainChunk = 16384;
constexpr int kDrainReads = 4096;  // a peer that never pauses cannot hold the caller

}  // namespace

bool set_nonblocking(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0)
        fail(errno);
    bool was_blocking = !(flags & O_NONBLOCK);
    int wanted = on ? flags | O_NONBLOCK : flags & ~O_NONBLOCK;
    if (wanted != flags && ::fcntl(fd, F_SETFL, wanted) < 0)
        fail(errno);
    return was_blocking;
}

Drained drain(int fd) {
    Drained result;
    char chunk[kDrainChunk];
    for (int i = 0; i < kDrainReads; ++i) {
        ssize_t n = ::recv(fd, chunk, sizeof chunk, MSG_DONTWAIT);
        if (n > 0) {
            result.bytes += static_cast<std::size_t>(n);
            continue;
        }
        if (n == 0) {
            result.closed = true;
            break;
        }
        int err = errno;
        if (err == EINTR)
            continue;
        if (!would_block(err))
            result.err = err;
        break;
    }
    return result;
}

}  // namespace velmora::ip
