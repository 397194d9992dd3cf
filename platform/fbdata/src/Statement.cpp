/*
 * Carries one SQL text to the engine and brings its rows back as QVariants. The usual way prepares
 * once, builds an input message from the values, then opens a cursor or executes; each fetched
 * message is decoded by the column layout noted at prepare. Two shortcuts send text and values in
 * a single request and answer Refused when the caller should take the prepared way. The
 * transaction handle must be set before values are built or rows decoded, since both may write or
 * read blobs through it.
 */
#include "Statement.h"

#include "CallWorker.h"
#include "Engine.h"
#include "fbdata/Connection.h"
#include "fbdata/Gbk.h"
#include "fbdata/Trace.h"
#include "fbdata/Transaction.h"

#include <atomic>
#include <cstring>

using namespace Firebird;

namespace fbd {

namespace {
// Engine calls of a statement: a failure that means the attachment is gone
// is reported to the connection before it reaches the caller.
template <typename F>
auto guard(Connection *c, const QString &sql, F &&f) -> decltype(f(std::declval<ThrowStatusWrapper *>()))
{
    try {
        return detail::waited(c, [&] { return detail::guard(sql, f); });
    } catch (const Error &e) {
        c->handleError(e);
        throw;
    }
}
} // namespace

namespace {

// Day 0 of the engine's date count: a stored 1 is 1858-11-18, and earlier dates are negative.
const QDate kEpoch(1858, 11, 17);

// Expects the type with its nullable bit already cleared. An integer type with a negative scale is
// a decimal, so SQL_LONG at scale -2 is Numeric and at scale 0 Integer.
FieldKind kindOf(unsigned type, unsigned subType, int scale)
{
    switch (type) {
    case SQL_TEXT:
    case SQL_VARYING:
        return FieldKind::String;
    case SQL_SHORT:
        return scale < 0 ? FieldKind::Numeric : FieldKind::SmallInt;
    case SQL_LONG:
        return scale < 0 ? FieldKind::Numeric : FieldKind::Integer;
    case SQL_INT64:
        return scale < 0 ? FieldKind::Numeric : FieldKind::BigInt;
    case SQL_FLOAT:
        return FieldKind::Float;
    case SQL_DOUBLE:
    case SQL_D_FLOAT:
        return FieldKind::Double;
    case SQL_TYPE_DATE:
        return FieldKind::Date;
    case SQL_TYPE_TIME:
        return FieldKind::Time;
    case SQL_TIMESTAMP:
        return FieldKind::Timestamp;
    case SQL_BLOB:
        return subType == 1 ? FieldKind::Memo : FieldKind::Blob;
    case SQL_BOOLEAN:
        return FieldKind::Boolean;
    default:
        return FieldKind::Unknown;
    }
}

// Text form of a value for a non-blob parameter; the engine converts it to
// the column's type (numbers, dates, booleans alike).
QString paramText(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // The shortest text that reads back as the same double: 0.1 goes as 0.1, not as a long
        // tail of digits.
        return QString::number(v.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::Bool:
        return v.toBool() ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
    case QMetaType::QDate:
        return v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
    case QMetaType::QTime:
        return v.toTime().toString(QStringLiteral("HH:mm:ss.zzz"));
    case QMetaType::QDateTime:
        return v.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz"));
    default:
        return v.toString();
    }
}

bool isNullValue(const QVariant &v)
{
    return !v.isValid() || v.isNull();
}

// A parameter sent as text (in GBK) or as bytes, for the engine to convert
// to the parameter's own type.
void describeTextParam(ThrowStatusWrapper *st, IMetadataBuilder *b, unsigned i, bool bytes, qsizetype length)
{
    // The low bit of a type code marks it nullable; without it the null flag in the message would
    // not count.
    b->setType(st, i, SQL_VARYING + 1);
    b->setSubType(st, i, 0);
    b->setScale(st, i, 0);
    // The character set tells the engine whether to convert the bytes from GBK or take them as
    // they are.
    b->setCharSet(st, i, bytes ? detail::CS_NONE : detail::CS_GBK);
    // An empty or null value has no bytes, but is still declared with a length of 1.
    b->setLength(st, i, unsigned(qMax<qsizetype>(1, length)));
}

// A VARYING value in a message: its length, then its bytes.
void putVarying(unsigned char *data, const QByteArray &t)
{
    // The prefix is two bytes in the machine's own order, so "abc" takes five bytes in the
    // message; decodeRow reads the same layout.
    const unsigned short len = static_cast<unsigned short>(t.size());
    std::memcpy(data, &len, sizeof len);
    std::memcpy(data + sizeof len, t.constData(), size_t(t.size()));
}

// The engine's type of a described column.
struct ColumnType
{
    unsigned type;
    int subType = 0;
    unsigned length;
    int scale = 0;
    unsigned charSet = 0;
};

// The way back from kindOf: rebuilds the engine's description from a field definition, for a
// select that runs without a prepare to supply it.
ColumnType columnType(const FieldDef &d)
{
    switch (d.kind) {
    case FieldKind::String: {
        // The engine counts bytes where the definition counts characters: size 20 at two bytes per
        // character gives 40.
        const unsigned cs = unsigned(d.charSet);
        return {d.fixedLength ? unsigned(SQL_TEXT) : unsigned(SQL_VARYING), 0,
                unsigned(qMax(1, d.size) * detail::bytesPerChar(cs)), 0, cs};
    }
    case FieldKind::SmallInt:
        return {SQL_SHORT, 0, 2};
    case FieldKind::Integer:
        return {SQL_LONG, 0, 4};
    case FieldKind::BigInt:
        return {SQL_INT64, 0, 8};
    case FieldKind::Numeric: // the width the prepare reported: 2, 4 or 8 bytes
        // A Numeric of size 4 and scale 2 becomes SQL_LONG, 4 bytes, scale -2; the engine writes
        // decimal places as a negative scale.
        return {d.size == 2 ? unsigned(SQL_SHORT) : d.size == 4 ? unsigned(SQL_LONG) : unsigned(SQL_INT64), 0,
                d.size == 2 || d.size == 4 ? unsigned(d.size) : 8u, -d.scale};
    case FieldKind::Float:
        return {SQL_FLOAT, 0, 4};
    case FieldKind::Double:
        return {SQL_DOUBLE, 0, 8};
    case FieldKind::Date:
        return {SQL_TYPE_DATE, 0, 4};
    case FieldKind::Time:
        return {SQL_TYPE_TIME, 0, 4};
    case FieldKind::Timestamp:
        return {SQL_TIMESTAMP, 0, 8};
    case FieldKind::Memo:
        // The 8 bytes are the blob's identifier, not its content.
        return {SQL_BLOB, 1, 8, 0, unsigned(d.charSet)};
    case FieldKind::Blob:
        return {SQL_BLOB, 0, 8};
    case FieldKind::Boolean:
        return {SQL_BOOLEAN, 0, 1};
    default:
        throw Error(QStringLiteral("结果列“%1”的类型未知 (unknown column kind)").arg(d.name));
    }
}

// Engine codes that say the engine did not take a described result, or
// that a singleton select found more than one row.
bool descriptionRefused(const Error &e)
{
    for (const long code : {long(isc_dsql_sqlda_err), long(isc_dsql_wrong_param_num), long(isc_sing_select_err),
                            long(isc_convert_error), long(isc_string_truncation), long(isc_arith_except),
                            long(isc_dsql_datatype_err), long(isc_dsql_sqlvar_index), long(isc_malformed_string),
                            long(isc_transliteration_failed)})
        if (e.hasEngineCode(code))
            return true;
    return false;
}

} // namespace

// Creating a statement just parses the text; the engine hears of it at the first prepare or single
// request.
Statement::Statement(Connection *connection, const QString &sql)
    : m_connection(connection), m_sql(sql), m_parsed(detail::parseSql(sql))
{
}

Statement::~Statement()
{
    detail::Status st;
    try {
        // The cursor goes before the statement it was opened from, and before that statement may
        // be handed back for reuse.
        if (m_cursor)
            m_cursor->close(&st);
    } catch (...) {
        // A close that threw has not given up the interface, so the reference is released here.
        m_cursor->release();
    }
    // The prepared statement goes back to its connection, which keeps the
    // statements of the texts used last (the next window runs the same).
    if (m_stmt && m_connection && m_connection->keepPrepared(m_engineText, m_stmt))
        m_stmt = nullptr;
    try {
        if (m_stmt)
            m_stmt->free(&st);
    } catch (...) {
        m_stmt->release();
    }
    freeInput();
    if (m_inDescribed)
        m_inDescribed->release();
    if (m_outMeta)
        m_outMeta->release();
}

// With the handles null, the destructor neither closes, frees nor hands back anything that
// belonged to the lost attachment. The metadata objects are kept and released there.
void Statement::abandon()
{
    m_cursor = nullptr;
    m_stmt = nullptr;
    m_tra = nullptr;
}

// The input description depends on the lengths of the values, so it is thrown away before each
// run.
void Statement::freeInput()
{
    if (m_inMeta) {
        m_inMeta->release();
        m_inMeta = nullptr;
    }
}

void Statement::prepare(Transaction *t)
{
    // A set m_stmt doubles as the mark that the description below has been read, which lets open
    // and execute call this every time.
    if (m_stmt)
        return;
    IAttachment *att = m_connection->attachment();
    ITransaction *tra = t->handle();
    const QByteArray text = gbk::encode(m_parsed.text, QStringLiteral("SQL"));
    // The destructor hands the statement back under this key, and takePrepared finds it by the
    // same encoded text.
    m_engineText = text;
    guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
        // A kept statement saves the prepare, but its description is still read below because this
        // object has none yet.
        m_stmt = m_connection->takePrepared(text);
        if (!m_stmt)
            m_stmt = att->prepare(st, tra, unsigned(text.size()), text.constData(),
                                  unsigned(m_connection->sqlDialect()), IStatement::PREPARE_PREFETCH_METADATA);
        const unsigned type = m_stmt->getType(st);
        m_isSelect = type == isc_info_sql_stmt_select || type == isc_info_sql_stmt_select_for_upd;
        m_isDdl = type == isc_info_sql_stmt_ddl;
        m_inDescribed = m_stmt->getInputMetadata(st);
        IMessageMetadata *out = m_stmt->getOutputMetadata(st);
        const unsigned count = out->getCount(st);
        // No output columns: m_outMeta stays null, which execute tests. The return leaves just the
        // lambda, so the parameter count is still checked.
        if (count == 0) {
            out->release();
            return;
        }
        m_outMeta = out;
        // One message buffer serves the whole cursor; each fetch overwrites the row before.
        m_outBuf.assign(out->getMessageLength(st), 0);
        m_out.resize(count);
        m_defs.resize(count);
        for (unsigned i = 0; i < count; ++i) {
            OutCol &c = m_out[i];
            // With the nullable bit cleared, 449 becomes 448, SQL_VARYING, and the case labels of
            // kindOf and decodeRow match.
            c.type = out->getType(st, i) & ~1u;
            m_defs[i].fixedLength = c.type == SQL_TEXT;
            c.subType = unsigned(out->getSubType(st, i));
            c.length = out->getLength(st, i);
            c.offset = out->getOffset(st, i);
            c.nullOffset = out->getNullOffset(st, i);
            c.charSet = out->getCharSet(st, i);
            c.scale = out->getScale(st, i);
            FieldDef &d = m_defs[i];
            const char *alias = out->getAlias(st, i);
            d.name = QString::fromUtf8(alias && *alias ? alias : out->getField(st, i));
            d.kind = kindOf(c.type, c.subType, c.scale);
            // The sign is turned here, so a definition holds 2 for the engine's -2.
            d.scale = c.scale < 0 ? -c.scale : 0;
            d.charSet = int(c.charSet);
            d.nullable = out->isNullable(st, i);
            const char *relation = out->getRelation(st, i);
            d.relation = QString::fromUtf8(relation ? relation : "");
            // The column's own name even where the select gives an alias; the declared precision
            // is looked up by it.
            const char *origin = out->getField(st, i);
            d.origin = QString::fromUtf8(origin ? origin : "");
            // Strings are sized in characters, 40 bytes at two per character giving 20. Other
            // kinds keep the byte width, which columnType needs to choose the integer type of a
            // Numeric.
            if (d.kind == FieldKind::String)
                d.size = int(c.length) / detail::bytesPerChar(c.charSet);
            else
                d.size = int(c.length);
        }
    });
    // buildInput indexes both the values and the names up to the engine's count, and Query
    // supplies one value per name, so the two counts must agree before anything runs.
    if (m_parsed.names.size() != (m_inDescribed ? guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
            return m_inDescribed->getCount(st);
        }) : 0u))
        throw Error(QStringLiteral("参数个数与语句不符 (parameter count mismatch)"), 0, 0, m_sql);
}

