#pragma once
// The module's data module: its own connection and default transaction, the
// choice of the connection every window of the module uses (the host's, or
// the own one), and the binding of a window's data-access components to it.
#include <QObject>
#include <QStringList>

#include <exception>

namespace fbd {
class Connection;
class Transaction;
}

namespace orva {

class TDM0Data : public QObject
{
    Q_OBJECT
public:
    // Created without owner by ShowForm; runs DataModuleCreate.
    explicit TDM0Data(QObject *owner = nullptr);
    // Runs DataModuleDestroy, then frees the own components. The host's
    // connection is never closed or freed here.
    ~TDM0Data() override;

    // The connection the module's windows use: the own component (object
    // name "IBD") or the host's connection after AttachDatabase.
    fbd::Connection *IBD = nullptr;
    // Default transaction of the own connection: read_committed, rec_version,
    // nowait; inactive until the own connection is opened.
    fbd::Transaction *IBT = nullptr;
    // The own connection, recorded by AttachDatabase before IBD is
    // redirected; null before that.
    fbd::Connection *OwnIBD = nullptr;

    // The own connection component, whatever IBD names.
    fbd::Connection *OwnConnection() const { return m_ownConnection; }

    // With a connection: IBD := it, nothing is opened. Without: opens the own
    // connection at GetDatabasePath() and starts IBT; a server database
    // whose login neither the environment nor the store gives is logged in
    // to through fk::openAskingLogin, and the user name that worked is kept
    // as DBUser (a cancelled login fails like any other). False, without any
    // message, when that fails; the own connection keeps the new name, and
    // the error that a later use of it raises says where and why
    // (DescribeOpenFailure).
    bool AttachDatabase(fbd::Connection *db);

    // Attaches (unbind false) or detaches (unbind true) the data-access
    // components of `window`: every QObject below it, depth first in child
    // (creation) order - a child's own children follow it before its next
    // sibling. Each component is tested against the three kinds
    // independently, in this order:
    //   fbd::SqlStatement   database := IBD   | close, database := none
    //   fbd::Query          database := IBD   | close, database := none
    //   fbd::Transaction    default db := IBD | make inactive (rolls back),
    //                                           default db := none
    // Other objects (update statements, in-memory tables, data sources,
    // widgets) are left alone. Errors propagate.
    void BindFormDataSets(QObject *window, bool unbind);

    // Login parameters of the own connection: "user_name=" from the store
    // value DBUser when set. Passwords are never kept in the store: the
    // client library takes ISC_USER / ISC_PASSWORD from the environment
    // when no user is given here (the embedded engine needs neither), and
    // AttachDatabase asks for the password when the environment has none.
    static QStringList OwnConnectionParams();

private:
    void DataModuleCreate();
    void DataModuleDestroy();

    fbd::Connection *m_ownConnection = nullptr;
};

// The message for a database that could not be opened, in Chinese: the
// headline with the location, then what the user can do (a file of another
// engine version's on-disk structure is upgraded with gbak), then the
// engine's own reason.
QString DescribeOpenFailure(const QString &location, const std::exception &error);

// The one data module, while the editor window exists.
extern TDM0Data *DM0Data;

} // namespace orva
