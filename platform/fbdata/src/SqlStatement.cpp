/*
 * Runs its query either as an opened select or as a plain execution.
 */
#include "fbdata/SqlStatement.h"

namespace fbd {

SqlStatement::SqlStatement(QObject *parent) : QObject(parent) {}

void SqlStatement::execQuery()
{
    m_query.close();
    m_query.open();
}

void SqlStatement::execute()
{
    m_query.execSql();
}

} // namespace fbd