// Builds an input message without knowing the parameters' real types. False means the values
// cannot go this way; meta is then still null and nothing has been sent.
bool Statement::textInput(ThrowStatusWrapper *st, const std::vector<QVariant> &inputs, IMessageMetadata *&meta,
                          std::vector<unsigned char> &buf, bool bytesAllowed)
{
    // Without parameters meta stays null and buf empty, and that still counts as success.
    if (inputs.empty())
        return true;
    // The values as text in the connection's character set (or as bytes),
    // for the engine to convert to the parameters' types.
    constexpr qsizetype kLongestString = 32765;
    std::vector<QByteArray> texts(inputs.size());
    for (size_t i = 0; i < inputs.size(); ++i) {
        const QVariant &v = inputs[i];
        if (isNullValue(v))
            continue;
        if (v.typeId() == QMetaType::QByteArray && !bytesAllowed)
            return false;
        texts[i] = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : gbk::encode(paramText(v), m_parsed.names[i]);
        // One value too long for a VARYING sends the whole statement the prepared way, where a
        // blob parameter can be written as a blob.
        if (texts[i].size() > kLongestString)
            return false;
    }
    IMetadataBuilder *b = detail::master()->getMetadataBuilder(st, unsigned(inputs.size()));
    try {
        for (unsigned i = 0; i < inputs.size(); ++i) {
            describeTextParam(st, b, i, inputs[i].typeId() == QMetaType::QByteArray, texts[i].size());
        }
        meta = b->getMetadata(st);
        b->release();
    } catch (...) {
        b->release();
        throw;
    }
    // Offsets are known only after the metadata is built, so the buffer is sized and filled in a
    // second pass.
    buf.assign(meta->getMessageLength(st), 0);
    for (unsigned i = 0; i < inputs.size(); ++i) {
        unsigned char *data = buf.data() + meta->getOffset(st, i);
        short *nullFlag = reinterpret_cast<short *>(buf.data() + meta->getNullOffset(st, i));
        // A null value is told by its flag alone; its data bytes stay zero.
        if (isNullValue(inputs[i])) {
            *nullFlag = -1;
            continue;
        }
        *nullFlag = 0;
        putVarying(data, texts[i]);
    }
    return true;
}

