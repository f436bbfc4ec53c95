#pragma once

// Listening sockets on 127.0.0.1 for the peers that tests start themselves.

#include <cerrno>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Nivara::Test {

// A listening socket on 127.0.0.1 with a port of the system's choosing, written to porta; -1 when it cannot
// be made (errno says why).
inline int AscoltaLoopback(int coda, int& porta)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    const int si = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &si, sizeof si);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t l = sizeof a;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, coda) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &l) != 0) {
        const int errore = errno;
        ::close(fd);
        errno = errore;
        return -1;
    }
    porta = ntohs(a.sin_port);
    return fd;
}

// A port of 127.0.0.1 where nobody listens: one the system chose, then let go.
inline int PortaChiusa()
{
    int porta = 0;
    const int fd = AscoltaLoopback(1, porta);
    if (fd >= 0)
        ::close(fd);
    return porta;
}

} // namespace Nivara::Test
