/*
 * Opens loopback TCP sockets, moves bytes over them and waits on them with plain POSIX calls.
 * Sockets handed out here are non-blocking and closed on exec, so a caller does its waiting in
 * waitFor and then moves what it can. A pipe lets another thread end that wait: its read end is
 * waited on beside the sockets.
 */
#include "LinkSocket.h"

#include <cerrno>
#include <stdexcept>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace bench::link {

namespace {

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

// An interrupted call counts as would-block too: nothing has moved, and the caller can try again
// after its next wait. This reads errno, so it must run right after the failed call.
bool wouldBlock() { return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR; }

} // namespace

Socket listenLoopback(std::uint16_t &port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return noSocket;
    const int one = 1;
    ::setsockopt(s, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    // Port 0 lets the system choose a free one; getsockname then writes the choice back into the
    // same address.
    sockaddr_in a = loopback(0);
    socklen_t len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::close(s);
        return noSocket;
    }
    port = ntohs(a.sin_port);
    ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK);
    return s;
}

Socket acceptNext(Socket listener)
{
    const int s = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
    if (s < 0)
        return noSocket;
    setNonBlocking(s);
    return s;
}

Socket connectLoopback(std::uint16_t port)
{
    const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0)
        return noSocket;
    sockaddr_in a = loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::close(s);
        return noSocket;
    }
    // Made non-blocking only now, so that the connect above has finished or failed by the time it
    // returns.
    setNonBlocking(s);
    return s;
}

void closeSocket(Socket s)
{
    if (s != noSocket)
        ::close(int(s));
}

Io sendSome(Socket s, const char *data, std::size_t size, std::size_t &moved)
{
    // Without MSG_NOSIGNAL, sending to a peer that has closed would raise SIGPIPE, which by
    // default ends the process.
    const ssize_t n = ::send(int(s), data, size, MSG_NOSIGNAL);
    if (n < 0)
        return wouldBlock() ? Io::WouldBlock : Io::Failed;
    moved = std::size_t(n);
    return Io::Moved;
}

Io receiveSome(Socket s, char *buffer, std::size_t size, std::size_t &moved)
{
    const ssize_t n = ::recv(int(s), buffer, size, 0);
    if (n < 0)
        return wouldBlock() ? Io::WouldBlock : Io::Failed;
    moved = std::size_t(n);
    return Io::Moved;
}

Waker::Waker()
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("relay: no pipe");
    m_read = fds[0];
    m_write = fds[1];
}

Waker::~Waker()
{
    ::close(int(m_read));
    ::close(int(m_write));
}

void Waker::wake()
{
    const char c = 'w';
    // A full pipe refuses the byte and nothing is lost: the bytes already in it keep the read end
    // readable.
    [[maybe_unused]] auto n = ::write(int(m_write), &c, 1);
}

void Waker::drain()
{
    char buf[256];
    // Ends when the emptied pipe gives an error instead of waiting, which relies on O_NONBLOCK
    // from the constructor.
    while (::read(int(m_read), buf, sizeof buf) > 0) {
    }
}

int waitFor(std::vector<Wanted> &sockets, int timeoutMs)
{
    std::vector<pollfd> fds;
    fds.reserve(sockets.size());
    for (const Wanted &w : sockets)
        fds.push_back({int(w.socket), short((w.read ? POLLIN : 0) | (w.write ? POLLOUT : 0)), 0});
    const int ready = ::poll(fds.data(), nfds_t(fds.size()), timeoutMs);
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        // poll reports a hang-up or an error even for an entry that asked for nothing, so readable
        // can be set without read.
        sockets[i].readable = ready > 0 && (fds[i].revents & (POLLIN | POLLHUP | POLLERR));
        sockets[i].writable = ready > 0 && (fds[i].revents & POLLOUT);
    }
    return ready < 0 ? 0 : ready;
}

} // namespace bench::link
