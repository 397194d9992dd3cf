#pragma once
// One exception type for every failure of the data-access layer: the engine's
// own message (decoded to Unicode), its SQLCODE and GDS error code, and the
// statement that failed, if any.
#include "fbdata/Export.h"

#include <QList>
#include <QString>
#include <stdexcept>

namespace fbd {

class FBDATA_EXPORT Error : public std::runtime_error
{
public:
    explicit Error(const QString &message, int sqlCode = 0, long engineCode = 0,
                   const QString &sql = QString());

    QString message() const { return m_message; }
    int sqlCode() const { return m_sqlCode; }
    long engineCode() const { return m_engineCode; }
    QString sql() const { return m_sql; }

    // Message followed by the failing statement, for logs of tests and tools.
    QString describe() const;

    // The attachment is gone (server stopped, network broken, database shut
    // down): the connection drops its engine handles and reattaches at its
    // next use.
    bool isConnectionLost() const { return m_connectionLost; }
    void setConnectionLost(bool on) { m_connectionLost = on; }

    // A modify statement wrote no row: the row it was to change is gone
    // (another user deleted it). The post failed; nothing was written.
    bool isRowGone() const { return m_rowGone; }
    void setRowGone(bool on) { m_rowGone = on; }
    // A value the field cannot take (malformed or out of its range); the
    // field keeps its previous value.
    bool isBadValue() const { return m_badValue; }
    void setBadValue(bool on) { m_badValue = on; }

    // Every GDS code of the engine's status vector, in order (the first is
    // engineCode()); empty for failures of this layer itself.
    const QList<long> &engineCodes() const { return m_codes; }
    void setEngineCodes(const QList<long> &codes) { m_codes = codes; }
    bool hasEngineCode(long code) const { return m_codes.contains(code); }

    // Another transaction holds or changed the same rows: lock conflict,
    // update conflict, deadlock, lock time-out. Trying again later can work.
    bool isConflict() const;
    // The file was made by an engine with another on-disk structure (or is no
    // database file at all of this engine).
    bool isWrongOnDiskStructure() const;
    // The file is open in another process whose embedded engine holds it
    // for itself ("Database already opened with engine instance,
    // incompatible with current").
    bool isOpenInAnotherProcess() const;
    // The connection was never opened, or was closed (no attachment).
    bool isNotConnected() const;
    // The call was cancelled (the waiting notice's button).
    bool isCancelled() const;

private:
    QString m_message;
    int m_sqlCode;
    long m_engineCode;
    QString m_sql;
    bool m_connectionLost = false;
    bool m_rowGone = false;
    bool m_badValue = false;
    QList<long> m_codes;
};

} // namespace fbd
