#pragma once
// A dataset over one SQL statement. Named parameters `:Name` match without
// regard to case; a name used twice takes one value; nothing inside string
// literals or comments counts as a parameter. With an UpdateSql attached,
// edited rows are written back at post and removed at delete.
#include "fbdata/DataSet.h"
#include "fbdata/Connection.h"
#include "fbdata/Param.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"

#include <QPointer>
#include <QStringList>

#include <memory>
#include <vector>

namespace fbd {

class Connection;
class Transaction;
class UpdateSql;
class Statement;

class FBDATA_EXPORT Query : public DataSet
{
    Q_OBJECT
public:
    explicit Query(QObject *parent = nullptr);
    ~Query() override;

    void setDatabase(Connection *c);
    Connection *database() const { return m_database; }
    // The query's own transaction; without one it uses the connection's
    // default transaction. A transaction not yet started starts at open.
    void setTransaction(Transaction *t);
    Transaction *transaction() const; // own or the connection's default

    void setSql(const QString &sql);
    QString sql() const { return m_sql; }

    Param &paramByName(const QString &name); // throws Error when missing
    QStringList paramNames() const;

    void setUpdateObject(UpdateSql *u) { m_update = u; }
    UpdateSql *updateObject() const { return m_update; }

    // Off: the rows of the next opens leave binary blob columns null and
    // read none of their bytes, for a caller that only needs to know which
    // rows there are (over a network each blob costs requests and its
    // size). On by default; text blobs are always read.
    void setReadsBinaryBlobs(bool on) { m_readsBinaryBlobs = on; }
    bool readsBinaryBlobs() const { return m_readsBinaryBlobs; }
    // The bytes of a blob the query's rows left unread (Field::blobId), read
    // in the transaction the query's open used. Throws Error as any engine
    // call does; an empty identifier gives no bytes.
    QByteArray readBinaryBlob(const QByteArray &blobId);

    // The select returns at most one row, of these columns (names, kinds,
    // widths as the table declares them, text with its character set). Over a server connection a text
    // not prepared yet is then prepared, run and answered with its row in
    // one request instead of two: the engine converts each value to the
    // described column. Where the engine does not take the description
    // (the table has other columns, a value does not fit) or the select
    // finds more than one row, the open runs the prepared way and gives
    // what that gives. Parameters of such a select are never blobs. A new
    // text (setSql) forgets the description.
    void setSingletonColumns(std::vector<FieldDef> columns) { m_singletonColumns = std::move(columns); }

    // Runs a statement that returns no rows (insert, update, delete, DDL).
    void execSql();
    // Rows affected by the last execSql() or write-back; -1 when the
    // write-back did not ask (an insert, a modify of a locked row).
    int rowsAffected() const { return m_rowsAffected; }

    // The row the next post's modify statement writes is held locked by
    // this transaction (read "with lock" and found just before), so the
    // write cannot miss it: that post does not ask the engine how many rows
    // it wrote (over a server a request of its own), and over a server a
    // modify not prepared yet is prepared and run in one request. A post
    // ends it, as does any other write-back or a close.
    void setModifyOfLockedRow(bool on) { m_modifyLocked = on; }

    int declaredPrecision(const Field &field) override;

protected:
    void doOpen(std::vector<FieldDef> &defs) override;
    bool doFetch(Row &row) override;
    void doClose() override;
    void doPost(Row &row, bool inserting) override;
    void doDelete(Row &row) override;

private:
    Statement &mainStatement();
    void runUpdate(const QString &sql, const Row &row, bool hasOld, std::unique_ptr<Statement> &cache);
    std::vector<QVariant> updateValues(const QString &sql, const std::vector<QString> &names, const Row &row,
                                       bool hasOld);
    void runUncounted(const QString &sql, const Row &row, bool hasOld, std::unique_ptr<Statement> &cache);
    void detachFromTransaction();
    void dropStaleStatements();
    void dropStatements();
    void attachToTransaction(Transaction *t);

    QPointer<Connection> m_database;
    QPointer<Transaction> m_transaction;
    QPointer<Transaction> m_boundTransaction; // the one whose end closes us
    QMetaObject::Connection m_endConn;
    QString m_sql;
    std::vector<Param> m_params;
    QPointer<UpdateSql> m_update;
    std::unique_ptr<Statement> m_statement;
    // Statements of texts this query ran before, kept prepared: a scratch
    // query that goes round the same few texts prepares each once.
    std::vector<std::pair<QString, std::unique_ptr<Statement>>> m_prepared;
    std::unique_ptr<Statement> m_insertStmt, m_modifyStmt, m_deleteStmt;
    QString m_insertSqlCached, m_modifySqlCached, m_deleteSqlCached;
    int m_rowsAffected = 0;
    bool m_stale = false; // statements belong to a lost attachment
    bool m_readsBinaryBlobs = true;
    std::vector<FieldDef> m_singletonColumns;
    bool m_modifyLocked = false;
    bool m_singletonOpen = false; // the open ran in one request; its row is m_singletonRow
    std::unique_ptr<Row> m_singletonRow;
};

} // namespace fbd
