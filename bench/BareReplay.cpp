/*
 * Replays recorded statements straight through the Firebird interfaces, on one attachment and one
 * transaction that last as long as the session. A statement's text leads to a cached prepared form
 * with its own message buffers; parameters are written into the input buffer, then the statement
 * is executed, or its cursor opened, fetched and closed. Rows are decoded just far enough to count
 * their bytes and to read their blobs. Those totals are reset when a replay starts, while a single
 * fetch outside a replay adds to them. The status wrapper turns engine errors into FbException, so
 * the calls here have no result codes to test.
 */
#include "BareReplay.h"

#include "fbdata/Connection.h"

#include <QByteArray>
#include <QDate>
#include <QElapsedTimer>

#include <cstdio>
#include <cstring>
#include <iconv.h>
#include <stdexcept>

using namespace Firebird;

namespace bench {

namespace {

QByteArray toGbk(const QString &s)
{
    // One descriptor serves every call in the process, and it carries conversion state, so two
    // threads must not convert at once.
    static iconv_t cd = iconv_open("GBK", "UTF-8");
    QByteArray in = s.toUtf8();
    // GBK needs at most two bytes for a character and UTF-8 at least one, so twice the input is
    // enough: "宋体" is 6 bytes in, gets 16 bytes of room and uses 4.
    QByteArray out(in.size() * 2 + 4, Qt::Uninitialized);
    char *ip = in.data();
    size_t il = size_t(in.size());
    char *op = out.data();
    size_t ol = size_t(out.size());
    // A call with null buffers puts the descriptor back into its initial state, so nothing of an
    // earlier conversion leaks into this one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    iconv(cd, &ip, &il, &op, &ol);
    out.resize(op - out.data());
    return out;
}

} // namespace

// A statement with its message layouts and buffers, reused by each run and overwritten by each
// fetched row. It has no destructor that releases the interfaces; dropStatements does that before
// it destroys the entries.
struct BareSession::Prepared
{
    IStatement *stmt = nullptr;
    IMessageMetadata *in = nullptr;
    IMessageMetadata *out = nullptr;
    std::vector<unsigned char> inBuf, outBuf;
    std::vector<unsigned> blobColumns; // output offsets of blob ids
    struct Column { unsigned type, length, offset, nullOffset; };
    std::vector<Column> columns;
};

BareSession::BareSession(const QString &databasePath, int pageBuffers, const QString &user)
    : m_master(fb_get_master_interface()), m_status(m_master->getStatus())
{
    try {
        IXpbBuilder *dpb = m_master->getUtilInterface()->getXpbBuilder(&m_status, IXpbBuilder::DPB, nullptr, 0);
        // Text crosses this attachment in GBK, which is why statement texts and string parameters
        // go through toGbk.
        dpb->insertString(&m_status, isc_dpb_lc_ctype, "GBK");
        if (!user.isEmpty())
            dpb->insertString(&m_status, isc_dpb_user_name, user.toUtf8().constData());
        // The page cache of a file is set when the process first attaches
        // it, from this attachment's configuration.
        QByteArray config = "Providers=Engine12";
        if (pageBuffers > 0)
            config += "\nDefaultDbCachePages=" + QByteArray::number(pageBuffers);
        // For a path that isServerName accepts no configuration is sent, so pageBuffers has no
        // effect there.
        if (!fbd::Connection::isServerName(databasePath))
            dpb->insertString(&m_status, isc_dpb_config, config.constData());
        IProvider *prov = m_master->getDispatcher();
        const QByteArray path = databasePath.toLocal8Bit();
        m_att = prov->attachDatabase(&m_status, path.constData(), dpb->getBufferLength(&m_status),
                                     dpb->getBuffer(&m_status));
        prov->release();
        dpb->dispose();
        // Reads see the latest committed version of a record, and a lock conflict is reported at
        // once instead of waited for. Every statement of the session runs in this transaction.
        const unsigned char tpb[] = {isc_tpb_version3, isc_tpb_read_committed, isc_tpb_rec_version, isc_tpb_nowait};
        m_tra = m_att->startTransaction(&m_status, sizeof tpb, tpb);
    } catch (const FbException &e) {
        char buf[512];
        m_master->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
        throw std::runtime_error(buf);
    }
}

void BareSession::dropStatements()
{
    // The map holds plain interface pointers, so they are given up one by one before the clear.
    // References returned by prepared() end here too.
    for (auto &[sql, p] : m_statements) {
        if (p->in)
            p->in->release();
        if (p->out)
            p->out->release();
        p->stmt->free(&m_status);
    }
    m_statements.clear();
}

BareSession::~BareSession()
{
    // Statements go first, then the transaction, then the attachment they depend on. The rollback
    // discards what commitRetaining has not committed. A destructor must not throw, so errors end
    // in the catch.
    try {
        dropStatements();
        if (m_tra)
            m_tra->rollback(&m_status);
        if (m_att)
            m_att->detach(&m_status);
    } catch (...) {
    }
    m_status.dispose();
}

BareSession::Prepared &BareSession::prepared(const QString &engineSql)
{
    // The exact text is the key: two texts that differ by one space are prepared separately. The
    // returned reference stays valid while other statements are added, until dropStatements.
    auto it = m_statements.find(engineSql);
    if (it != m_statements.end())
        return *it->second;
    auto p = std::make_unique<Prepared>();
    const QByteArray text = toGbk(engineSql);
    // The 3 is the SQL dialect. The flag brings the metadata along with the prepare, so the calls
    // below need no further request for it.
    p->stmt = m_att->prepare(&m_status, m_tra, unsigned(text.size()), text.constData(), 3,
                             IStatement::PREPARE_PREFETCH_METADATA);
    p->in = p->stmt->getInputMetadata(&m_status);
    p->inBuf.assign(p->in->getMessageLength(&m_status), 0);
    IMessageMetadata *out = p->stmt->getOutputMetadata(&m_status);
    // Without output columns p->out stays null, which replay tests before it passes an output
    // buffer.
    if (out->getCount(&m_status) > 0) {
        p->out = out;
        p->outBuf.assign(out->getMessageLength(&m_status), 0);
        for (unsigned i = 0; i < out->getCount(&m_status); ++i) {
            // The lowest bit of a type code marks a nullable column. Clearing it lets the type be
            // compared with the SQL_ constants: 449 becomes 448, SQL_VARYING.
            const unsigned type = out->getType(&m_status, i) & ~1u;
            if (type == SQL_BLOB)
                p->blobColumns.push_back(out->getOffset(&m_status, i));
            p->columns.push_back({type, out->getLength(&m_status, i), out->getOffset(&m_status, i),
                                  out->getNullOffset(&m_status, i)});
        }
    } else {
        out->release();
    }
    return *m_statements.emplace(engineSql, std::move(p)).first->second;
}

void BareSession::bindInputs(Prepared &p, const std::vector<QVariant> &values)
{
    const unsigned n = p.in->getCount(&m_status);
    // Values are matched to parameters by position, and surplus values are ignored. A type that
    // none of the branches below handles is sent as null.
    for (unsigned i = 0; i < n && i < values.size(); ++i) {
        unsigned char *data = p.inBuf.data() + p.in->getOffset(&m_status, i);
        short *null = reinterpret_cast<short *>(p.inBuf.data() + p.in->getNullOffset(&m_status, i));
        const QVariant &v = values[i];
        if (!v.isValid() || v.isNull()) {
            *null = -1;
            continue;
        }
        *null = 0;
        const unsigned type = p.in->getType(&m_status, i) & ~1u;
        if (type == SQL_BLOB) {
            // A byte array is stored unchanged; any other value is stored as GBK text.
            const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : toGbk(v.toString());
            ISC_QUAD id;
            IBlob *blob = m_att->createBlob(&m_status, m_tra, &id, 0, nullptr);
            // A segment's length must fit in 16 bits, so long values are split: 70000 bytes go as
            // 32768, 32768 and 4464. An empty value gives a blob with no segments.
            for (qsizetype pos = 0; pos < bytes.size(); pos += 32768)
                blob->putSegment(&m_status, unsigned(qMin<qsizetype>(32768, bytes.size() - pos)),
                                 bytes.constData() + pos);
            blob->close(&m_status);
            std::memcpy(data, &id, sizeof id);
        } else if (type == SQL_VARYING) {
            const QByteArray t = toGbk(v.toString());
            // A VARCHAR in the message is a two-byte length followed by the characters; longer
            // text is cut to the declared length.
            const unsigned short len = static_cast<unsigned short>(
                qMin<qsizetype>(t.size(), p.in->getLength(&m_status, i)));
            std::memcpy(data, &len, 2);
            std::memcpy(data + 2, t.constData(), len);
        } else if (type == SQL_TEXT) {
            const QByteArray t = toGbk(v.toString());
            const unsigned len = p.in->getLength(&m_status, i);
            // CHAR has a fixed width, so the rest is filled with blanks, which also wipes the
            // value of the previous run.
            std::memset(data, ' ', len);
            std::memcpy(data, t.constData(), size_t(qMin<qsizetype>(t.size(), len)));
        } else if (type == SQL_LONG) {
            const ISC_LONG x = ISC_LONG(v.toLongLong());
            std::memcpy(data, &x, sizeof x);
        } else if (type == SQL_SHORT) {
            const short x = short(v.toLongLong());
            std::memcpy(data, &x, sizeof x);
        } else if (type == SQL_INT64) {
            // A NUMERIC travels as an integer with a negative scale: 12.34 at scale -2 becomes
            // 1234. The half is added away from zero because the cast truncates.
            int scale = -p.in->getScale(&m_status, i);
            double d = v.toDouble();
            while (scale-- > 0)
                d *= 10;
            const ISC_INT64 x = ISC_INT64(d < 0 ? d - 0.5 : d + 0.5);
            std::memcpy(data, &x, sizeof x);
        } else if (type == SQL_DOUBLE) {
            const double x = v.toDouble();
            std::memcpy(data, &x, sizeof x);
        } else if (type == SQL_TYPE_DATE) {
            // The engine counts dates in days from 17 November 1858, so the day after it is 1.
            const ISC_DATE x = ISC_DATE(QDate(1858, 11, 17).daysTo(v.toDate()));
            std::memcpy(data, &x, sizeof x);
        } else {
            *null = -1;
        }
    }
}

void BareSession::fetchRows(IResultSet *rs, Prepared &p, int rows)
{
    // With rows at 0 nothing is fetched; a result that ends early ends the loop.
    for (int r = 0; r < rows; ++r) {
        if (rs->fetchNext(&m_status, p.outBuf.data()) != IStatus::RESULT_OK)
            break;
        for (const Prepared::Column &c : p.columns) {
            if (*reinterpret_cast<const short *>(p.outBuf.data() + c.nullOffset))
                continue;
            if (c.type == SQL_VARYING) {
                // Counts what is used, not the declared width: "ABC" in a VARCHAR(50) adds 5
                // bytes.
                unsigned short len;
                std::memcpy(&len, p.outBuf.data() + c.offset, sizeof len);
                m_payload += 2u + len;
            } else if (c.type != SQL_BLOB) {
                m_payload += c.length;
            }
        }
        for (unsigned off : p.blobColumns) {
            ISC_QUAD id;
            std::memcpy(&id, p.outBuf.data() + off, sizeof id);
            if (id.gds_quad_high == 0 && id.gds_quad_low == 0)
                continue;
            IBlob *blob = m_att->openBlob(&m_status, m_tra, &id, 0, nullptr);
            char buf[32768];
            unsigned got = 0;
            QByteArray bytes;
            for (;;) {
                // RESULT_SEGMENT means the buffer was filled with part of a longer segment, so
                // reading goes on; got tells how many bytes are valid.
                const int res = blob->getSegment(&m_status, sizeof buf, buf, &got);
                if (res != IStatus::RESULT_OK && res != IStatus::RESULT_SEGMENT)
                    break;
                bytes.append(buf, got);
            }
            blob->close(&m_status);
            // A blob is counted once, however many rows brought its id.
            if (m_payloadBlobs.insert({id.gds_quad_high, id.gds_quad_low}).second)
                m_payload += std::uint64_t(bytes.size());
            // The list does keep repeats: a 1000-byte blob met in three rows adds 1000 to the
            // payload but three entries here.
            m_blobs.push_back(bytes);
        }
    }
}

void BareSession::replay(const std::vector<fbd::TraceEvent> &events)
{
    // With this variable set, each replay pays for preparing again.
    if (qEnvironmentVariableIsSet("ORVA_BENCH_FRESH_PREPARE"))
        dropStatements();
    m_blobs.clear();
    m_payload = 0;
    m_payloadBlobs.clear();
    try {
        for (size_t i = 0; i < events.size(); ++i) {
            const fbd::TraceEvent &e = events[i];
            // Recorded commits are skipped; a caller that wants one calls commitRetaining after
            // the replay.
            if (e.kind == fbd::TraceEvent::Closed || e.kind == fbd::TraceEvent::Commit)
                continue;
            Prepared &p = prepared(e.engineSql);
            bindInputs(p, e.params);
            if (e.kind == fbd::TraceEvent::Execute) {
                // The output buffer takes the row of a statement that returns one directly; it is
                // not counted in the payload.
                p.stmt->execute(&m_status, m_tra, p.in, p.inBuf.data(), p.out, p.out ? p.outBuf.data() : nullptr);
                continue;
            }
            // The rows fetched are those the matching close reported.
            int rows = 0;
            // Looks ahead for the nearest close of the same text. For open A, open B, close B with
            // 3 rows, close A with 10, A fetches 10 and B 3. An open without a close fetches none.
            for (size_t j = i + 1; j < events.size(); ++j)
                if (events[j].kind == fbd::TraceEvent::Closed && events[j].sql == e.sql) {
                    rows = events[j].rows;
                    break;
                }
            QElapsedTimer timer;
            timer.start();
            IResultSet *rs = p.stmt->openCursor(&m_status, m_tra, p.in, p.inBuf.data(), p.out, 0);
            fetchRows(rs, p, rows);
            // The cached statement can have one cursor at a time, so this one must be closed
            // before the same text is opened again.
            rs->close(&m_status);
            if (qEnvironmentVariableIsSet("ORVA_BENCH_VERBOSE"))
                std::printf("  bare: %d rows in %.1f ms of %s\n", rows, timer.nsecsElapsed() / 1e6,
                            qPrintable(e.sql.left(60)));
        }
    } catch (const FbException &e) {
        char buf[512];
        m_master->getUtilInterface()->formatStatus(buf, sizeof buf, e.getStatus());
        throw std::runtime_error(buf);
    }
}

void BareSession::commitRetaining()
{
    // Commits but keeps the transaction usable, so m_tra and the prepared statements serve the
    // next replay. An error leaves here as FbException, not as the runtime_error that replay
    // throws.
    m_tra->commitRetaining(&m_status);
}

void BareSession::fetchAll(const QString &sql)
{
    // No parameters are bound, so the select must have none.
    Prepared &p = prepared(sql);
    IResultSet *rs = p.stmt->openCursor(&m_status, m_tra, p.in, p.inBuf.data(), p.out, 0);
    // The limit of 1073741824 rows stands for no limit; the end of the result stops the loop.
    fetchRows(rs, p, 1 << 30);
    rs->close(&m_status);
}

} // namespace bench
