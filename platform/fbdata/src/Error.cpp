/*
 * Holds a failure as one throwable Error, with its message, SQLCODE, engine codes and SQL text,
 * and sorts it into kinds by code. isConflict() searches the whole m_codes list, so a conflict
 * that is not the leading code is still recognised.
 */
#include "fbdata/Error.h"

#include <firebird/Interface.h>

namespace fbd {

Error::Error(const QString &message, int sqlCode, long engineCode, const QString &sql)
    : std::runtime_error(message.toStdString()),
      m_message(message),
      m_sqlCode(sqlCode),
      m_engineCode(engineCode),
      m_sql(sql)
{
    // Zero stands for no engine code, so nothing is listed and describe() leaves the bracketed
    // codes out.
    if (engineCode)
        m_codes.append(engineCode);
}

bool Error::isConflict() const
{
    for (long c : m_codes)
        if (c == isc_lock_conflict || c == isc_update_conflict || c == isc_deadlock ||
            c == isc_lock_timeout || c == isc_concurrent_transaction)
            return true;
    return false;
}

bool Error::isWrongOnDiskStructure() const
{
    return hasEngineCode(isc_wrong_ods) || hasEngineCode(isc_bad_db_format);
}

bool Error::isOpenInAnotherProcess() const
{
    return hasEngineCode(isc_already_opened);
}

bool Error::isNotConnected() const
{
    return hasEngineCode(isc_bad_db_handle);
}

bool Error::isCancelled() const
{
    return hasEngineCode(isc_cancelled);
}

QString Error::describe() const
{
    QString s = m_message;
    if (m_engineCode)
        s += QStringLiteral(" [SQLCODE %1, error %2]").arg(m_sqlCode).arg(m_engineCode);
    if (!m_sql.isEmpty())
        s += QStringLiteral("\nSQL: ") + m_sql;
    return s;
}

} // namespace fbd