// Executes without a prepare. Refused means the statement had no effect and may be run again the
// prepared way; other failures are thrown.
Statement::Once Statement::executeOnce(Transaction *t, const std::vector<QVariant> &inputs)
{
    IAttachment *att = m_connection->attachment();
    m_tra = t->handle();
    const QByteArray text = gbk::encode(m_parsed.text, QStringLiteral("SQL"));
    IMessageMetadata *inMeta = nullptr;
    std::vector<unsigned char> inBuf;
    // Holds a reference to the pointer, not a copy, so it releases the metadata that textInput
    // stores later, whichever way the function is left.
    struct Release
    {
        IMessageMetadata *&m;
        ~Release()
        {
            if (m)
                m->release();
        }
    } release{inMeta};
    // Bytes kept as read (text that does not decode) are written the
    // prepared way, exactly as they are.
    if (!guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) { return textInput(st, inputs, inMeta, inBuf, false); }))
        return Once::Refused;
    if (detail::g_traceHandler)
        detail::g_traceHandler(TraceEvent{TraceEvent::Execute, m_sql, m_parsed.text, inputs, 0});
    try {
        guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
            att->execute(st, m_tra, unsigned(text.size()), text.constData(), unsigned(m_connection->sqlDialect()),
                         inMeta, inBuf.empty() ? nullptr : inBuf.data(), nullptr, nullptr);
        });
    } catch (const Error &e) {
        // A lost connection is passed on rather than called a refusal, so the caller does not send
        // the statement a second time by itself.
        if (!e.isConnectionLost() && descriptionRefused(e))
            return Once::Refused;
        throw;
    }
    return Once::Done;
}

