#pragma once
// A transaction on one connection, configured by parameter names as the
// host's other modules spell them ("read_committed", "rec_version",
// "nowait", "concurrency", "wait", "read", "write", ...). Making it inactive
// rolls back.
#include "fbdata/Export.h"

#include <QObject>
#include <QPointer>

#include "fbdata/Connection.h"
#include <QStringList>

#include <vector>

namespace Firebird { class ITransaction; }

namespace fbd {

class Connection;
class DataSet;

class FBDATA_EXPORT Transaction : public QObject
{
    Q_OBJECT
public:
    explicit Transaction(QObject *parent = nullptr);
    ~Transaction() override;

    void setDefaultDatabase(Connection *c);
    Connection *defaultDatabase() const { return m_database; }
    void setParams(const QStringList &params) { m_params = params; }
    QStringList params() const { return m_params; }

    void start();
    void commit();
    void rollback();
    void commitRetaining();
    void rollbackRetaining();
    bool inTransaction() const { return m_handle != nullptr; }
    bool active() const { return inTransaction(); }
    void setActive(bool on); // false rolls back an open transaction

    Firebird::ITransaction *handle() const; // throws Error when not started

signals:
    // The transaction ended (commit or rollback, not the retaining forms):
    // datasets on it close.
    void ended();

private:
    void onDisconnect();
    std::vector<unsigned char> buildTpb() const;

    QPointer<Connection> m_database;
    QStringList m_params;
    Firebird::ITransaction *m_handle = nullptr;
};

} // namespace fbd
