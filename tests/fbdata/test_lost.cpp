// A server that goes away under an open connection: the failing call says
// so, nothing the user entered is lost, and the next use after the server
// is back works on a new attachment.
#include "PrivateServer.h"
#include "TestSupport.h"

#include "fbdata/Query.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"

#include <memory>

using namespace fbd;
using testsupport::PrivateServer;

TEST(LostConnection, EntriesSurviveAndTheNextUseReattaches)
{
    if (PrivateServer::credentialsMissing())
        GTEST_SKIP() << "ISC_USER / ISC_PASSWORD not set (the test command sets them)";
    PrivateServer server;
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

// A cursor that was still open when the attachment went (its rows not all
// fetched) belongs to the lost attachment: unbinding and freeing the query
// while the server is still away touches none of its engine handles and
// returns; so does binding it again once the server is back.
TEST(LostConnection, OpenCursorsOfTheLostAttachmentAreLeftAlone)
{
    if (PrivateServer::credentialsMissing())
        GTEST_SKIP() << "ISC_USER / ISC_PASSWORD not set (the test command sets them)";
    PrivateServer server;
    ASSERT_TRUE(server.start());
    testsupport::TempDir dir;
    const QString name = server.name(dir.file("cursor.fdb"));
    FBD_CHECK(Connection::createDatabase(name));
    Connection c;
    c.setDatabaseName(name);
    Transaction t;
    t.setDefaultDatabase(&c);
    t.setParams({"read_committed", "rec_version", "nowait"});
    auto open = std::make_unique<Query>();
    auto again = std::make_unique<Query>();
    Query other;
    FBD_CHECK({
        c.open();
        Query ddl;
        ddl.setDatabase(&c);
        ddl.setTransaction(&t);
        ddl.setSql("create table T (ID integer)");
        ddl.execSql();
        t.commitRetaining();
        ddl.setSql("insert into T select rdb$relation_id from rdb$relations");
        ddl.execSql();
        t.commitRetaining();
        for (Query *q : {open.get(), again.get(), &other}) {
            q->setDatabase(&c);
            q->setTransaction(&t);
        }
        open->setSql("select ID from T");
        open->open(); // one row fetched, the cursor stays open
        again->setSql("select ID from T order by ID");
        again->open();
    });
    ASSERT_FALSE(open->eof());

    server.kill();
    other.setSql("select count(*) from T");
    EXPECT_THROW(other.open(), Error);
    EXPECT_FALSE(c.connected());
    // Still away: unbinding and freeing return at once.
    open->setDatabase(nullptr);
    open.reset();

    ASSERT_TRUE(server.start());
    FBD_CHECK({
        again->close();
        again->open();
        EXPECT_FALSE(again->eof());
        again->close();
        other.open();
        EXPECT_GT(other.fields()[0]->asInteger(), 10);
        other.close();
    });
    again.reset();
}
