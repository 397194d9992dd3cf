#pragma once
// One prepared statement with its input and output messages. Internal to
// the layer: queries, update statements and plain statements run on it.
#include "fbdata/DataSet.h"
#include "fbdata/Field.h"

#include "SqlParams.h"

#include <QByteArray>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <vector>

namespace Firebird { class ThrowStatusWrapper; class IStatement; class IResultSet; class IMessageMetadata; class ITransaction; class IAttachment; }

namespace fbd {

class Connection;
class Transaction;

class Statement
{
public:
    Statement(Connection *connection, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    const QString &sql() const { return m_sql; }
    const std::vector<QString> &paramNames() const { return m_parsed.names; }
    Connection *connection() const { return m_connection.data(); }

    // Prepares on first use; the output description is known afterwards.
    void prepare(Transaction *t);
    const std::vector<FieldDef> &outputDefs() const { return m_defs; }
    bool isSelect() const { return m_isSelect; }

    // Opens a cursor with one value per parameter position.
    void open(Transaction *t, const std::vector<QVariant> &inputs);
    bool fetch(Row &row);
    void closeCursor();
    bool cursorOpen() const { return m_cursor != nullptr; }
    // The bytes of a blob by its identifier (8 bytes) in transaction t.
    QByteArray readBlobById(Transaction *t, const QByteArray &blobId);

    // Whether fetched rows bring the bytes of binary blob columns (the
    // default) or leave those columns null without reading them.
    void setReadBinaryBlobs(bool on) { m_readBinaryBlobs = on; }

    // Runs a statement that returns no cursor; rows affected (0 when
    // countRows is off: over a server the count is a request of its own).
    unsigned execute(Transaction *t, const std::vector<QVariant> &inputs, bool countRows = true);

    // Prepares and runs a statement that returns no rows in a single
    // request, every parameter as text for the engine to convert (blob
    // columns included); how many rows it wrote is not known. Refused: a
    // value the engine did not take as given (nothing was written), or one
    // that cannot travel as text (bytes, text longer than a string
    // parameter holds); the caller runs the statement the prepared way.
    enum class Once { Done, Refused };
    Once executeOnce(Transaction *t, const std::vector<QVariant> &inputs);

    // Prepares, executes and returns the one row of a select in a single
    // request to the engine (no statement handle is kept), with the result
    // described by `columns` instead of by a prepare: the engine converts
    // each value to the described column. Parameters travel as text.
    // Refused: the engine did not take the description (another number of
    // columns, a value that does not convert or fit) or the select found
    // more than one row; nothing was read, and the caller runs the
    // statement the prepared way.
    enum class Singleton { Row, NoRow, Refused };
    Singleton executeSingleton(Transaction *t, const std::vector<QVariant> &inputs,
                               const std::vector<FieldDef> &columns, Row &row);
    // Whether the statement is prepared here or kept prepared by its
    // connection: running it costs no prepare.
    bool preparedOrKept() const;

    // The attachment is gone: its cursor and prepared statement went with
    // it. The handles are forgotten without a call to the engine (a call on
    // them can block or throw inside the client library); the statement is
    // prepared again at its next use.
    void abandon();

private:
    void buildInput(const std::vector<QVariant> &inputs);
    // An input message of text values without a prepare; false when a
    // value cannot travel as text.
    bool textInput(Firebird::ThrowStatusWrapper *st, const std::vector<QVariant> &inputs,
                   Firebird::IMessageMetadata *&meta, std::vector<unsigned char> &buf, bool bytesAllowed);
    void decodeRow(Row &row);
    QByteArray readBlob(const void *blobId);
    void writeBlob(const QByteArray &bytes, void *blobId);
    void freeInput();

    QPointer<Connection> m_connection;
    QByteArray m_engineText; // as prepared
    QString m_sql;
    detail::ParsedSql m_parsed;
    Firebird::IStatement *m_stmt = nullptr;
    Firebird::IResultSet *m_cursor = nullptr;
    Firebird::IMessageMetadata *m_inDescribed = nullptr;
    Firebird::IMessageMetadata *m_inMeta = nullptr;
    Firebird::IMessageMetadata *m_outMeta = nullptr;
    Firebird::ITransaction *m_tra = nullptr; // transaction of the current call
    std::vector<unsigned char> m_inBuf;
    std::vector<unsigned char> m_outBuf;
    std::vector<FieldDef> m_defs;
    struct OutCol { unsigned type, subType, length, offset, nullOffset, charSet; int scale; };
    std::vector<OutCol> m_out;
    bool m_isSelect = false;
    bool m_isDdl = false;
    bool m_readBinaryBlobs = true;
    int m_fetched = 0;
};

} // namespace fbd
