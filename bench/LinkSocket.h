#pragma once
// The few socket calls the relay makes, over BSD sockets on Linux and
// Winsock on Windows: non-blocking TCP sockets on the loopback interface, a
// wake-up the relay's own thread can wait on beside them, and one wait for
// any of them.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace bench::link {

// A socket (an int on Linux, a SOCKET on Windows); noSocket is none.
using Socket = std::intptr_t;
inline constexpr Socket noSocket = -1;

// Listens on 127.0.0.1 at a free port, non-blocking; noSocket on failure.
Socket listenLoopback(std::uint16_t &port);
// The next waiting connection (non-blocking), or noSocket when none waits.
Socket acceptNext(Socket listener);
// A connection to 127.0.0.1:port (the connect waits), then non-blocking with
// no send delay; noSocket on failure.
Socket connectLoopback(std::uint16_t port);
void closeSocket(Socket s);

// What one send or receive did.
enum class Io { Moved, WouldBlock, Failed };
// Sends what it can of the bytes; moved is how many went.
Io sendSome(Socket s, const char *data, std::size_t size, std::size_t &moved);
// Receives what has come; moved 0 with Io::Moved is the end of the stream.
Io receiveSome(Socket s, char *buffer, std::size_t size, std::size_t &moved);

// Wakes a wait from another thread.
class Waker
{
public:
    Waker(); // throws std::runtime_error when it cannot
    ~Waker();
    Waker(const Waker &) = delete;
    Waker &operator=(const Waker &) = delete;
    void wake();
    // Takes back every wake-up so far.
    void drain();
    Socket socket() const { return m_read; }

private:
    Socket m_read = noSocket, m_write = noSocket;
};

struct Wanted
{
    Socket socket;
    bool read = false, write = false;
    // Set by waitFor: readable (also on the peer's end or an error), writable.
    bool readable = false, writable = false;
};
// Waits up to timeoutMs for any of them; the number ready (0 on time-out).
int waitFor(std::vector<Wanted> &sockets, int timeoutMs);

} // namespace bench::link
