/*
 * Wraps Firebird's object API in two owning classes: a session with one attachment and at most one
 * open transaction, and a prepared statement with its message buffers. Work that needs a
 * transaction opens one on demand, and it stays open until commit or rollback. Non-blob values
 * travel as text, so the engine does the conversions both ways. Engine calls share the session's
 * one throwing status, and rethrow() turns its exceptions into Error; clean-up code uses a
 * separate status that does not throw. A statement points to its session, so the session must
 * outlive it and not be moved meanwhile.
 */
#include "Session.h"

#include <algorithm>
#include <cstring>
#include <utility>

using namespace Firebird;

namespace demodb::detail {

namespace {

IMaster *master()
{
    static IMaster *m = fb_get_master_interface();
    return m;
}

// A status for clean-up paths that must not throw.
class QuietStatus {
public:
    // Errors stay in the wrapper instead of being thrown, and the caller asks failed() after the
    // call. The overloaded & lets "&st" go straight to an engine method.
    QuietStatus() : m_status(master()->getStatus()) {}
    ~QuietStatus() { m_status.dispose(); }
    CheckStatusWrapper *operator&() { return &m_status; }
    bool failed() const { return (m_status.getState() & IStatus::STATE_ERRORS) != 0; }

private:
    CheckStatusWrapper m_status;
};

std::string formatStatus(const IStatus *status)
{
    std::string text(4096, '\0');
    const unsigned n = master()->getUtilInterface()->formatStatus(text.data(), static_cast<unsigned>(text.size()),
                                                                 const_cast<IStatus *>(status));
    // The reported length is capped at the buffer size, so resize() can shorten the text but not
    // grow it.
    text.resize(std::min<std::size_t>(n, text.size()));
    while (!text.empty() && (text.back() == '\n' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::intptr_t firstCode(const IStatus *status)
{
    // An engine error begins with the tag isc_arg_gds followed by its code. A vector that begins
    // otherwise gives 0.
    const intptr_t *v = const_cast<IStatus *>(status)->getErrors();
    return (v && v[0] == isc_arg_gds) ? v[1] : 0;
}

// Builds the parameter block for both opening and creating. A non-null `create` adds the creation
// settings and overrides `forcedWrites`. If neither is given, no write-mode entry is made and the
// database keeps its own setting.
std::vector<unsigned char> makeDpb(ThrowStatusWrapper &st, const char *charset, const CreateParams *create,
                                   std::optional<bool> forcedWrites = std::nullopt)
{
    IXpbBuilder *dpb = master()->getUtilInterface()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0);
    try {
        // Plain paths go to the engine in this process, whatever the
        // client configuration says about providers.
        dpb->insertString(&st, isc_dpb_config, "Providers=Engine12");
        dpb->insertTag(&st, isc_dpb_utf8_filename);
        // No user name here: the client library supplies ISC_USER or the
        // operating-system user, so the database belongs to whoever made it
        // and that user's later connections have every right on it.
        dpb->insertString(&st, isc_dpb_lc_ctype, charset);
        if (create) {
            dpb->insertInt(&st, isc_dpb_page_size, create->pageSize);
            dpb->insertInt(&st, isc_dpb_sql_dialect, 3);
            dpb->insertString(&st, isc_dpb_set_db_charset, "GBK");
            forcedWrites = create->forcedWrites;
        }
        if (forcedWrites)
            dpb->insertInt(&st, isc_dpb_force_write, *forcedWrites ? 1 : 0);
        const unsigned char *buf = dpb->getBuffer(&st);
        // The buffer belongs to the builder, so its bytes are copied before dispose().
        std::vector<unsigned char> out(buf, buf + dpb->getBufferLength(&st));
        dpb->dispose();
        return out;
    } catch (...) {
        dpb->dispose();
        throw;
    }
}

bool isText(unsigned type)
{
    return type == SQL_TEXT || type == SQL_VARYING;
}

// Room in bytes for one number, date or similar value written as text. bind() refuses longer text
// for such a parameter.
constexpr unsigned kCoercedTextLength = 64;

// Metadata like `meta` with every non-text, non-blob column turned into a
// short VARYING, so values travel as text.
IMessageMetadata *textualMetadata(ThrowStatusWrapper &st, IMessageMetadata *meta)
{
    // The changes go into a builder, so `meta` stays as it was, and the caller has to release the
    // result. Text columns keep their declared length and character set; blobs stay blobs because
    // the message carries their id, not their content.
    IMetadataBuilder *b = meta->getBuilder(&st);
    try {
        const unsigned n = meta->getCount(&st);
        for (unsigned i = 0; i < n; ++i) {
            const unsigned type = meta->getType(&st, i);
            if (type == SQL_BLOB || isText(type))
                continue;
            b->setType(&st, i, SQL_VARYING);
            b->setSubType(&st, i, 0);
            b->setScale(&st, i, 0);
            b->setCharSet(&st, i, 0);
            b->setLength(&st, i, kCoercedTextLength);
        }
        IMessageMetadata *out = b->getMetadata(&st);
        b->release();
        return out;
    } catch (...) {
        b->release();
        throw;
    }
}

} // namespace

[[noreturn]] void rethrow(const FbException &e, const std::string &where, const std::string &statement)
{
    throw Error(formatStatus(e.getStatus()), where, statement, firstCode(e.getStatus()));
}

// ---------------------------------------------------------------- Session

Session Session::create(const std::string &path, const CreateParams &params, const char *connectionCharset)
{
    Session s;
    s.m_path = path;
    // The status has to exist first, as makeDpb() already reports through it. If a later step
    // throws, the destructor of `s` disposes of it.
    s.m_status = std::make_unique<ThrowStatusWrapper>(master()->getStatus());
    try {
        const auto dpb = makeDpb(*s.m_status, connectionCharset, &params);
        s.m_att = master()->getDispatcher()->createDatabase(s.m_status.get(), path.c_str(),
                                                           static_cast<unsigned>(dpb.size()), dpb.data());
    } catch (const FbException &e) {
        rethrow(e, "creating database " + path);
    }
    return s;
}

Session Session::attach(const std::string &path, const char *connectionCharset, std::optional<bool> forcedWrites)
{
    Session s;
    s.m_path = path;
    s.m_status = std::make_unique<ThrowStatusWrapper>(master()->getStatus());
    try {
        // Without creation settings, the page size, dialect and database character set are left
        // out of the block.
        const auto dpb = makeDpb(*s.m_status, connectionCharset, nullptr, forcedWrites);
        s.m_att = master()->getDispatcher()->attachDatabase(s.m_status.get(), path.c_str(),
                                                           static_cast<unsigned>(dpb.size()), dpb.data());
    } catch (const FbException &e) {
        rethrow(e, "opening database " + path);
    }
    return s;
}

// The handles of `other` become null, so its destructor has nothing to roll back or detach. Its
// status moves too, so it cannot make engine calls until it is assigned a new session.
Session::Session(Session &&other) noexcept
    : m_path(std::move(other.m_path)),
      m_att(std::exchange(other.m_att, nullptr)),
      m_tra(std::exchange(other.m_tra, nullptr)),
      m_status(std::move(other.m_status))
{
}

Session &Session::operator=(Session &&other) noexcept
{
    if (this != &other) {
        // Rolls back and detaches what this session held, before the new handles overwrite the
        // old.
        release();
        m_path = std::move(other.m_path);
        m_att = std::exchange(other.m_att, nullptr);
        m_tra = std::exchange(other.m_tra, nullptr);
        m_status = std::move(other.m_status);
    }
    return *this;
}

Session::~Session()
{
    release();
}

void Session::release() noexcept
{
    // A successful rollback or detach releases the interface itself.
    if (m_tra) {
        // The transaction ends before the attachment it runs on. Pointers are cleared on the way,
        // so a second call does nothing.
        QuietStatus st;
        m_tra->rollback(&st);
        if (st.failed())
            m_tra->release();
        m_tra = nullptr;
    }
    if (m_att) {
        QuietStatus st;
        m_att->detach(&st);
        if (st.failed())
            m_att->release();
        m_att = nullptr;
    }
    if (m_status) {
        // Comes last: dispose() frees the engine's status object, reset() the wrapper around it.
        m_status->dispose();
        m_status.reset();
    }
}

void Session::start()
{
    if (m_tra)
        return;
    // Snapshot mode: the transaction sees the data committed when it started, plus its own
    // changes. On a write conflict it waits for the other transaction instead of failing at once.
    static const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_write, isc_tpb_concurrency, isc_tpb_wait};
    try {
        m_tra = m_att->startTransaction(m_status.get(), sizeof tpb, tpb);
    } catch (const FbException &e) {
        rethrow(e, "starting a transaction");
    }
}

ITransaction *Session::transaction()
{
    // Nothing here commits on its own, so changes made in a transaction opened this way are lost
    // unless the caller calls commit().
    start();
    return m_tra;
}

void Session::commit()
{
    if (!m_tra)
        return;
    try {
        // The pointer is cleared only after success. A failed commit leaves the transaction in
        // place, so the caller can still roll back, and the destructor does so otherwise.
        m_tra->commit(m_status.get());
        m_tra = nullptr;
    } catch (const FbException &e) {
        rethrow(e, "committing");
    }
}

void Session::rollback()
{
    if (!m_tra)
        return;
    try {
        m_tra->rollback(m_status.get());
        m_tra = nullptr;
    } catch (const FbException &e) {
        rethrow(e, "rolling back");
    }
}

void Session::detach()
{
    if (!m_att)
        return;
    // Uncommitted changes are dropped here. Unlike in release(), a failure throws, and m_att stays
    // set for the destructor to deal with.
    rollback();
    try {
        m_att->detach(m_status.get());
        m_att = nullptr;
    } catch (const FbException &e) {
        rethrow(e, "closing database " + m_path);
    }
}

void Session::dropDatabase()
{
    if (!m_att)
        return;
    if (m_tra) {
        // The result of this rollback does not matter, as the database is about to go. Unlike in
        // rollback(), m_tra is cleared even on failure, so the removal is still tried.
        QuietStatus st;
        m_tra->rollback(&st);
        if (st.failed())
            m_tra->release();
        m_tra = nullptr;
    }
    try {
        m_att->dropDatabase(m_status.get());
        m_att = nullptr;
    } catch (const FbException &e) {
        rethrow(e, "removing database " + m_path);
    }
}

void Session::execute(std::string_view sql, const std::vector<Value> &params)
{
    // The temporary statement is freed when this line ends. To run one SQL text many times, call
    // prepare() once and reuse its result.
    prepare(sql).execute(params);
}

std::vector<Row> Session::query(std::string_view sql, const std::vector<Value> &params)
{
    return prepare(sql).query(params);
}

Statement Session::prepare(std::string_view sql)
{
    return Statement(*this, std::string(sql));
}

ISC_QUAD Session::createBlob(const void *data, std::size_t size)
{
    ISC_QUAD id{};
    IBlob *blob = nullptr;
    try {
        blob = m_att->createBlob(m_status.get(), transaction(), &id, 0, nullptr);
        const auto *p = static_cast<const unsigned char *>(data);
        // A segment's length has to fit in 16 bits, so the data goes out in pieces: 70000 bytes
        // become 32768, 32768 and 4464. With size 0 the loop does not run and the blob is empty.
        constexpr std::size_t segment = 32768;
        for (std::size_t done = 0; done < size; done += segment) {
            const auto n = static_cast<unsigned>(std::min(segment, size - done));
            blob->putSegment(m_status.get(), n, p + done);
        }
        // A successful close releases the interface, so the pointer is cleared at once to keep it
        // from being used again.
        blob->close(m_status.get());
        blob = nullptr;
    } catch (const FbException &e) {
        if (blob) {
            QuietStatus st;
            // Cancel, not close, so that the half-written blob is discarded. If createBlob()
            // itself failed, `blob` is null and there is nothing to undo.
            blob->cancel(&st);
            if (st.failed())
                blob->release();
        }
        rethrow(e, "writing a blob");
    }
    return id;
}

std::string Session::readBlob(ISC_QUAD id)
{
    std::string out;
    IBlob *blob = nullptr;
    try {
        blob = m_att->openBlob(m_status.get(), transaction(), &id, 0, nullptr);
        char buf[32768];
        for (;;) {
            unsigned got = 0;
            const int rc = blob->getSegment(m_status.get(), sizeof buf, buf, &got);
            // A segment longer than the buffer arrives in parts under another return code, so only
            // RESULT_NO_DATA ends the loop; otherwise the bytes received are appended.
            if (rc == IStatus::RESULT_NO_DATA)
                break;
            out.append(buf, got);
        }
        blob->close(m_status.get());
        blob = nullptr;
    } catch (const FbException &e) {
        if (blob) {
            QuietStatus st;
            blob->close(&st);
            if (st.failed())
                blob->release();
        }
        rethrow(e, "reading a blob");
    }
    return out;
}

// -------------------------------------------------------------- Statement

Statement::Statement(Session &session, std::string sql) : m_session(&session), m_sql(std::move(sql))
{
    ThrowStatusWrapper &st = session.status();
    try {
        // Preparing needs a transaction, so this opens one if none is active. The 3 is the SQL
        // dialect, the same as in makeDpb().
        m_stmt = session.attachment()->prepare(&st, session.transaction(), static_cast<unsigned>(m_sql.size()),
                                               m_sql.c_str(), 3, IStatement::PREPARE_PREFETCH_METADATA);
        m_type = m_stmt->getType(&st);

        IMessageMetadata *in = m_stmt->getInputMetadata(&st);
        // From here on m_in describes the layout of m_inBuf, which is sized from it and reused for
        // each run. The same holds for m_out and m_outBuf.
        m_in = textualMetadata(st, in);
        in->release();
        m_inBuf.assign(m_in->getMessageLength(&st), 0);

        IMessageMetadata *out = m_stmt->getOutputMetadata(&st);
        m_out = textualMetadata(st, out);
        out->release();
        m_outBuf.assign(m_out->getMessageLength(&st), 0);
    } catch (const FbException &e) {
        // The destructor does not run when a constructor throws, so the handles taken so far are
        // freed here.
        release();
        rethrow(e, "preparing", m_sql);
    }
}

// Takes the handles and leaves null in `other`, so they are released once. Both objects keep
// pointing to the same session.
Statement::Statement(Statement &&other) noexcept
    : m_session(other.m_session),
      m_sql(std::move(other.m_sql)),
      m_stmt(std::exchange(other.m_stmt, nullptr)),
      m_in(std::exchange(other.m_in, nullptr)),
      m_out(std::exchange(other.m_out, nullptr)),
      m_inBuf(std::move(other.m_inBuf)),
      m_outBuf(std::move(other.m_outBuf)),
      m_type(other.m_type)
{
}

Statement &Statement::operator=(Statement &&other) noexcept
{
    if (this != &other) {
        release();
        m_session = other.m_session;
        m_sql = std::move(other.m_sql);
        m_stmt = std::exchange(other.m_stmt, nullptr);
        m_in = std::exchange(other.m_in, nullptr);
        m_out = std::exchange(other.m_out, nullptr);
        m_inBuf = std::move(other.m_inBuf);
        m_outBuf = std::move(other.m_outBuf);
        m_type = other.m_type;
    }
    return *this;
}

Statement::~Statement()
{
    release();
}

void Statement::release() noexcept
{
    if (m_in) {
        m_in->release();
        m_in = nullptr;
    }
    if (m_out) {
        m_out->release();
        m_out = nullptr;
    }
    if (m_stmt) {
        // free() releases the interface when it succeeds, so release() is needed just after a
        // failure.
        QuietStatus st;
        m_stmt->free(&st);
        if (st.failed())
            m_stmt->release();
        m_stmt = nullptr;
    }
}

void Statement::bind(const std::vector<Value> &params)
{
    ThrowStatusWrapper &st = m_session->status();
    const unsigned n = m_in->getCount(&st);
    // Parameters are matched by position, so the count has to be exact.
    if (params.size() != n)
        throw Error("statement takes " + std::to_string(n) + " parameters, " + std::to_string(params.size())
                        + " given",
                    "binding parameters", m_sql);
    unsigned char *buf = m_inBuf.data();
    for (unsigned i = 0; i < n; ++i) {
        const Value &v = params[i];
        // The engine reads -1 as null and then ignores the data bytes, so those left from an
        // earlier run do no harm.
        auto *nullFlag = reinterpret_cast<short *>(buf + m_in->getNullOffset(&st, i));
        unsigned char *data = buf + m_in->getOffset(&st, i);
        const unsigned type = m_in->getType(&st, i);
        const unsigned length = m_in->getLength(&st, i);
        *nullFlag = v.kind == Value::Kind::Null ? -1 : 0;
        if (v.kind == Value::Kind::Null)
            continue;
        if (type == SQL_BLOB) {
            // A blob parameter takes an id, such as createBlob() returns, not the content itself.
            if (v.kind != Value::Kind::Blob)
                throw Error("parameter " + std::to_string(i + 1) + " takes a blob", "binding parameters", m_sql);
            std::memcpy(data, &v.blob, sizeof v.blob);
            continue;
        }
        if (v.kind != Value::Kind::Text)
            throw Error("parameter " + std::to_string(i + 1) + " takes text", "binding parameters", m_sql);
        // Counted in bytes, not characters: in UTF-8 an "é" takes two. Longer text is refused, as
        // copying it would overrun the field.
        if (v.text.size() > length)
            throw Error("value of parameter " + std::to_string(i + 1) + " is longer than its "
                            + std::to_string(length) + " bytes",
                        "binding parameters", m_sql);
        if (type == SQL_VARYING) {
            // A VARYING field is a two-byte length followed by the bytes, so "abc" is stored as 3,
            // a, b, c.
            const auto len = static_cast<unsigned short>(v.text.size());
            std::memcpy(data, &len, sizeof len);
            std::memcpy(data + sizeof len, v.text.data(), v.text.size());
        } else { // SQL_TEXT: blank-padded
            // In a field of 5 bytes, "ab" is stored with three blanks after it.
            std::memset(data, ' ', length);
            std::memcpy(data, v.text.data(), v.text.size());
        }
    }
}

void Statement::execute(const std::vector<Value> &params)
{
    ThrowStatusWrapper &st = m_session->status();
    try {
        // bind() reports wrong parameters as Error, which passes the handler below unchanged.
        bind(params);
        // INSERT ... RETURNING, for example, needs an output buffer. Its values land in m_outBuf
        // and are not handed to the caller.
        const bool hasOutput = m_out->getCount(&st) > 0;
        m_stmt->execute(&st, m_session->transaction(), m_in, m_inBuf.data(), hasOutput ? m_out : nullptr,
                        hasOutput ? m_outBuf.data() : nullptr);
    } catch (const FbException &e) {
        rethrow(e, "executing", m_sql);
    }
}

std::vector<Row> Statement::query(const std::vector<Value> &params)
{
    ThrowStatusWrapper &st = m_session->status();
    std::vector<Row> rows;
    IResultSet *rs = nullptr;
    try {
        bind(params);
        rs = m_stmt->openCursor(&st, m_session->transaction(), m_in, m_inBuf.data(), m_out, 0);
        const unsigned n = m_out->getCount(&st);
        // Each fetch overwrites m_outBuf, so the values are copied into a row before the next one.
        while (rs->fetchNext(&st, m_outBuf.data()) == IStatus::RESULT_OK) {
            // Cells start out as null, so a column with its null flag set is just skipped.
            Row row(n);
            for (unsigned i = 0; i < n; ++i) {
                const unsigned char *buf = m_outBuf.data();
                if (*reinterpret_cast<const short *>(buf + m_out->getNullOffset(&st, i)) != 0)
                    continue;
                const unsigned char *data = buf + m_out->getOffset(&st, i);
                switch (m_out->getType(&st, i)) {
                case SQL_VARYING: {
                    unsigned short len = 0;
                    std::memcpy(&len, data, sizeof len);
                    row[i] = std::string(reinterpret_cast<const char *>(data + sizeof len), len);
                    break;
                }
                case SQL_TEXT:
                    // Copies the full field length, so CHAR values keep their trailing blanks.
                    row[i] = std::string(reinterpret_cast<const char *>(data), m_out->getLength(&st, i));
                    break;
                case SQL_BLOB: {
                    ISC_QUAD id;
                    std::memcpy(&id, data, sizeof id);
                    // The message holds just the id. The content takes further engine calls in the
                    // same transaction and is kept whole in memory.
                    row[i] = m_session->readBlob(id);
                    break;
                }
                default:
                    break;
                }
            }
            rows.push_back(std::move(row));
        }
        rs->close(&st);
        rs = nullptr;
    } catch (...) {
        // Catches everything, because the cursor must also be closed when readBlob() throws Error.
        // `rs` is null if the failure came before the cursor was open.
        if (rs) {
            QuietStatus q;
            rs->close(&q);
            if (q.failed())
                rs->release();
        }
        try {
            // Throws the current exception again to sort it by type: an FbException becomes Error,
            // others leave as they are.
            throw;
        } catch (const FbException &e) {
            rethrow(e, "reading", m_sql);
        }
    }
    return rows;
}

std::vector<std::string> Statement::columnNames() const
{
    ThrowStatusWrapper &st = m_session->status();
    std::vector<std::string> names;
    try {
        const unsigned n = m_out->getCount(&st);
        // The names come from the prepared metadata, so the statement need not have run. Their
        // order is that of the cells in a Row.
        for (unsigned i = 0; i < n; ++i)
            names.emplace_back(m_out->getAlias(&st, i));
    } catch (const FbException &e) {
        rethrow(e, "describing", m_sql);
    }
    return names;
}

} // namespace demodb::detail
