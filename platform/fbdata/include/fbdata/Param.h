#pragma once
#include "fbdata/Export.h"

#include <QByteArray>
#include <QString>
#include <QVariant>

namespace fbd {

// A named statement parameter. The value is sent with the type the statement
// expects; a QByteArray goes to a blob as it stands.
class FBDATA_EXPORT Param
{
public:
    explicit Param(QString name) : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }

    void setValue(const QVariant &v) { m_value = v; }
    void setString(const QString &s) { m_value = s; }
    void setInteger(qint64 v) { m_value = qlonglong(v); }
    void setFloat(double v) { m_value = v; }
    void setBytes(const QByteArray &b) { m_value = b; }
    void setNull() { m_value = QVariant(); }
    const QVariant &value() const { return m_value; }
    bool isNull() const { return !m_value.isValid() || m_value.isNull(); }

private:
    QString m_name;
    QVariant m_value;
};

} // namespace fbd
