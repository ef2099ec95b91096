#include "driver_base/transports/ip/ip_socket.h"

#include <cerrno>

namespace velmora::korrin::ip {

void raise_socket_error(const velmora::ip::SocketError& e) {
    if (e.err == EBADF)
        tk::raise_aborted();  // closed behind the socket's back, as the one wait says
    tk::raise_errno(e.err);
}

velmora::ip::Drained drain(const SocketView& s) {
    return velmora::ip::drain(s.fd);  // never waits: the GIL stays
}

bool set_nonblocking(int fd, bool on) {
    try {
        return velmora::ip::set_nonblocking(fd, on);
    } catch (const velmora::ip::SocketError& e) {
        raise_socket_error(e);
    }
}

}  // namespace velmora::korrin::ip
