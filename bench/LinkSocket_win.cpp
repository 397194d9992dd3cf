/*
 * Does over Winsock what the relay needs of loopback TCP: listen, accept, connect, move bytes and
 * wait. The calls that create a socket start Winsock first, and handles are converted at the edges
 * between SOCKET and the portable Socket. Connections are handed out non-blocking with no send
 * delay, so the waiting is left to waitFor. A datagram socket that is its own peer stands among
 * the waited sockets to let another thread end the wait.
 */
#include "LinkSocket.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>

#include <winsock2.h>
#include <ws2tcpip.h>

namespace bench::link {

namespace {

// Winsock is started once per process and left running to its end.
void startWinsock()
{
    // A start that throws leaves the flag unset, so the next caller tries again. Threads arriving
    // during a start wait for its result.
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data;
        if (::WSAStartup(MAKEWORD(2, 2), &data) != 0)
            throw std::runtime_error("relay: Winsock did not start");
    });
}

SOCKET sock(Socket s) { return SOCKET(s); }
Socket wrap(SOCKET s) { return s == INVALID_SOCKET ? noSocket : Socket(s); }

sockaddr_in loopback(std::uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

void setNonBlocking(SOCKET s)
{
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}

void setNoDelay(SOCKET s)
{
    const BOOL one = TRUE;
    ::setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
}

// Reads the thread's last Winsock error, so it must run before another socket call can replace it.
bool wouldBlock()
{
    const int e = ::WSAGetLastError();
    return e == WSAEWOULDBLOCK || e == WSAEINTR;
}

// The handle is not handed on to programs this process starts.
SOCKET newSocket(int type, int protocol)
{
    const SOCKET s = ::WSASocketW(AF_INET, type, protocol, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    return s;
}

} // namespace

Socket listenLoopback(std::uint16_t &port)
{
    // Has to come before the first socket call. acceptNext does without it, since a listener to
    // accept from means that Winsock is already running.
    startWinsock();
    const SOCKET s = newSocket(SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return noSocket;
    // No other socket may take the port while this one listens.
    const BOOL one = TRUE;
    ::setsockopt(s, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char *>(&one), sizeof one);
    sockaddr_in a = loopback(0);
    int len = sizeof a;
    if (::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 || ::listen(s, 16) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0) {
        ::closesocket(s);
        return noSocket;
    }
    port = ntohs(a.sin_port);
    setNonBlocking(s);
    return wrap(s);
}

Socket acceptNext(Socket listener)
{
    const SOCKET s = ::accept(sock(listener), nullptr, nullptr);
    if (s == INVALID_SOCKET)
        return noSocket;
    ::SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
    // An accepted socket takes over the listener's non-blocking mode.
    setNonBlocking(s);
    setNoDelay(s);
    return wrap(s);
}

Socket connectLoopback(std::uint16_t port)
{
    startWinsock();
    const SOCKET s = newSocket(SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET)
        return noSocket;
    sockaddr_in a = loopback(port);
    if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        ::closesocket(s);
        return noSocket;
    }
    // Switched after the connect: on a non-blocking socket the connect would return at once with
    // WSAEWOULDBLOCK and be taken for a failure.
    setNonBlocking(s);
    setNoDelay(s);
    return wrap(s);
}

void closeSocket(Socket s)
{
    if (s != noSocket)
        ::closesocket(sock(s));
}

Io sendSome(Socket s, const char *data, std::size_t size, std::size_t &moved)
{
    // Winsock takes the length as an int, so one call is limited to 1 GiB (1 << 30). Of a 3 GiB
    // buffer at most the first 1 GiB goes, and moved tells the caller where to go on.
    const int n = ::send(sock(s), data, int(std::min<std::size_t>(size, 1 << 30)), 0);
    if (n == SOCKET_ERROR)
        return wouldBlock() ? Io::WouldBlock : Io::Failed;
    moved = std::size_t(n);
    return Io::Moved;
}

Io receiveSome(Socket s, char *buffer, std::size_t size, std::size_t &moved)
{
    const int n = ::recv(sock(s), buffer, int(std::min<std::size_t>(size, 1 << 30)), 0);
    if (n == SOCKET_ERROR)
        return wouldBlock() ? Io::WouldBlock : Io::Failed;
    // Zero here means the peer has ended its stream; no data yet is an error from recv and has
    // returned above.
    moved = std::size_t(n);
    return Io::Moved;
}

// Windows has no pipe a socket wait can watch: the wake-up is a datagram
// socket on the loopback interface connected to itself.
Waker::Waker()
{
    startWinsock();
    const SOCKET s = newSocket(SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a = loopback(0);
    int len = sizeof a;
    // Binding to port 0 picks a free port and getsockname writes it into a, so the connect that
    // follows aims the socket at its own address. The order of the three calls matters.
    if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0 ||
        ::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) != 0 ||
        ::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
        if (s != INVALID_SOCKET)
            ::closesocket(s);
        throw std::runtime_error("relay: no wake-up socket");
    }
    setNonBlocking(s);
    // One handle serves as both ends, which is why the destructor closes only m_read.
    m_read = m_write = wrap(s);
}

Waker::~Waker() { ::closesocket(sock(m_read)); }

void Waker::wake()
{
    const char c = 'w';
    ::send(sock(m_write), &c, 1, 0);
}

void Waker::drain()
{
    char buf[256];
    // Each receive takes one wake-up datagram. The loop ends when none is left, because the
    // non-blocking socket then gives an error instead of waiting.
    while (::recv(sock(m_read), buf, sizeof buf, 0) > 0) {
    }
}

int waitFor(std::vector<Wanted> &sockets, int timeoutMs)
{
    // Only the sockets something is wanted of: Winsock's poll may refuse an
    // entry that asks for nothing.
    std::vector<WSAPOLLFD> fds;
    // For each poll entry, the index of its socket in the caller's list. With three sockets of
    // which the middle one wants nothing, it holds 0 and 2, and the second result goes to
    // sockets[2].
    std::vector<std::size_t> of;
    for (std::size_t i = 0; i < sockets.size(); ++i) {
        Wanted &w = sockets[i];
        // Cleared before anything is skipped, so that a skipped socket, a time-out or a failed
        // poll leaves no result of an earlier wait.
        w.readable = w.writable = false;
        if (!w.read && !w.write)
            continue;
        fds.push_back({sock(w.socket), short((w.read ? POLLRDNORM : 0) | (w.write ? POLLWRNORM : 0)), 0});
        of.push_back(i);
    }
    const int ready = ::WSAPoll(fds.data(), ULONG(fds.size()), timeoutMs);
    if (ready == SOCKET_ERROR || ready == 0)
        return 0;
    for (std::size_t k = 0; k < fds.size(); ++k) {
        sockets[of[k]].readable = fds[k].revents & (POLLRDNORM | POLLHUP | POLLERR);
        sockets[of[k]].writable = fds[k].revents & POLLWRNORM;
    }
    return ready;
}

} // namespace bench::link