bool Statement::preparedOrKept() const
{
    if (m_stmt)
        return true;
    if (!m_connection)
        return false;
    // Must encode the text just as prepare does, or a kept statement would not be found under its
    // key.
    return m_connection->keepsPrepared(gbk::encode(m_parsed.text, QStringLiteral("SQL")));
}

// Runs a select expected to give at most one row, with the columns described by the caller instead
// of the engine. More than one row, or a description the engine does not accept, comes back as
// Refused.
Statement::Singleton Statement::executeSingleton(Transaction *t, const std::vector<QVariant> &inputs,
                                                 const std::vector<FieldDef> &columns, Row &row)
{
    IAttachment *att = m_connection->attachment();
    m_tra = t->handle();
    const QByteArray text = gbk::encode(m_parsed.text, QStringLiteral("SQL"));
    IMessageMetadata *inMeta = nullptr, *outMeta = nullptr;
    // The pointers are not nulled here, so whoever calls this and goes on must do that before
    // anything else can throw.
    auto releaseAll = [&] {
        if (inMeta)
            inMeta->release();
        if (outMeta)
            outMeta->release();
    };
    std::vector<unsigned char> inBuf;
    bool inputTaken = true;
    try {
        guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
            inputTaken = textInput(st, inputs, inMeta, inBuf, true);
            if (!inputTaken)
                return;
            IMetadataBuilder *b = detail::master()->getMetadataBuilder(st, unsigned(columns.size()));
            try {
                for (unsigned i = 0; i < columns.size(); ++i) {
                    const ColumnType c = columnType(columns[i]);
                    b->setType(st, i, c.type + 1);
                    b->setSubType(st, i, c.subType);
                    b->setLength(st, i, c.length);
                    b->setScale(st, i, c.scale);
                    b->setCharSet(st, i, c.charSet);
                }
                outMeta = b->getMetadata(st);
                b->release();
            } catch (...) {
                b->release();
                throw;
            }
            // The layout is read back from the finished metadata because offsets and null flags
            // are placed by the engine, and decodeRow depends on them.
            m_outBuf.assign(outMeta->getMessageLength(st), 0);
            m_out.resize(columns.size());
            m_defs = columns;
            for (unsigned i = 0; i < columns.size(); ++i) {
                OutCol &c = m_out[i];
                c.type = outMeta->getType(st, i) & ~1u;
                c.subType = unsigned(outMeta->getSubType(st, i));
                c.length = outMeta->getLength(st, i);
                c.offset = outMeta->getOffset(st, i);
                c.nullOffset = outMeta->getNullOffset(st, i);
                c.charSet = outMeta->getCharSet(st, i);
                c.scale = outMeta->getScale(st, i);
                FieldDef &d = m_defs[i];
                d.charSet = int(c.charSet);
                d.fixedLength = c.type == SQL_TEXT;
                if (d.kind == FieldKind::String)
                    d.size = int(c.length) / detail::bytesPerChar(c.charSet);
                else
                    d.size = int(c.length);
            }
        });
        if (!inputTaken) {
            releaseAll();
            return Singleton::Refused;
        }
        bool found = true;
        if (detail::g_traceHandler)
            detail::g_traceHandler(TraceEvent{TraceEvent::Open, m_sql, m_parsed.text, inputs, 0});
        try {
            guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
                att->execute(st, m_tra, unsigned(text.size()), text.constData(), unsigned(m_connection->sqlDialect()),
                             inMeta, inBuf.empty() ? nullptr : inBuf.data(), outMeta, m_outBuf.data());
            });
        } catch (const Error &e) {
            // For this kind of execute an empty result arrives as an error, though it is an
            // ordinary answer here.
            if (e.hasEngineCode(isc_stream_eof))
                found = false; // the select found no row
            else if (!e.isConnectionLost() && descriptionRefused(e)) {
                releaseAll();
                // A refused attempt leaves no column description behind.
                m_defs.clear();
                m_out.clear();
                if (detail::g_traceHandler)
                    detail::g_traceHandler(TraceEvent{TraceEvent::Closed, m_sql, m_parsed.text, {}, 0});
                return Singleton::Refused;
            } else
                throw;
        }
        releaseAll();
        // decodeRow below can throw while reading a blob, and the outer catch calls releaseAll
        // again; null pointers keep it from releasing twice.
        inMeta = outMeta = nullptr;
        m_isSelect = true;
        if (found)
            decodeRow(row);
        if (detail::g_traceHandler)
            detail::g_traceHandler(TraceEvent{TraceEvent::Closed, m_sql, m_parsed.text, {}, found ? 1 : 0});
        return found ? Singleton::Row : Singleton::NoRow;
    } catch (...) {
        releaseAll();
        throw;
    }
}

