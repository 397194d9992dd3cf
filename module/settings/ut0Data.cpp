/*
 * Decides which database connection the module's windows work on and hands it to their data
 * components. The constructor builds an own connection and transaction, linked to each other but
 * not opened. AttachDatabase then either redirects IBD to the connection it is given or opens the
 * own one, turning a failure into text stored on that connection. BindFormDataSets copies the
 * current IBD into a window's components, so it has to run after AttachDatabase, and a later
 * change of IBD does not reach components already bound.
 */
#include "ut0Data.h"

#include "ut9GVariable.h"

#include "fbdata/Connection.h"
#include "fbdata/Error.h"
#include "fbdata/Query.h"
#include "fbdata/SqlStatement.h"
#include "fbdata/Transaction.h"
#include "formkit/LoginDialog.h"

#include <QPointer>

namespace orva {

TDM0Data *DM0Data = nullptr;

TDM0Data::TDM0Data(QObject *owner) : QObject(owner)
{
    setObjectName(QStringLiteral("DM0Data"));
    m_ownConnection = new fbd::Connection(this);
    m_ownConnection->setObjectName(QStringLiteral("IBD"));
    m_ownConnection->setSqlDialect(3);
    IBT = new fbd::Transaction(this);
    IBT->setObjectName(QStringLiteral("IBT"));
    IBT->setParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                    QStringLiteral("nowait")});
    IBT->setDefaultDatabase(m_ownConnection);
    // The link is needed in both directions: SaveCorpIdentity finds its transaction through
    // IBD->defaultTransaction() and throws when there is none.
    m_ownConnection->setDefaultTransaction(IBT);
    IBD = m_ownConnection;
    DataModuleCreate();
}

TDM0Data::~TDM0Data()
{
    DataModuleDestroy();
    // Own components only; closing the connection rolls IBT back.
    try {
        // An exception leaving a destructor would end the process, so a failing close is
        // swallowed. The connection and IBT are children of this object and are deleted afterwards
        // by the QObject destructor.
        m_ownConnection->close();
    } catch (...) {
    }
}

void TDM0Data::DataModuleCreate()
{
    OwnIBD = nullptr;
}

void TDM0Data::DataModuleDestroy()
{
    if (OwnIBD)
        IBD = OwnIBD;
    OwnIBD = nullptr;
}

QStringList TDM0Data::OwnConnectionParams()
{
    QStringList params;
    const QString user = ReadRegString(QStringLiteral("DBUser"));
    if (!user.isEmpty())
        params << QStringLiteral("user_name=") + user;
    return params;
}

QString DescribeOpenFailure(const QString &location, const std::exception &error)
{
    // Null for any error that is not an fbd::Error, such as a SettingsError from reading the
    // store, so each engine-specific test below checks db first.
    const auto *db = dynamic_cast<const fbd::Error *>(&error);
    const QString reason = db ? db->message() : QString::fromLocal8Bit(error.what());
    const QString shown = location.isEmpty() ? QStringLiteral("（未指定）") : location;
    QString text = QStringLiteral("无法打开数据库 %1").arg(shown);
    if (db && db->isOpenInAnotherProcess()) {
        // The one thing the user can do about it, in one sentence.
        text = QStringLiteral("数据库 %1 已在另一个窗口中打开，请先关闭那个窗口再试。").arg(shown);
    } else if (db && db->isWrongOnDiskStructure()) {
        text += QStringLiteral(
            "\n该数据库文件是由其他版本（较旧版本）的数据库引擎创建的，其磁盘结构与本程序所用的引擎不同，"
            "不能直接打开。\n升级方法：先用创建它的旧版本引擎所带的 gbak 备份，例如\n"
            "    gbak -b 旧数据库文件 备份.fbk\n"
            "再用本程序所用引擎的 gbak 恢复成新文件：\n"
            "    gbak -c 备份.fbk 新数据库文件\n"
            "然后打开新数据库文件（原文件保持不变）。");
    }
    // Not part of the chain above: the login hint can follow whichever headline was chosen.
    if (db && db->hasEngineCode(335544472L)) // isc_login: no login, or a wrong one
        text += QStringLiteral("\n数据库服务器拒绝了登录：请给出正确的用户名和口令"
                               "（环境变量 ISC_USER 与 ISC_PASSWORD，或在启动时的登录对话框里输入）。");
    text += QStringLiteral("\n\n原因：%1").arg(reason);
    return text;
}

bool TDM0Data::AttachDatabase(fbd::Connection *db)
{
    // Must run before IBD is redirected, since DataModuleDestroy restores IBD from this pointer.
    OwnIBD = IBD;
    if (db) {
        IBD = db;
        return true;
    }
    QString path;
    try {
        path = GetDatabasePath();
        m_ownConnection->setDatabaseName(path);
        // A login the environment gives wins over the remembered user name.
        QStringList params = fk::environmentGivesLogin() ? QStringList() : OwnConnectionParams();
        QString user;
        // The prefix "user_name=" has 10 characters, so "user_name=abc" yields "abc". With a login
        // from the environment the list is empty and user stays empty.
        for (const QString &p : params)
            if (p.startsWith(QLatin1String("user_name=")))
                user = p.mid(10);
        m_ownConnection->setParams(params);
        // A server database that needs a login the environment does not
        // give asks for it; the user name that worked is remembered.
        switch (fk::openAskingLogin(*m_ownConnection, &user)) {
        case fk::LoginOutcome::Cancelled:
            m_ownConnection->setUnavailableReason(
                QStringLiteral("没有连接数据库 %1：登录已取消。").arg(path));
            return false;
        case fk::LoginOutcome::OpenedAsLoggedIn:
            WriteRegString(QStringLiteral("DBUser"), user);
            break;
        case fk::LoginOutcome::Opened:
            break;
        }
        IBT->start();
    } catch (const std::exception &e) {
        // The name goes first because setting a database name clears the unavailable reason. If
        // GetDatabasePath itself threw, path is still empty and the message shows the placeholder
        // for an unspecified location.
        m_ownConnection->setDatabaseName(path);
        m_ownConnection->setUnavailableReason(DescribeOpenFailure(path, e));
        return false;
    } catch (...) {
        return false;
    }
    return true;
}

namespace {

void collectDescendants(QObject *parent, QList<QPointer<QObject>> &out)
{
    for (QObject *child : parent->children()) {
        out.append(child);
        collectDescendants(child, out);
    }
}

} // namespace

void TDM0Data::BindFormDataSets(QObject *window, bool unbind)
{
    if (!window)
        return;
    // Collected first: closing a component must not change the walk.
    QList<QPointer<QObject>> components;
    collectDescendants(window, components);
    for (const QPointer<QObject> &c : components) {
        // Null when closing an earlier component destroyed this one after the list was collected.
        if (!c)
            continue;
        if (auto *sql = qobject_cast<fbd::SqlStatement *>(c.data())) {
            if (unbind) {
                sql->close();
                sql->setDatabase(nullptr);
            } else {
                sql->setDatabase(IBD);
            }
        }
        if (auto *query = qobject_cast<fbd::Query *>(c.data())) {
            if (unbind) {
                query->close();
                query->setDatabase(nullptr);
            } else {
                query->setDatabase(IBD);
            }
        }
        if (auto *tr = qobject_cast<fbd::Transaction *>(c.data())) {
            if (unbind) {
                tr->setActive(false);
                tr->setDefaultDatabase(nullptr);
            } else {
                tr->setDefaultDatabase(IBD);
            }
        }
    }
}

} // namespace orva
