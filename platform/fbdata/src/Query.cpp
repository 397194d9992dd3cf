/*
 * Runs a select for the dataset base class and writes edited rows back with the statements of the
 * update object. Setting the SQL parses out its parameters; opening binds their values by name,
 * fetching pulls rows from the cursor or from a single row read ahead, and closing lets go of
 * cursor and transaction. Posts and deletes take their values from the row's fields. A lost
 * connection only marks the statements stale, so code about to use one first asks for the
 * attachment and then drops the stale ones. The end of the bound transaction closes the dataset.
 */
#include "fbdata/Query.h"

#include "Statement.h"
#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "fbdata/Gbk.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"

#include <utility>

namespace fbd {

Query::Query(QObject *parent) : DataSet(parent) {}

Query::~Query()
{
    // An exception leaving a destructor would end the program, so a failing close is swallowed.
    try {
        close();
    } catch (...) {
    }
}

void Query::setDatabase(Connection *c)
{
    if (m_database == c)
        return;
    close();
    if (m_database)
        disconnect(m_database, nullptr, this, nullptr);
    // Each statement holds a pointer to the connection it was made for, so none may outlive the
    // switch to another database.
    dropStatements();
    m_database = c;
    if (c) {
        // Statements belong to the attachment: drop them before it goes.
        // A lost attachment invalidates the prepared statements; they are
        // made again at their next use. The dataset keeps its rows and any
        // edit in progress, so a later post can run on the new attachment.
        connect(c, &Connection::connectionLost, this, [this] {
            m_stale = true;
            // Abandoning just forgets the engine handles, since no call on the dead attachment can
            // succeed. The Statement objects stay until dropStaleStatements removes them.
            for (auto *s : {&m_statement, &m_insertStmt, &m_modifyStmt, &m_deleteStmt})
                if (*s)
                    (*s)->abandon();
            for (auto &[text, kept] : m_prepared)
                kept->abandon();
            stopFetching();
        });
        connect(c, &Connection::aboutToDisconnect, this, [this] {
            try {
                close();
            } catch (...) {
            }
            dropStatements();
        });
    }
}

void Query::setTransaction(Transaction *t)
{
    if (m_transaction == t)
        return;
    close();
    // Prepared statements stay, because the transaction is handed to them anew at each open or
    // execute.
    m_transaction = t;
}

Transaction *Query::transaction() const
{
    if (m_transaction)
        return m_transaction;
    return m_database ? m_database->defaultTransaction() : nullptr;
}

void Query::setSql(const QString &sql)
{
    close();
    if (sql == m_sql)
        return; // the prepared statement and the parameter values stay
    // The described columns belong to the old text; with the list empty, doOpen takes the prepared
    // way until it is filled again.
    m_singletonColumns.clear();
    constexpr size_t kKept = 16;
    if (m_statement) {
        // At 16 kept texts the front entry goes before the current one is appended, so the list
        // does not grow past 16.
        if (m_prepared.size() >= kKept)
            m_prepared.erase(m_prepared.begin()); // the one used longest ago
        m_prepared.emplace_back(m_sql, std::move(m_statement));
    }
    m_sql = sql;
    // A statement found here is moved out of the list, so it has one owner at a time: m_statement
    // or m_prepared.
    for (auto it = m_prepared.begin(); it != m_prepared.end(); ++it)
        if (it->first == sql) {
            m_statement = std::move(it->second);
            m_prepared.erase(it);
            break;
        }
    // Parameter values survive only for names the new text still has.
    std::vector<Param> kept;
    // The parser gives a name for each position, but values are held once per name, compared
    // without case: ":Id ... :ID" makes one parameter, spelled Id.
    for (const QString &name : detail::parseSql(sql).names) {
        bool seen = false;
        for (const Param &p : kept)
            if (p.name().compare(name, Qt::CaseInsensitive) == 0)
                seen = true;
        if (seen)
            continue;
        Param p(name);
        for (const Param &old : m_params)
            if (old.name().compare(name, Qt::CaseInsensitive) == 0)
                p.setValue(old.value());
        kept.push_back(p);
    }
    m_params = std::move(kept);
}

// The reference points into m_params and is good until setSql replaces that list with a new one.
Param &Query::paramByName(const QString &name)
{
    for (Param &p : m_params)
        if (p.name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    throw Error(QStringLiteral("找不到参数“%1” (parameter not found)").arg(name), 0, 0, m_sql);
}

QStringList Query::paramNames() const
{
    QStringList out;
    for (const Param &p : m_params)
        out << p.name();
    return out;
}

Statement &Query::mainStatement()
{
    if (!m_database)
        throw Error(QStringLiteral("查询“%1”没有指定数据库 (no database)").arg(objectName()), 0, 0, m_sql);
    // This must come before the stale check: asking for the attachment may reconnect, and
    // statements from the lost one have to be gone before anything is prepared on the new one.
    m_database->attachment(); // throws "not connected"
    dropStaleStatements();
    if (m_sql.trimmed().isEmpty())
        throw Error(QStringLiteral("查询“%1”没有语句 (empty SQL)").arg(objectName()));
    if (!m_statement)
        m_statement = std::make_unique<Statement>(m_database, m_sql);
    return *m_statement;
}

// Called after the open has succeeded, so a failed open leaves no binding behind. A cursor cannot
// outlive its transaction, hence the close when it ends.
void Query::attachToTransaction(Transaction *t)
{
    if (m_boundTransaction == t)
        return;
    detachFromTransaction();
    m_boundTransaction = t;
    m_endConn = connect(t, &Transaction::ended, this, [this] {
        try {
            close();
        } catch (...) {
        }
    });
}

void Query::detachFromTransaction()
{
    if (m_endConn)
        disconnect(m_endConn);
    m_endConn = {};
    m_boundTransaction = nullptr;
}

namespace {

Transaction *startedTransaction(const Query &q, const QString &sql)
{
    Transaction *t = q.transaction();
    if (!t)
        throw Error(QStringLiteral("查询“%1”没有指定事务 (no transaction)").arg(q.objectName()), 0, 0, sql);
    // A transaction is started by its first use here; one already running is joined as it is.
    if (!t->inTransaction())
        t->start();
    return t;
}

// Gives one value per marker, in marker order, so names A, B, A yield three values. A name without
// a parameter yields an invalid QVariant, which is sent as NULL.
std::vector<QVariant> valuesFor(const std::vector<QString> &names, const std::vector<Param> &params)
{
    std::vector<QVariant> out;
    out.reserve(names.size());
    for (const QString &n : names) {
        QVariant v;
        for (const Param &p : params)
            if (p.name().compare(n, Qt::CaseInsensitive) == 0) {
                v = p.value();
                break;
            }
        out.push_back(v);
    }
    return out;
}

} // namespace

void Query::doOpen(std::vector<FieldDef> &defs)
{
    Statement &s = mainStatement();
    Transaction *t = startedTransaction(*this, m_sql);
    // A one-row select over a network: one request where a prepare and an
    // execute would take two. A statement prepared already costs one
    // request either way and is run as it is.
    if (!m_singletonColumns.empty() && Connection::isServerName(m_database->databaseName()) &&
        !s.preparedOrKept()) {
        // A separate Statement makes the attempt, so a refusal leaves s untouched and the code
        // below runs it the prepared way.
        Statement once(m_database, m_sql);
        once.setReadBinaryBlobs(m_readsBinaryBlobs);
        auto row = std::make_unique<Row>();
        const Statement::Singleton r = once.executeSingleton(t, valuesFor(once.paramNames(), m_params),
                                                             m_singletonColumns, *row);
        if (r != Statement::Singleton::Refused) {
            // From here doFetch serves the row from m_singletonRow without a cursor. With no row
            // found the dataset is open but empty.
            m_singletonOpen = true;
            if (r == Statement::Singleton::Row)
                m_singletonRow = std::move(row);
            attachToTransaction(t);
            defs = once.outputDefs();
            return;
        }
    }
    s.setReadBinaryBlobs(m_readsBinaryBlobs);
    s.open(t, valuesFor(s.paramNames(), m_params));
    attachToTransaction(t);
    defs = s.outputDefs();
}

bool Query::doFetch(Row &row)
{
    if (m_singletonOpen) {
        if (!m_singletonRow)
            return false;
        row = std::move(*m_singletonRow);
        m_singletonRow.reset();
        return true;
    }
    // After a lost connection the fetch reports the end of rows instead of failing; rows already
    // in the dataset stay.
    if (m_stale || !m_statement || !m_statement->cursorOpen())
        return false;
    if (!m_statement->fetch(row)) {
        // The cursor is closed as soon as the rows run out, not when the dataset closes; further
        // fetches then stop at the cursorOpen test.
        m_statement->closeCursor();
        return false;
    }
    return true;
}

void Query::doClose()
{
    m_modifyLocked = false;
    m_singletonOpen = false;
    m_singletonRow.reset();
    // A stale statement was abandoned and has no cursor left to close.
    if (m_statement && !m_stale)
        m_statement->closeCursor();
    detachFromTransaction();
}

QByteArray Query::readBinaryBlob(const QByteArray &blobId)
{
    if (blobId.isEmpty())
        return QByteArray();
    Statement &s = mainStatement();
    return s.readBlobById(startedTransaction(*this, m_sql), blobId);
}

void Query::execSql()
{
    close();
    Statement &s = mainStatement();
    Transaction *t = startedTransaction(*this, m_sql);
    m_rowsAffected = int(s.execute(t, valuesFor(s.paramNames(), m_params)));
}

void Query::dropStaleStatements()
{
    if (!m_stale)
        return;
    // The statements were abandoned when the flag was set, so destroying them makes no close or
    // free call to the engine.
    m_stale = false;
    dropStatements();
}

void Query::dropStatements()
{
    m_statement.reset();
    m_prepared.clear();
    m_insertStmt.reset();
    m_modifyStmt.reset();
    m_deleteStmt.reset();
}

std::vector<QVariant> Query::updateValues(const QString &sql, const std::vector<QString> &names, const Row &row,
                                          bool hasOld)
{
    std::vector<QVariant> values;
    values.reserve(names.size());
    for (const QString &name : names) {
        // OLD_NAME means field NAME as it was before the edit; the prefix is matched without case
        // and cut off for the lookup.
        const bool old = name.startsWith(QLatin1String("OLD_"), Qt::CaseInsensitive);
        const QString fieldName = old ? name.mid(4) : name;
        Field *f = findField(fieldName);
        if (!f)
            throw Error(QStringLiteral("更新语句的参数“%1”没有对应的字段").arg(name), 0, 0, sql);
        // An insert has no earlier values, so there an OLD_ name reads the current ones.
        const std::vector<QVariant> &src = (old && hasOld) ? row.old : row.values;
        QVariant v = src[size_t(f->index())];
        const size_t i = size_t(f->index());
        // A text still as read goes back with its bytes as read, whatever
        // they are; only changed text is encoded.
        const bool asRead = old ? hasOld : !currentChanged(f->index());
        // raw is empty when the whole row decoded exactly, and an entry is empty when that field
        // did, hence both tests.
        if (asRead && i < row.raw.size() && !row.raw[i].isEmpty()) {
            values.push_back(row.raw[i]);
            continue;
        }
        // A Numeric is read as its unscaled integer, 12345 for 123.45 at scale 2, so sending it
        // bare would be wrong by the scale.
        if (f->kind() == FieldKind::Numeric && v.isValid() && !v.isNull())
            v = f->format(v); // exact decimal text
        if (f->isText() && v.isValid() && !v.isNull() && !gbk::canEncode(v.toString()))
            gbk::encode(v.toString(), f->name()); // throws, naming the field
        values.push_back(v);
    }
    return values;
}

void Query::runUpdate(const QString &sql, const Row &row, bool hasOld, std::unique_ptr<Statement> &cache)
{
    m_database->attachment(); // reattaches after a lost connection
    // cache refers to one of the members that this call resets, so the test for a usable statement
    // has to come after it.
    dropStaleStatements();
    if (!cache || cache->sql() != sql || cache->connection() != m_database)
        cache = std::make_unique<Statement>(m_database, sql);
    const std::vector<QVariant> values = updateValues(sql, cache->paramNames(), row, hasOld);
    Transaction *t = startedTransaction(*this, sql);
    m_rowsAffected = int(cache->execute(t, values));
}

void Query::runUncounted(const QString &sql, const Row &row, bool hasOld, std::unique_ptr<Statement> &cache)
{
    m_database->attachment();
    dropStaleStatements();
    if (!cache || cache->sql() != sql || cache->connection() != m_database)
        cache = std::make_unique<Statement>(m_database, sql);
    const std::vector<QVariant> values = updateValues(sql, cache->paramNames(), row, hasOld);
    Transaction *t = startedTransaction(*this, sql);
    // -1 stands for "not counted", which differs from 0, "no row written".
    m_rowsAffected = -1;
    // Over a network: one request where a prepare, an execute and the
    // count would take three.
    if (Connection::isServerName(m_database->databaseName()) && !cache->preparedOrKept()) {
        // If the single request is refused, the same values go through the cached statement below.
        Statement once(m_database, sql);
        if (once.executeOnce(t, values) == Statement::Once::Done)
            return;
    }
    cache->execute(t, values, false);
}

void Query::doPost(Row &row, bool inserting)
{
    if (!m_update)
        throw Error(QStringLiteral("查询“%1”是只读的 (no update statements)").arg(objectName()), 0, 0, m_sql);
    // The lock is good for one post: it is cleared before the write, so a post that throws does
    // not leave it set for the next.
    const bool locked = std::exchange(m_modifyLocked, false);
    // A row inserted from its values is one row, or the engine says why
    // not: its count is not asked.
    if (inserting)
        runUncounted(m_update->insertSql, row, false, m_insertStmt);
    else if (locked)
        runUncounted(m_update->modifySql, row, true, m_modifyStmt);
    else {
        runUpdate(m_update->modifySql, row, true, m_modifyStmt);
        // This check needs the real count, which is why a modify without the lock goes through
        // runUpdate.
        if (m_rowsAffected == 0) {
            // The row to change is gone: a write of nothing is no success.
            Error e(QStringLiteral("要修改的记录已不存在 (the modify statement wrote no row)"), 0, 0,
                    m_update->modifySql);
            e.setRowGone(true);
            throw e;
        }
    }
}

int Query::declaredPrecision(const Field &field)
{
    const FieldDef &d = field.def();
    // A computed column has no table or source column to look up, and reports 0.
    if (!m_database || d.relation.isEmpty() || d.origin.isEmpty())
        return 0;
    return m_database->declaredPrecision(d.relation, d.origin, transaction());
}

void Query::doDelete(Row &row)
{
    m_modifyLocked = false;
    if (!m_update)
        throw Error(QStringLiteral("查询“%1”是只读的 (no update statements)").arg(objectName()), 0, 0, m_sql);
    // Unlike a modify, a delete that finds no row is not an error; m_rowsAffected is then 0.
    runUpdate(m_update->deleteSql, row, true, m_deleteStmt);
}

} // namespace fbd