// The engine writes the new blob's identifier to blobId, which buildInput points into the input
// message, so the parameter's value is filled in by this call.
void Statement::writeBlob(const QByteArray &bytes, void *blobId)
{
    IAttachment *att = m_connection->attachment();
    guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
        IBlob *blob = att->createBlob(st, m_tra, static_cast<ISC_QUAD *>(blobId), 0, nullptr);
        try {
            const qsizetype chunk = 65535; // the largest segment, see readBlob
            // 150000 bytes go as segments of 65535, 65535 and 18930. Empty content writes no
            // segment and makes an empty blob.
            for (qsizetype pos = 0; pos < bytes.size(); pos += chunk) {
                const qsizetype n = qMin(chunk, bytes.size() - pos);
                blob->putSegment(st, unsigned(n), bytes.constData() + pos);
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
    });
}

namespace {
std::atomic<std::uint64_t> g_blobsRead{0};
} // namespace

std::uint64_t blobsRead()
{
    return g_blobsRead.load();
}

QByteArray Statement::readBlobById(Transaction *t, const QByteArray &blobId)
{
    // Anything that is not exactly one identifier long gives empty bytes without asking the
    // engine.
    if (blobId.size() != qsizetype(sizeof(ISC_QUAD)))
        return QByteArray();
    m_tra = t->handle();
    return readBlob(blobId.constData());
}

