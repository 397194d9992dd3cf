/*
 * Accepts loopback clients, opens a matching socket to the target port for each, and passes the
 * bytes between them after a delay. One worker thread in run() owns every connection and does all
 * the socket traffic: it reads a run of bytes, stamps it with a due time, queues it for its
 * direction and sends it on a later pass. The public methods only set atomic flags and wake that
 * thread, or touch the counts and turns under the mutex both sides share. wireOperations() stands
 * apart as a pure parser, which the worker calls on the first bytes of a traced turn and of its
 * answer.
 */
#include "Relay.h"

#include <QtGlobal>

#include <algorithm>
#include <chrono>
#include <deque>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "LinkSocket.h"

namespace bench {

namespace {

std::int64_t nowNs()
{
    // The steady clock never steps back, so due times stay comparable when the wall clock is
    // changed.
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes on their way in one direction, each run with the moment it may be
// passed on. An empty run marks the end of the sender's stream.
struct Chunk
{
    std::int64_t due;
    std::string bytes;
    bool end = false;
};

struct Pipe
{
    // A copy of the handle only: the connection's two sockets are closed together by closeConn in
    // run().
    link::Socket to = link::noSocket;
    std::deque<Chunk> queue;
    size_t written = 0; // of the front chunk
    bool blocked = false; // the receiver's buffer is full
    bool ended = false;   // the sender's stream ended
};

struct Conn
{
    link::Socket client = link::noSocket, server = link::noSocket;
    Pipe up, down; // client -> server, server -> client
    // Starts true so that the first client bytes of a connection open a turn.
    bool answered = true; // the last bytes moved were the server's (a new send is a turn)
    bool answerStarted = false; // the server's answer to the current turn has begun
    // Stays -1 for a turn that began with tracing off; such a turn is counted but never recorded.
    long turnIndex = -1; // of the current turn in the trace
    bool closed = false;
};

const char *opName(std::uint32_t op)
{
    static const char *const names[] = {
        "void", "connect", "exit", "accept", "reject", "protocol", "disconnect", "credit", "continuation",
        "response", "open_file", "create_file", "close_file", "read_page", "write_page", "lock", "convert_lock",
        "release_lock", "blocking", "attach", "create", "detach", "compile", "start", "start_and_send", "send",
        "receive", "unwind", "release", "transaction", "commit", "rollback", "prepare", "reconnect", "create_blob",
        "open_blob", "get_segment", "put_segment", "cancel_blob", "close_blob", "info_database", "info_request",
        "info_transaction", "info_blob", "batch_segments", "mgr_set_affinity", "mgr_clear_affinity", "mgr_report",
        "que_events", "cancel_events", "commit_retaining", "prepare2", "event", "connect_request", "aux_connect",
        "ddl", "open_blob2", "create_blob2", "get_slice", "put_slice", "slice", "seek_blob", "allocate_statement",
        "execute", "exec_immediate", "fetch", "fetch_response", "free_statement", "prepare_statement", "set_cursor",
        "info_sql", "dummy", "response_piggyback", "start_and_receive", "start_send_and_receive", "exec_immediate2",
        "execute2", "insert", "sql_response", "transact", "transact_response", "drop_database", "service_attach",
        "service_detach", "service_info", "service_start", "rollback_retaining", "update_account_info",
        "authenticate_user", "partial", "trusted_auth", "cancel", "cont_auth", "ping", "accept_data",
        "abort_aux_connection", "crypt", "crypt_key_callback", "cond_accept"};
    // The operation code is the index into the table, so the order of the names must not change. A
    // code past the end gives null, which ends the parse.
    return op < sizeof names / sizeof *names ? names[op] : nullptr;
}

} // namespace

std::string Relay::wireOperations(const char *data, size_t size)
{
    // XDR: big-endian 4-byte words; a counted string is its length and its
    // bytes padded to a multiple of four.
    size_t pos = 0;
    // Once a read runs past the data this turns false and the outer loop ends. Names already
    // written stay in the result, so a send cut short still yields its leading operations.
    bool ok = true;
    auto word = [&]() -> std::uint32_t {
        if (pos + 4 > size) {
            ok = false;
            return 0;
        }
        const auto *b = reinterpret_cast<const unsigned char *>(data + pos);
        pos += 4;
        return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
    };
    auto words = [&](int n) {
        for (int i = 0; i < n; ++i)
            word();
    };
    auto counted = [&] {
        const std::uint32_t n = word();
        // Skips the padding too: a length of 5 advances 8 bytes. Widening to size_t before adding
        // 3 keeps a length near the 32-bit limit from wrapping to a small one where size_t is 64
        // bits.
        pos += (size_t(n) + 3) & ~size_t(3);
        if (pos > size)
            ok = false;
    };
    std::string out;
    while (ok && pos + 4 <= size) {
        const std::uint32_t op = word();
        const char *name = opName(op);
        if (!name) {
            out += " ?";
            break;
        }
        if (!out.empty())
            out += ' ';
        out += name;
        // Each case must consume exactly the fields of its packet, since the next operation code
        // is read right where it stops. A free_statement, for example, takes 4 bytes of code and 8
        // of fields, so the next code is at offset 12.
        switch (op) {
        case 67: // free_statement: statement, option
            words(2);
            break;
        case 28: case 30: case 31: case 39: case 50: case 86: case 62: case 38: // one object
            words(1);
            break;
        case 65: // fetch: statement, blr, message number, count
            words(1);
            counted();
            words(2);
            break;
        case 36: // get_segment: blob, length, segment
            words(2);
            counted();
            break;
        case 56: case 57: // open_blob2, create_blob2: transaction, blob id, parameters
            words(3);
            counted();
            break;
        case 40: case 41: case 42: case 43: case 70: // info: object, incarnation, items, buffer length
            words(2);
            counted();
            words(1);
            break;
        case 68: // prepare_statement: transaction, statement, dialect, text, items, buffer length
            words(3);
            counted();
            counted();
            words(1);
            break;
        case 29: // transaction: database, parameters
            words(1);
            counted();
            break;
        case 63: case 76: { // execute, execute2: statement, transaction, blr, message number, messages
            words(2);
            counted();
            words(1);
            if (word() != 0) {
                out += "(message)";
                return out; // the message's layout is the statement's
            }
            // execute2 carries two more fields than execute: the output blr and its message
            // number.
            if (op == 76) {
                counted();
                words(1);
            }
            break;
        }
        case 75: // exec_immediate2: blr, message number, messages, out blr, its number, then as a prepare
            counted();
            words(1);
            if (word() != 0) {
                out += "(message)";
                return out;
            }
            counted();
            words(4);
            counted();
            counted();
            words(1);
            break;
        case 37: case 44: // put_segment, batch_segments: blob, length, segment
            words(2);
            counted();
            break;
        default:
            return out; // layout not read: what follows is not named
        }
    }
    return out;
}

void Relay::setTracing(bool on)
{
    std::lock_guard<std::mutex> lock(m_countsMutex);
    // Decides only about turns that begin later. One already being recorded goes on collecting its
    // bytes after tracing is switched off.
    m_tracing = on;
}

std::vector<Relay::Turn> Relay::takeTurns()
{
    std::lock_guard<std::mutex> lock(m_countsMutex);
    return std::exchange(m_turns, {});
}

struct Relay::State
{
    // Held by pointer so that a Conn keeps its address when the vector grows: run() accepts new
    // connections while its owners list still points at the old ones.
    std::vector<std::unique_ptr<Conn>> conns;
};

Relay::Relay(quint16 targetPort, int delayEachWayMs) : m_target(targetPort), m_wake(std::make_unique<link::Waker>())
{
    m_delayMs.store(delayEachWayMs);
    std::uint16_t port = 0;
    m_listen = link::listenLoopback(port);
    if (m_listen == link::noSocket)
        throw std::runtime_error("relay: cannot listen on the loopback interface");
    m_port = port;
    // Started last, because run() uses the listening socket and the delay at once. A throw above
    // therefore leaves no thread to join.
    m_thread = std::thread([this] { run(); });
}

Relay::~Relay()
{
    // The flag goes up before the wake, so the woken thread sees it. The listening socket is
    // closed only after the join, as run() waits on it until then.
    m_stop.store(true);
    m_wake->wake();
    m_thread.join();
    link::closeSocket(m_listen);
}

QString Relay::name(const QString &file) const
{
    return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(file);
}

void Relay::setStalled(bool stalled)
{
    m_stalled.store(stalled);
    // Without the wake, bytes held during a stall could wait for the loop's timeout, up to 100 ms,
    // after it ends.
    m_wake->wake();
}

void Relay::dropConnections()
{
    // Only a request: the worker closes the sockets on its next pass, so they may still be open
    // when this returns.
    m_drop.store(true);
    m_wake->wake();
}

Relay::Counts Relay::counts() const
{
    std::lock_guard<std::mutex> lock(m_countsMutex);
    return m_counts;
}

void Relay::resetCounts()
{
    std::lock_guard<std::mutex> lock(m_countsMutex);
    // Connections keep their own turn state, so a turn under way is not counted again after the
    // reset.
    m_counts = Counts{};
    m_turns.clear();
}

void Relay::run()
{
    State state;
    auto closeConn = [](Conn &c) {
        // The flag keeps a handle from being closed twice, when the system may already have given
        // its number to another socket.
        if (c.closed)
            return;
        c.closed = true;
        link::closeSocket(c.client);
        link::closeSocket(c.server);
    };
    // Passes on what is due; false when the receiver is gone.
    auto flush = [](Pipe &p, std::int64_t now) {
        p.blocked = false;
        // Only the front is looked at, so bytes never overtake each other, even when a lowered
        // delay makes a later chunk due first.
        while (!p.queue.empty() && p.queue.front().due <= now) {
            Chunk &c = p.queue.front();
            // The end mark waits in line behind the data, so the sender's last bytes go out before
            // the connection is closed.
            if (c.end)
                return false;
            std::size_t n = 0;
            const link::Io io = link::sendSome(p.to, c.bytes.data() + p.written, c.bytes.size() - p.written, n);
            if (io == link::Io::WouldBlock) {
                p.blocked = true;
                return true;
            }
            if (io == link::Io::Failed)
                return false;
            // A send may take part of a chunk: of 1000 bytes with 600 taken, the next try starts
            // at 600 with 400 left.
            p.written += n;
            if (p.written == c.bytes.size()) {
                p.queue.pop_front();
                p.written = 0;
            }
        }
        return true;
    };
    std::vector<link::Wanted> fds;
    std::vector<std::pair<Conn *, bool>> owners; // per fd: its connection, whether it is the client side
    char buf[65536];
    while (!m_stop.load()) {
        const std::int64_t now = nowNs();
        const bool stalled = m_stalled.load();
        // The exchange clears the request, so one call drops the connections of one pass and later
        // ones live on.
        if (m_drop.exchange(false))
            for (auto &c : state.conns)
                closeConn(*c);
        std::int64_t nextDue = -1;
        for (auto &c : state.conns) {
            if (c->closed)
                continue;
            if (!stalled && (!flush(c->up, now) || !flush(c->down, now))) {
                closeConn(*c);
                continue;
            }
            // Blocked pipes are left out: their front is already overdue and would make the
            // timeout zero, spinning the loop. The receiver becoming writable wakes it instead.
            for (Pipe *p : {&c->up, &c->down})
                if (!p->queue.empty() && !p->blocked && (nextDue < 0 || p->queue.front().due < nextDue))
                    nextDue = p->queue.front().due;
        }
        // Done before the wait list is built, so neither a closed socket nor a pointer to an
        // erased connection gets into it.
        std::erase_if(state.conns, [](const std::unique_ptr<Conn> &c) { return c->closed; });

        fds.clear();
        owners.clear();
        // Slots 0 and 1 are fixed, the listener and the waker. Their empty owners keep both lists
        // at the same index.
        fds.push_back({m_listen, true});
        owners.emplace_back(nullptr, false);
        fds.push_back({m_wake->socket(), true});
        owners.emplace_back(nullptr, false);
        for (auto &c : state.conns) {
            // An ended stream stays readable, so it is no longer asked about. Writability is
            // wanted only for a blocked pipe and not during a stall, since an idle socket is
            // nearly always writable and would wake the loop for nothing.
            fds.push_back({c->client, !c->up.ended, c->down.blocked && !stalled});
            owners.emplace_back(c.get(), true);
            fds.push_back({c->server, !c->down.ended, c->up.blocked && !stalled});
            owners.emplace_back(c.get(), false);
        }
        int timeout = 100;
        if (!stalled && nextDue >= 0)
            timeout = int(std::clamp<std::int64_t>((nextDue - now + 999999) / 1000000, 0, 100));
        if (link::waitFor(fds, timeout) <= 0)
            continue;
        if (fds[1].readable)
            m_wake->drain();
        if (fds[0].readable) {
            for (;;) {
                const link::Socket client = link::acceptNext(m_listen);
                if (client == link::noSocket)
                    break;
                const link::Socket server = link::connectLoopback(m_target);
                if (server == link::noSocket) {
                    link::closeSocket(client);
                    continue;
                }
                auto c = std::make_unique<Conn>();
                c->client = client;
                c->server = server;
                c->up.to = server;
                c->down.to = client;
                state.conns.push_back(std::move(c));
                std::lock_guard<std::mutex> lock(m_countsMutex);
                ++m_counts.connections;
            }
        }
        // Taken anew because the wait may have lasted up to 100 ms; stamping with the older time
        // would shorten the delay.
        const std::int64_t arrived = nowNs();
        // Read once a pass and fixed into each chunk, so a changed delay leaves queued bytes as
        // they are.
        const std::int64_t delayNs = std::int64_t(m_delayMs.load()) * 1000000;
        for (size_t i = 2; i < fds.size(); ++i) {
            Conn *c = owners[i].first;
            if (c->closed || (owners[i].second ? c->up.ended : c->down.ended) || !fds[i].readable)
                continue;
            const bool fromClient = owners[i].second;
            Pipe &p = fromClient ? c->up : c->down;
            std::size_t n = 0;
            const link::Io io = link::receiveSome(fds[i].socket, buf, sizeof buf, n);
            if (io == link::Io::WouldBlock)
                continue;
            if (io == link::Io::Failed || n == 0) {
                p.ended = true;
                p.queue.push_back({arrived + delayNs, std::string(), true});
                continue;
            }
            p.queue.push_back({arrived + delayNs, std::string(buf, n)});
            std::lock_guard<std::mutex> lock(m_countsMutex);
            if (fromClient) {
                m_counts.toServer += std::uint64_t(n);
                // Two client reads of 100 and 50 bytes with no answer between them make one turn
                // of 150: the first read opens it and clears answered, the second only adds its
                // bytes.
                if (c->answered) {
                    ++m_counts.turns;
                    c->answerStarted = false;
                    c->turnIndex = -1;
                    if (m_tracing) {
                        c->turnIndex = long(m_turns.size());
                        // The operations come from the turn's first read alone; later reads may
                        // begin in the middle of a packet.
                        m_turns.push_back({m_counts.turns, 0, 0, wireOperations(buf, size_t(n)), {}});
                    }
                }
                if (c->turnIndex >= 0 && size_t(c->turnIndex) < m_turns.size())
                    m_turns[size_t(c->turnIndex)].toServer += std::uint64_t(n);
                c->answered = false;
            } else {
                m_counts.fromServer += std::uint64_t(n);
                c->answered = true;
                if (c->turnIndex >= 0 && size_t(c->turnIndex) < m_turns.size()) {
                    Turn &t = m_turns[size_t(c->turnIndex)];
                    t.fromServer += std::uint64_t(n);
                    if (!c->answerStarted)
                        t.serverOps = wireOperations(buf, size_t(n));
                }
                c->answerStarted = true;
            }
        }
    }
    // Bytes still queued at the stop are discarded, not flushed.
    for (auto &c : state.conns)
        closeConn(*c);
}

} // namespace bench
