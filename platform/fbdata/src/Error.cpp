#include "fbdata/Error.h"

namespace fbd {

Error::Error(const QString &message, int sqlCode, long engineCode, const QString &sql)
    : std::runtime_error(message.toStdString()),
      m_message(message),
      m_sqlCode(sqlCode),
      m_engineCode(engineCode),
      m_sql(sql)
{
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