QByteArray Statement::readBlob(const void *blobId)
{
    IAttachment *att = m_connection->attachment();
    QByteArray out;
    guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
        ISC_QUAD id;
        // Copied into a proper ISC_QUAD because the source is plain bytes with no promised
        // alignment.
        std::memcpy(&id, blobId, sizeof id);
        IBlob *blob = att->openBlob(st, m_tra, &id, 0, nullptr);
        ++g_blobsRead;
        try {
            // The largest segment the wire protocol carries: over a network
            // each segment asked for is one request and answer.
            std::vector<char> buf(65535);
            for (;;) {
                unsigned got = 0;
                const int r = blob->getSegment(st, unsigned(buf.size()), buf.data(), &got);
                // RESULT_SEGMENT means the segment was longer than the buffer; the part received
                // is kept and the next call brings the rest. Other results end the loop.
                if (r == IStatus::RESULT_OK || r == IStatus::RESULT_SEGMENT)
                    out.append(buf.data(), got);
                else
                    break;
            }
            blob->close(st);
        } catch (...) {
            blob->release();
            throw;
        }
    });
    return out;
}

// Needs a finished prepare for the description, m_tra for blobs, and at least as many inputs as
// the engine counts parameters.
void Statement::buildInput(const std::vector<QVariant> &inputs)
{
    freeInput();
    m_inBuf.clear();
    if (!m_inDescribed)
        return;
    const unsigned count = guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) { return m_inDescribed->getCount(st); });
    if (count == 0)
        return;
    // Text and number values travel as text in the connection's character
    // set and are converted by the engine; blobs as blobs.
    std::vector<QByteArray> texts(count);
    std::vector<bool> isBlob(count, false);
    guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
        // The builder starts from the engine's own description, so a blob parameter keeps its
        // subtype and character set.
        IMetadataBuilder *b = m_inDescribed->getBuilder(st);
        try {
            for (unsigned i = 0; i < count; ++i) {
                const QVariant &v = inputs[i];
                // The parameter's type decides, not the value's: text bound to a blob column is
                // written as a blob, and bytes bound to a text column stay inline.
                const unsigned described = m_inDescribed->getType(st, i) & ~1u;
                if (described == SQL_BLOB) {
                    isBlob[i] = true;
                    b->setType(st, i, SQL_BLOB + 1);
                    continue;
                }
                if (!isNullValue(v)) {
                    // Bytes skip the encoding; this is how Query sends back text exactly as it was
                    // read.
                    if (v.typeId() == QMetaType::QByteArray) {
                        texts[i] = v.toByteArray();
                    } else {
                        texts[i] = gbk::encode(paramText(v), m_parsed.names[i]);
                    }
                }
                describeTextParam(st, b, i, v.typeId() == QMetaType::QByteArray, texts[i].size());
            }
            m_inMeta = b->getMetadata(st);
            b->release();
        } catch (...) {
            b->release();
            throw;
        }
        m_inBuf.assign(m_inMeta->getMessageLength(st), 0);
        for (unsigned i = 0; i < count; ++i) {
            unsigned char *data = m_inBuf.data() + m_inMeta->getOffset(st, i);
            short *nullFlag = reinterpret_cast<short *>(m_inBuf.data() + m_inMeta->getNullOffset(st, i));
            const QVariant &v = inputs[i];
            if (isNullValue(v)) {
                *nullFlag = -1;
                continue;
            }
            *nullFlag = 0;
            if (isBlob[i]) {
                QByteArray bytes;
                if (v.typeId() == QMetaType::QByteArray)
                    bytes = v.toByteArray();
                else
                    bytes = gbk::encode(v.toString(), m_parsed.names[i]);
                // The blob is created now, ahead of the statement, and in the same transaction
                // that will run it.
                writeBlob(bytes, data);
            } else {
                putVarying(data, texts[i]);
            }
        }
    });
}

