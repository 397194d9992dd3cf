#pragma once
// A statement without a dataset: execute it, or read its rows one by one.
#include "fbdata/Query.h"

namespace fbd {

class FBDATA_EXPORT SqlStatement : public QObject
{
    Q_OBJECT
public:
    explicit SqlStatement(QObject *parent = nullptr);

    void setDatabase(Connection *c) { m_query.setDatabase(c); }
    Connection *database() const { return m_query.database(); }
    void setTransaction(Transaction *t) { m_query.setTransaction(t); }
    Transaction *transaction() const { return m_query.transaction(); }
    void setSql(const QString &sql) { m_query.setSql(sql); }
    QString sql() const { return m_query.sql(); }
    Param &paramByName(const QString &name) { return m_query.paramByName(name); }
    // See Query::setSingletonColumns.
    void setSingletonColumns(std::vector<FieldDef> columns) { m_query.setSingletonColumns(std::move(columns)); }

    void execQuery();   // opens the result; the first row is current
    void execute();     // runs a statement that returns no rows
    bool eof() const { return m_query.active() ? m_query.eof() : true; }
    void next() { m_query.next(); }
    Field *fieldByName(const QString &name) const { return m_query.fieldByName(name); }
    void close() { m_query.close(); }
    bool open() const { return m_query.active(); }

private:
    Query m_query;
};

} // namespace fbd
