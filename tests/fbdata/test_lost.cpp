// A server that goes away under an open connection: the failing call says
// so, nothing the user entered is lost, and the next use after the server
// is back works on a new attachment.
#include "TestSupport.h"

#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"

#include <QProcess>
#include <QTcpServer>

#include <csignal>

using namespace fbd;

namespace {

// A private server of the test's own, so stopping it disturbs no other test.
class OwnServer
{
public:
    OwnServer()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
    }
    ~OwnServer() { run({"stop", m_dir.path()}); }
    bool start()
    {
        const QString out = run({"start", m_dir.path(), QString::number(m_port)});
        m_pid = out.trimmed().toLongLong();
        return m_pid > 0;
    }
    void kill() const { ::kill(pid_t(m_pid), SIGKILL); }
    QString name(const QString &file) const { return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(file); }

private:
    QString run(const QStringList &args) const
    {
        QProcess p;
        p.start(QStringLiteral(ORVA_SOURCE_DIR "/scripts/fbserver.sh"), args);
        p.waitForFinished(30000);
        return QString::fromLocal8Bit(p.readAllStandardOutput());
    }
    testsupport::TempDir m_dir;
    quint16 m_port = 0;
    qint64 m_pid = 0;
};

} // namespace

TEST(LostConnection, EntriesSurviveAndTheNextUseReattaches)
{
    if (qEnvironmentVariableIsEmpty("ISC_USER") || qEnvironmentVariableIsEmpty("ISC_PASSWORD"))
        GTEST_SKIP() << "ISC_USER / ISC_PASSWORD not set (the test command sets them)";
    OwnServer server;
    ASSERT_TRUE(server.start());
    testsupport::TempDir dir;
    const QString name = server.name(dir.file("lost.fdb"));
    FBD_CHECK(Connection::createDatabase(name));
    Connection c;
    c.setDatabaseName(name);
    Transaction t;
    t.setDefaultDatabase(&c);
    t.setParams({"read_committed", "rec_version", "nowait"});
    UpdateSql u;
    u.modifySql = "update T set A = :A where ID = :OLD_ID";
    Query q;
    q.setDatabase(&c);
    q.setTransaction(&t);
    q.setUpdateObject(&u);
    FBD_CHECK({
        c.open();
        Query ddl;
        ddl.setDatabase(&c);
        ddl.setTransaction(&t);
        ddl.setSql("create table T (ID integer, A varchar(20))");
        ddl.execSql();
        t.commitRetaining();
        ddl.setSql("insert into T values (1, '原值')");
        ddl.execSql();
        t.commitRetaining();
        q.setSql("select * from T");
        q.open();
    });
    q.edit();
    q.fieldByName("A")->setString("新值");

    server.kill();
    try {
        q.post();
        FAIL() << "posted to a stopped server";
    } catch (const Error &e) {
        EXPECT_TRUE(e.isConnectionLost()) << e.describe().toStdString();
    }
    EXPECT_EQ(q.state(), DataSetState::Edit);
    EXPECT_EQ(q.fieldByName("A")->asString(), "新值");
    EXPECT_FALSE(t.inTransaction());
    // While the server is away the next try fails again, cleanly.
    EXPECT_THROW(q.post(), Error);
    EXPECT_EQ(q.fieldByName("A")->asString(), "新值");

    ASSERT_TRUE(server.start());
    FBD_CHECK({
        q.post();
        t.commitRetaining();
    });
    EXPECT_EQ(q.state(), DataSetState::Browse);
    Connection other;
    other.setDatabaseName(name);
    Transaction t2;
    t2.setDefaultDatabase(&other);
    Query r;
    r.setDatabase(&other);
    r.setTransaction(&t2);
    r.setSql("select A from T where ID = 1");
    FBD_CHECK({
        other.open();
        r.open();
        EXPECT_EQ(r.fieldByName("A")->asString(), "新值");
        r.close();
        t2.commit();
        other.close();
    });
}