void Statement::open(Transaction *t, const std::vector<QVariant> &inputs)
{
    prepare(t);
    // A statement has one cursor at a time, so opening again ends the previous run.
    closeCursor();
    // Set before buildInput, which may already create blobs in this transaction.
    m_tra = t->handle();
    buildInput(inputs);
    guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
        m_cursor = m_stmt->openCursor(st, m_tra, m_inMeta, m_inBuf.empty() ? nullptr : m_inBuf.data(),
                                      m_outMeta, 0);
    });
    m_fetched = 0;
    if (detail::g_traceHandler)
        detail::g_traceHandler(TraceEvent{TraceEvent::Open, m_sql, m_parsed.text, inputs, 0});
}

bool Statement::fetch(Row &row)
{
    if (!m_cursor)
        return false;
    const int r = guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) { return m_cursor->fetchNext(st, m_outBuf.data()); });
    // The end of the rows returns false but leaves the cursor open; closing it is the caller's
    // step.
    if (r != IStatus::RESULT_OK)
        return false;
    decodeRow(row);
    ++m_fetched;
    return true;
}

void Statement::decodeRow(Row &row)
{
    const size_t n = m_out.size();
    // Columns start as invalid variants, so a null column needs no more than to be skipped. The
    // side lists raw and blobIds stay empty until some column needs them, then get n entries.
    row.values.assign(n, QVariant());
    row.raw.clear();
    row.blobIds.clear();
    // Text whose bytes do not all decode keeps its bytes beside it.
    auto text = [&row, n](size_t i, const char *data, qsizetype size) {
        bool exact = true;
        QString s = gbk::decode(data, size, &exact);
        if (!exact) {
            if (row.raw.empty())
                row.raw.resize(n);
            row.raw[i] = QByteArray(data, size);
        }
        return s;
    };
    for (size_t i = 0; i < n; ++i) {
        const OutCol &c = m_out[i];
        const unsigned char *p = m_outBuf.data() + c.offset;
        if (*reinterpret_cast<const short *>(m_outBuf.data() + c.nullOffset))
            continue;
        QVariant &v = row.values[i];
        switch (c.type) {
        case SQL_TEXT: {
            if (c.charSet == detail::CS_OCTETS) {
                // Latin-1 maps each byte to the code point of the same number, FF to U+00FF, so no
                // byte is lost or altered.
                v = QString::fromLatin1(reinterpret_cast<const char *>(p), c.length);
                break;
            }
            // CHAR(n) arrives padded to n times the longest character; keep
            // the n characters the column declares.
            QString s = text(i, reinterpret_cast<const char *>(p), c.length);
            const qsizetype chars = m_defs[i].size;
            qsizetype end = s.size();
            // CHAR(10) at two bytes per character arrives as 20 bytes; "ab" decodes to 20
            // characters and is cut to 10. The loop stops at the first character that is not a
            // space, so real text is not shortened.
            while (end > chars && s.at(end - 1) == QLatin1Char(' '))
                --end;
            s.truncate(end);
            v = s;
            break;
        }
        case SQL_VARYING: {
            unsigned short len;
            std::memcpy(&len, p, sizeof len);
            // Binary strings keep every byte, as CHAR OCTETS does.
            if (c.charSet == detail::CS_OCTETS)
                v = QString::fromLatin1(reinterpret_cast<const char *>(p + 2), len);
            else
                v = text(i, reinterpret_cast<const char *>(p + 2), len);
            break;
        }
        case SQL_SHORT: {
            short x;
            std::memcpy(&x, p, sizeof x);
            // The integer types are widened and left unscaled: 123.45 in a column of scale 2 is
            // held as 12345, and the field's scale gives it meaning.
            v = qlonglong(x);
            break;
        }
        case SQL_LONG: {
            ISC_LONG x;
            std::memcpy(&x, p, sizeof x);
            v = qlonglong(x);
            break;
        }
        case SQL_INT64: {
            ISC_INT64 x;
            std::memcpy(&x, p, sizeof x);
            v = qlonglong(x);
            break;
        }
        case SQL_FLOAT: {
            float x;
            std::memcpy(&x, p, sizeof x);
            v = double(x);
            break;
        }
        case SQL_DOUBLE:
        case SQL_D_FLOAT: {
            double x;
            std::memcpy(&x, p, sizeof x);
            v = x;
            break;
        }
        case SQL_TYPE_DATE: {
            ISC_DATE x;
            std::memcpy(&x, p, sizeof x);
            v = kEpoch.addDays(x);
            break;
        }
        case SQL_TYPE_TIME: {
            ISC_TIME x;
            std::memcpy(&x, p, sizeof x);
            // Engine time runs in ten-thousandths of a second: 36000000 / 10 is 3600000 ms, or
            // 01:00. The last digit, finer than a millisecond, is dropped.
            v = QTime::fromMSecsSinceStartOfDay(int(x / 10));
            break;
        }
        case SQL_TIMESTAMP: {
            ISC_TIMESTAMP x;
            std::memcpy(&x, p, sizeof x);
            v = QDateTime(kEpoch.addDays(x.timestamp_date), QTime::fromMSecsSinceStartOfDay(int(x.timestamp_time / 10)));
            break;
        }
        case SQL_BLOB: {
            if (c.subType != 1 && !m_readBinaryBlobs) {
                // Not wanted now: left null, nothing read; the identifier
                // stays with the row for a later read.
                if (row.blobIds.empty())
                    row.blobIds.resize(n);
                row.blobIds[i] = QByteArray(reinterpret_cast<const char *>(p), qsizetype(sizeof(ISC_QUAD)));
                continue;
            }
            // The content is fetched while the row is decoded, so a wanted blob costs extra engine
            // calls for each row.
            QByteArray bytes = readBlob(p);
            if (c.subType == 1)
                v = text(i, bytes.constData(), bytes.size());
            else
                v = bytes;
            break;
        }
        case SQL_BOOLEAN:
            v = bool(*p);
            break;
        default:
            break;
        }
    }
}

