// Connections and their failures: embedded and server forms, and bad input
// reported with the engine's own words.
#include "TestSupport.h"

#include "fbdata/Query.h"
#include "fbdata/Transaction.h"

using namespace fbd;
using testsupport::TempDatabase;

namespace {
// The private server the test command starts, e.g. "127.0.0.1/3055".
QString testServer() { return qEnvironmentVariable("ORVA_TEST_SERVER"); }
} // namespace

TEST(Connection, RecognisesServerNames)
{
    EXPECT_TRUE(Connection::isServerName("localhost:/srv/db/ORVAIS.GDB"));
    EXPECT_TRUE(Connection::isServerName("127.0.0.1/3055:/tmp/x.fdb"));
    EXPECT_FALSE(Connection::isServerName("/home/u/DB/ORVAIS.GDB"));
    EXPECT_FALSE(Connection::isServerName("C:\\ORVAIS\\DB\\ORVAIS.GDB"));
    EXPECT_FALSE(Connection::isServerName("DB/ORVAIS.GDB"));
}

TEST(Connection, MissingFileGivesTheEnginesOwnError)
{
    testsupport::TempDir dir;
    Connection c;
    c.setDatabaseName(dir.file("nothing-here.fdb"));
    try {
        c.open();
        // FAIL records the failure and returns from the test, so the checks after the try block
        // run only when open() threw.
        FAIL() << "opened a missing file";
    } catch (const Error &e) {
        EXPECT_NE(e.engineCode(), 0);
        EXPECT_TRUE(e.message().contains("nothing-here.fdb")) << e.message().toStdString();
    }
    // A failed open must leave the connection closed, not half attached.
    EXPECT_FALSE(c.connected());
}

TEST(Connection, UsingAClosedConnectionSaysNotConnected)
{
    Connection c;
    Transaction t;
    // Everything is wired up except that the connection was never opened, so that is the one thing
    // open() can complain of.
    t.setDefaultDatabase(&c);
    Query q;
    q.setDatabase(&c);
    q.setTransaction(&t);
    q.setSql("select * from rdb$database");
    try {
        q.open();
        FAIL();
    } catch (const Error &e) {
        EXPECT_TRUE(e.isNotConnected()) << e.message().toStdString();
        // The wording is compared whole, so a change to this message must be made here too.
        EXPECT_EQ(e.message(), QStringLiteral("没有打开与数据库的连接。"));
    }
}

TEST(Query, MalformedStatementReportsEngineMessageAndSql)
{
    TempDatabase db;
    auto c = db.connect();
    Transaction t;
    t.setDefaultDatabase(c.get());
    Query q;
    q.setDatabase(c.get());
    q.setTransaction(&t);
    q.setSql("selec * from nowhere");
    try {
        q.open();
        FAIL();
    } catch (const Error &e) {
        // -104 is Firebird's SQL code for a statement it cannot parse; here the misspelt "selec"
        // is the unknown token.
        EXPECT_EQ(e.sqlCode(), -104);
        EXPECT_TRUE(e.message().contains("Token unknown", Qt::CaseInsensitive)) << e.message().toStdString();
        EXPECT_EQ(e.sql(), "selec * from nowhere");
    }
    // The same Query is used again after its failed open. This statement parses but names a
    // missing table, so the error must speak of the new text.
    q.setSql("select * from NO_SUCH_TABLE");
    try {
        q.open();
        FAIL();
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("NO_SUCH_TABLE")) << e.message().toStdString();
    }
    EXPECT_FALSE(q.active());
}

TEST(Server, RoundTripAndWrongPassword)
{
    if (testServer().isEmpty())
        GTEST_SKIP() << "ORVA_TEST_SERVER not set (the test command starts a private server)";
    testsupport::TempDir dir;
    // The result has the form host/port:path.
    const QString name = testServer() + ":" + testsupport::serverPath(dir.file("server.fdb"));
    FBD_CHECK(Connection::createDatabase(name));
    {
        // The block ends the first session, query and transaction before connection, ahead of the
        // attempt with a wrong password.
        Connection c;
        c.setDatabaseName(name);
        FBD_CHECK(c.open());
        Transaction t;
        t.setDefaultDatabase(&c);
        Query q;
        q.setDatabase(&c);
        q.setTransaction(&t);
        // The table is committed before the insert because Firebird makes it usable only then. 物业
        // takes four bytes in GBK but six in UTF-8, so a length of 4 shows which encoding was
        // stored.
        FBD_CHECK({
            q.setSql("create table T (A varchar(8))");
            q.execSql();
            t.commitRetaining();
            q.setSql("insert into T values (:A)");
            q.paramByName("A").setString("物业");
            q.execSql();
            t.commitRetaining();
            q.setSql("select A, octet_length(A) as L from T");
            q.open();
            EXPECT_EQ(q.fieldByName("a")->asString(), "物业");
            EXPECT_EQ(q.fieldByName("l")->asInteger(), 4);
            q.close();
            t.commit();
        });
        c.close();
    }
    Connection bad;
    bad.setDatabaseName(name);
    // The user name is the usual one, so only the password can be the reason for the refusal.
    bad.setParams({"user_name=" + qEnvironmentVariable("ISC_USER", "SYSDBA"), "password=surely-wrong"});
    try {
        bad.open();
        FAIL() << "wrong password accepted";
    } catch (const Error &e) {
        EXPECT_TRUE(e.message().contains("password", Qt::CaseInsensitive)) << e.message().toStdString();
    }
}

// No timer is set here: a hang would show as a test that does not end.
TEST(Server, UnreachableServerFailsWithoutHanging)
{
    Connection c;
    // Nothing listens on this loopback port.
    c.setDatabaseName("127.0.0.1/1:/tmp/none.fdb");
    try {
        c.open();
        FAIL();
    } catch (const Error &e) {
        EXPECT_NE(e.engineCode(), 0);
        EXPECT_FALSE(e.message().isEmpty());
    }
}
