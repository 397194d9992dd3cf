#pragma once
// A TCP relay on the loopback interface that stands for a network link
// between a client and a server: every byte is held for a set delay in each
// direction before it is passed on, and the relay counts the bytes each way
// and the request-response turns (a run of client bytes that follows the
// server's answer, or opens the exchange). It can also stall: while
// stalled, nothing is passed on in either direction, as on a link that has
// stopped; what arrived meanwhile goes on once the stall ends.
//
// The relay runs on a thread of its own; all its members may be called from
// any thread.
#include "LinkSocket.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace bench {

class Relay
{
public:
    struct Counts
    {
        std::uint64_t turns = 0;          // client sends that follow an answer (or start a connection)
        std::uint64_t toServer = 0;       // bytes from the client to the server
        std::uint64_t fromServer = 0;     // bytes from the server to the client
        std::uint64_t connections = 0;    // client connections accepted
    };

    // Listens on 127.0.0.1 at a free port and relays each connection to
    // 127.0.0.1:targetPort. Throws std::runtime_error when it cannot listen.
    explicit Relay(quint16 targetPort, int delayEachWayMs = 0);
    ~Relay();
    Relay(const Relay &) = delete;
    Relay &operator=(const Relay &) = delete;

    quint16 port() const { return m_port; }
    // The connection name of a database file through the relay.
    QString name(const QString &file) const;

    void setDelay(int eachWayMs) { m_delayMs.store(eachWayMs); }
    int delay() const { return m_delayMs.load(); }
    void setStalled(bool stalled);
    bool stalled() const { return m_stalled.load(); }
    // Closes every relayed connection at once (both sockets), as a link
    // that went down; new connections are still accepted.
    void dropConnections();

    Counts counts() const;
    void resetCounts();

    // While tracing, every turn is recorded with the Firebird wire
    // operations at the start of the client's send (the packets a lazy
    // client library sends in one go, named as far as their layout can be
    // read without the statement's message format) and the operation of the
    // server's answer. Readable only when the link is not encrypted (the
    // server's WireCrypt = Disabled).
    struct Turn
    {
        std::uint64_t number = 0;
        std::uint64_t toServer = 0, fromServer = 0;
        std::string clientOps, serverOps;
    };
    void setTracing(bool on);
    std::vector<Turn> takeTurns();
    // The names of the operations at the start of one send.
    static std::string wireOperations(const char *data, size_t size);

private:
    struct State;
    void run();

    quint16 m_port = 0;
    quint16 m_target = 0;
    link::Socket m_listen = link::noSocket;
    std::unique_ptr<link::Waker> m_wake;
    std::atomic<int> m_delayMs{0};
    std::atomic<bool> m_stalled{false};
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_drop{false};
    mutable std::mutex m_countsMutex;
    Counts m_counts;
    bool m_tracing = false;
    std::vector<Turn> m_turns;
    std::thread m_thread;
};

} // namespace bench