void Statement::closeCursor()
{
    if (!m_cursor)
        return;
    IResultSet *rs = m_cursor;
    // Cleared before the close, so a close that fails is not tried again by the next open or the
    // destructor.
    m_cursor = nullptr;
    if (detail::g_traceHandler)
        detail::g_traceHandler(TraceEvent{TraceEvent::Closed, m_sql, m_parsed.text, {}, m_fetched});
    detail::Status st;
    try {
        rs->close(&st);
    } catch (const FbException &) {
        rs->release();
    }
}

// Runs a statement without opening a cursor. With countRows false the result is 0 whatever was
// written, so it says nothing about the rows.
unsigned Statement::execute(Transaction *t, const std::vector<QVariant> &inputs, bool countRows)
{
    prepare(t);
    closeCursor();
    m_tra = t->handle();
    buildInput(inputs);
    // A change of the metadata must not find objects in use by the
    // statements the connection keeps prepared.
    if (m_isDdl)
        m_connection->dropKeptStatements();
    if (detail::g_traceHandler)
        detail::g_traceHandler(TraceEvent{TraceEvent::Execute, m_sql, m_parsed.text, inputs, 0});
    return guard(m_connection, m_sql, [&](ThrowStatusWrapper *st) {
        // A statement that returns columns, such as an insert with RETURNING, needs a buffer to
        // put them in; they are not decoded here.
        m_stmt->execute(st, m_tra, m_inMeta, m_inBuf.empty() ? nullptr : m_inBuf.data(), m_outMeta,
                        m_outMeta ? m_outBuf.data() : nullptr);
        return countRows ? unsigned(m_stmt->getAffectedRecords(st)) : 0u;
    });
}

} // namespace fbd
