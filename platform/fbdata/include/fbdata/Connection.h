#pragma once
// A database attachment. A plain path opens the file in-process with the
// embedded engine; `host[/port]:path` reaches a server. The connection
// character set is GBK and the dialect 3.
#include "fbdata/Export.h"

#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace Firebird { class IAttachment; class IMaster; class IStatement; class IUtil; }

namespace fbd {

class Transaction;
class PendingCall;
namespace detail { class CallWorker; }

class FBDATA_EXPORT Connection : public QObject
{
    Q_OBJECT
public:
    explicit Connection(QObject *parent = nullptr);
    ~Connection() override;

    void setDatabaseName(const QString &name);
    QString databaseName() const { return m_databaseName; }
    // "user_name=...", "password=...", optionally "lc_ctype=..." and
    // "role=...". Missing credentials come from ISC_USER / ISC_PASSWORD.
    void setParams(const QStringList &params) { m_params = params; }
    QStringList params() const { return m_params; }
    void setSqlDialect(int dialect) { m_dialect = dialect; }
    int sqlDialect() const { return m_dialect; }

    void open();
    void close();
    bool connected() const { return m_attachment != nullptr; }

    // Why the connection is not open, for the error that a use of it raises
    // while it is closed (set by whoever tried to open it and told nobody);
    // cleared by a successful open and by a new database name.
    void setUnavailableReason(const QString &reason) { m_unavailableReason = reason; }
    QString unavailableReason() const { return m_unavailableReason; }

    // The transaction used by code that brings none of its own.
    Transaction *defaultTransaction() const { return m_defaultTransaction; }
    void setDefaultTransaction(Transaction *t) { m_defaultTransaction = t; }

    // Creates an empty dialect-3 database with default character set GBK and
    // leaves it detached. Same name forms and params as open().
    static void createDatabase(const QString &name, const QStringList &params = {},
                               int pageSize = 8192);

    // Pages of the in-process engine's cache for a file this process opens
    // (256 pages: 2 MB at the 8 KB pages of the host's databases).
    static constexpr int kEmbeddedPageBuffers = 256;

    // True when `name` is the server form host[/port]:path.
    static bool isServerName(const QString &name);

    // Engine access for the layer itself.
    Firebird::IAttachment *attachment() const; // throws Error when not connected
    static Firebird::IMaster *master();

    // Called by the layer when an engine call failed because the attachment
    // is gone: dependents drop their engine handles (transactions, prepared
    // statements, cursors) but keep their data, and the next use of the
    // connection attaches again with the same name and parameters.
    void handleError(const class Error &e);
    bool isLost() const { return m_lost; }

    // Prepared statements the layer's statements leave behind, kept by
    // their text for the next statement of the same text (a window opened
    // again runs the same ones): over a network each prepare is a request
    // and answer. At most kKeptStatements, the one used longest ago goes
    // first; all go when the attachment does.
    static constexpr int kKeptStatements = 64;
    Firebird::IStatement *takePrepared(const QByteArray &engineText);
    bool keepPrepared(const QByteArray &engineText, Firebird::IStatement *statement); // false: not kept
    bool keepsPrepared(const QByteArray &engineText) const;
    void dropKeptStatements() { freeKept(true); }

    // Declared precision of a NUMERIC/DECIMAL column, read once from the
    // system tables on transaction t and kept for the connection's life;
    // 0 when the column is not found.
    int declaredPrecision(const QString &relation, const QString &column, Transaction *t);

signals:
    void aboutToDisconnect();
    // The attachment was lost; engine handles of it are invalid now.
    void connectionLost();

private:
    friend class PendingCall;
    friend void runWaited(Connection *, const std::function<void()> &);
    // The thread this connection's calls run on while they are waited for
    // (fbdata/Waiting.h); made at the first such call.
    detail::CallWorker &callWorker();

    QString m_databaseName;
    QString m_unavailableReason;
    QStringList m_params;
    int m_dialect = 3;
    Firebird::IAttachment *m_attachment = nullptr;
    Transaction *m_defaultTransaction = nullptr;
    bool m_lost = false;
    QHash<QString, int> m_precisions;
    std::unique_ptr<detail::CallWorker> m_worker;
    std::vector<std::pair<QByteArray, Firebird::IStatement *>> m_kept; // used last at the end
    void freeKept(bool callEngine);
};

// Shuts the client library down (all attachments of the process); the host
// calls it once at exit.
FBDATA_EXPORT void shutdownClient();

// Lets the embedded engine of this process share database files with the
// embedded engines of other processes that do the same (two hosts on one
// file), instead of holding each file it opens for itself (the engine's
// default server mode). The engine keeps the system's configuration: it
// reads it through a private root folder `privateRoot` whose firebird.conf
// sets the shared mode and includes the system's firebird.conf; the other
// entries of the system's root are linked, the character-set module copied
// (the engine does not take it through a link). Call before anything opens
// a database. Does nothing when FIREBIRD names a root already or the
// system's root is not found. Returns the private root in use, or "" with
// `why` set.
FBDATA_EXPORT QString shareEmbeddedDatabases(const QString &privateRoot, QString *why = nullptr);

} // namespace fbd
