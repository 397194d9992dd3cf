/*
 * Runs one Firebird transaction at a time on a connection, with m_handle as the whole state: null
 * means none is active. Starting turns the parameter names into a parameter block and stores the
 * handle; commit and rollback emit ended() first, make the server call, then drop the handle,
 * while the retaining forms keep it. Server calls go through a local guard that reports errors to
 * the connection, whose own signals can in turn end the transaction or drop the handle.
 */
#include "fbdata/Transaction.h"

#include "CallWorker.h"
#include "Engine.h"
#include "fbdata/Connection.h"
#include "fbdata/Trace.h"

#include <QHash>

using namespace Firebird;

namespace fbd {

namespace {
template <typename F>
auto guard(Connection *c, F &&f)
{
    try {
        return detail::waited(c, [&] { return detail::guard(QString(), f); });
    } catch (const Error &e) {
        // The connection sees the error before the caller does, so its handlers may already have
        // changed this transaction when the exception arrives.
        if (c)
            c->handleError(e);
        throw;
    }
}
} // namespace

Transaction::Transaction(QObject *parent) : QObject(parent) {}

Transaction::~Transaction()
{
    try {
        setActive(false);
    } catch (...) {
    }
}

void Transaction::setDefaultDatabase(Connection *c)
{
    // Returning early for the same connection keeps its signals from being connected twice.
    if (m_database == c)
        return;
    if (m_database)
        disconnect(m_database, nullptr, this, nullptr);
    m_database = c;
    if (c) {
        connect(c, &Connection::aboutToDisconnect, this, &Transaction::onDisconnect);
        // A lost attachment takes the transaction with it: the handle is
        // dropped, the next start begins a new one on the new attachment.
        connect(c, &Connection::connectionLost, this, [this] {
            if (!m_handle)
                return;
            Firebird::ITransaction *h = m_handle;
            // Cleared before the release, so rollback(), comparing its saved pointer with
            // m_handle, can tell that the handle is already gone.
            m_handle = nullptr;
            try {
                h->release();
            } catch (...) {
            }
        });
    }
}

void Transaction::onDisconnect()
{
    try {
        setActive(false);
    } catch (...) {
        m_handle = nullptr;
        emit ended();
    }
}

std::vector<unsigned char> Transaction::buildTpb() const
{
    static const QHash<QString, unsigned char> names = {
        {QStringLiteral("consistency"), isc_tpb_consistency},
        {QStringLiteral("concurrency"), isc_tpb_concurrency},
        {QStringLiteral("read_committed"), isc_tpb_read_committed},
        {QStringLiteral("rec_version"), isc_tpb_rec_version},
        {QStringLiteral("no_rec_version"), isc_tpb_no_rec_version},
        {QStringLiteral("wait"), isc_tpb_wait},
        {QStringLiteral("nowait"), isc_tpb_nowait},
        {QStringLiteral("read"), isc_tpb_read},
        {QStringLiteral("write"), isc_tpb_write},
        {QStringLiteral("autocommit"), isc_tpb_autocommit},
        {QStringLiteral("no_auto_undo"), isc_tpb_no_auto_undo},
    };
    // The version byte comes first, then one byte per name in list order: " Read_Committed ", "",
    // "nowait" gives three bytes, as the blank entry is skipped.
    std::vector<unsigned char> tpb{isc_tpb_version3};
    for (const QString &p : m_params) {
        const QString key = p.trimmed().toLower();
        if (key.isEmpty())
            continue;
        auto it = names.find(key);
        if (it == names.end())
            throw Error(QStringLiteral("未知的事务参数 (unknown transaction parameter): %1").arg(p));
        tpb.push_back(it.value());
    }
    return tpb;
}

void Transaction::start()
{
    if (m_handle)
        throw Error(QStringLiteral("事务已经启动 (transaction already active)"));
    if (!m_database)
        throw Error(QStringLiteral("事务没有指定数据库 (no database for the transaction)"));
    IAttachment *att = m_database->attachment();
    // Built before the server call, so an unknown parameter name throws with m_handle still null.
    const std::vector<unsigned char> tpb = buildTpb();
    m_handle = guard(m_database.data(), [&](ThrowStatusWrapper *st) {
        return att->startTransaction(st, unsigned(tpb.size()), tpb.data());
    });
}

ITransaction *Transaction::handle() const
{
    if (!m_handle)
        throw Error(QStringLiteral("事务未启动 (transaction not active)"));
    return m_handle;
}

void Transaction::commit()
{
    ITransaction *t = handle();
    // Cursors must close before the transaction ends.
    emit ended();
    // Traced ahead of the call, so a commit that then fails has been reported too.
    if (detail::g_traceHandler)
        detail::g_traceHandler(TraceEvent{TraceEvent::Commit, QStringLiteral("commit"), QString(), {}, 0});
    guard(m_database.data(), [&](ThrowStatusWrapper *st) { t->commit(st); });
    // Reached only on success, when Firebird has itself released the interface; after a failed
    // commit the handle stays, and a rollback is still possible.
    m_handle = nullptr;
}

void Transaction::rollback()
{
    ITransaction *t = handle();
    emit ended();
    try {
        guard(m_database.data(), [&](ThrowStatusWrapper *st) { t->rollback(st); });
    } catch (...) {
        // The handle is unusable after a failed rollback (lost connection;
        // then it was already released with the attachment).
        if (m_handle == t) {
            m_handle = nullptr;
            try {
                t->release();
            } catch (...) {
            }
        }
        throw;
    }
    m_handle = nullptr;
}

void Transaction::commitRetaining()
{
    ITransaction *t = handle();
    if (detail::g_traceHandler)
        detail::g_traceHandler(TraceEvent{TraceEvent::Commit, QStringLiteral("commit retaining"), QString(), {}, 0});
    // The handle stays valid and ended() is not emitted, as the transaction goes on.
    guard(m_database.data(), [&](ThrowStatusWrapper *st) { t->commitRetaining(st); });
}

void Transaction::rollbackRetaining()
{
    ITransaction *t = handle();
    guard(m_database.data(), [&](ThrowStatusWrapper *st) { t->rollbackRetaining(st); });
}

// Asking for the state already in force does nothing; switching off rolls back, so uncommitted
// work is lost unless commit() ran first.
void Transaction::setActive(bool on)
{
    if (on) {
        if (!m_handle)
            start();
    } else if (m_handle) {
        rollback();
    }
}

} // namespace fbd
