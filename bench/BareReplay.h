#pragma once
// The same statements on the bare Firebird API: what a hand-written program
// that knows them in advance would do, without the data layer. Used as the
// baseline of the benchmarks.
#include "fbdata/Trace.h"

#include <firebird/Interface.h>

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <map>
#include <set>
#include <memory>
#include <vector>

namespace bench {

class BareSession
{
public:
    // With pageBuffers > 0 the attachment asks for a page cache of that
    // many pages (the first attachment of a process sets it for the file).
    // user: the user to attach as (the embedded engine checks no password).
    explicit BareSession(const QString &databasePath, int pageBuffers = 0, const QString &user = QString());
    ~BareSession();
    BareSession(const BareSession &) = delete;
    BareSession &operator=(const BareSession &) = delete;

    // Runs what the trace recorded: every opened cursor fetched for as many
    // rows as the layer fetched (blobs read), every executed statement run.
    // Statements are prepared once per session, as a program would keep them.
    void replay(const std::vector<fbd::TraceEvent> &events);
    // The blobs the last replay read, in the order read.
    const std::vector<QByteArray> &blobsRead() const { return m_blobs; }
    // The bytes of the rows (each column's value as the engine hands it
    // over: a VARCHAR's length and characters, a null as nothing) and of the
    // blobs the last replay fetched, each blob once.
    std::uint64_t payloadBytes() const { return m_payload; }
    void commitRetaining();
    // Frees the prepared statements (the next replay prepares them again).
    void dropStatements();
    // Runs one select and fetches every row.
    void fetchAll(const QString &sql);

private:
    struct Prepared;
    Prepared &prepared(const QString &engineSql);
    void bindInputs(Prepared &p, const std::vector<QVariant> &values);
    void fetchRows(Firebird::IResultSet *rs, Prepared &p, int rows);

    Firebird::IMaster *m_master;
    Firebird::ThrowStatusWrapper m_status;
    Firebird::IAttachment *m_att = nullptr;
    Firebird::ITransaction *m_tra = nullptr;
    std::map<QString, std::unique_ptr<Prepared>> m_statements;
    std::vector<QByteArray> m_blobs;
    std::uint64_t m_payload = 0;
    std::set<std::pair<std::int64_t, std::uint64_t>> m_payloadBlobs;
};

} // namespace bench
