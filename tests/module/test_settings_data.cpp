// The data module: adopting the host's connection or opening its own,
// binding a window's data-access components, and the identity copy.
#include "ConfigHome.h"

#include "ut0Data.h"
#include "ut9GVariable.h"

#include "fbdata/Connection.h"
#include "fbdata/DataSource.h"
#include "fbdata/MemTable.h"
#include "fbdata/Query.h"
#include "fbdata/SqlStatement.h"
#include "fbdata/Transaction.h"
#include "formkit/testing/ScriptedMessages.h"

#include <QWidget>

using testsupport::ConfigHome;
using testsupport::TempDatabase;

namespace {

// Tests insert into these tables without a column list, so the column order is part of the setup:
// ('12345678-9', '4401001234P', null) leaves DBVERSION null. FULLCORPCODE is the column on which
// the two tables are joined.
const QStringList kSchema = {
    QStringLiteral("create table tbsysinfo (CORPCODE varchar(20), FULLCORPCODE varchar(20), "
                   "DBVERSION varchar(20))"),
    QStringLiteral("create table tbWYCorpBasicInfo (FULLCORPCODE varchar(20), CORPNAME varchar(100))"),
};

// Members are destroyed in reverse order: hostTransaction first, then host, then the database and
// the store. The module is not a member but a global, so TearDown has to delete it while the host
// connection it may have adopted still exists.
class DataModuleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        FBD_CHECK(host = db.connect());
        // With nowait a lock conflict raises an error at once instead of hanging the test.
        // rec_version lets a read take the last committed version of a row that another
        // transaction has changed.
        hostTransaction.setParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                                   QStringLiteral("nowait")});
        hostTransaction.setDefaultDatabase(host.get());
        // Statements of the module that run on the adopted connection's default transaction use
        // this one. It is only configured here, not started, so a test can tell whether the module
        // started it.
        host->setDefaultTransaction(&hostTransaction);
        orva::DM0Data = new orva::TDM0Data(nullptr);
    }
    void TearDown() override
    {
        // A test may already have deleted the module and set the global to null; deleting null
        // does nothing, so both ways end cleanly.
        delete orva::DM0Data;
        orva::DM0Data = nullptr;
    }

    // Rows of a statement, run on a fresh transaction of the host connection.
    int count(const QString &sql)
    {
        // A fresh transaction does not see what another one has left uncommitted, so the count
        // covers committed rows only.
        fbd::Transaction t;
        t.setDefaultDatabase(host.get());
        fbd::Query q;
        q.setDatabase(host.get());
        q.setTransaction(&t);
        q.setSql(sql);
        q.open();
        // The statement has to name its count "n". Firebird folds unquoted names to upper case,
        // which is why the field is looked up as "N".
        const int n = int(q.fieldByName(QStringLiteral("N"))->asInteger());
        q.close();
        t.commit();
        return n;
    }

    ConfigHome home;
    TempDatabase db{kSchema};
    std::unique_ptr<fbd::Connection> host;
    fbd::Transaction hostTransaction;
};

TEST_F(DataModuleTest, AdoptsTheHostConnectionAndNeverClosesIt)
{
    orva::TDM0Data *dm = orva::DM0Data;
    // IBD is the connection in use and starts out as the module's own one. OwnIBD stays null until
    // AttachDatabase runs; afterwards it names the own connection even when IBD points to the
    // host's.
    EXPECT_EQ(dm->IBD, dm->OwnConnection());
    EXPECT_EQ(dm->OwnIBD, nullptr);

    EXPECT_TRUE(dm->AttachDatabase(host.get()));
    EXPECT_EQ(dm->IBD, host.get());
    EXPECT_EQ(dm->OwnIBD, dm->OwnConnection());
    EXPECT_FALSE(dm->OwnConnection()->connected());
    EXPECT_FALSE(dm->IBT->inTransaction());
    // Nothing was resolved from the store either.
    EXPECT_TRUE(home.storedKeys().isEmpty());

    // The module is deleted here rather than in TearDown so that the host connection can be
    // checked after its destructor has run. Without the null below, TearDown would delete it a
    // second time.
    delete orva::DM0Data;
    orva::DM0Data = nullptr;
    ASSERT_TRUE(host->connected());
    // rdb$database is Firebird's system table with exactly one row, so a count of 1 shows that the
    // connection still executes statements, beyond merely reporting itself connected.
    FBD_CHECK(EXPECT_EQ(count(QStringLiteral("select count(*) as n from rdb$database")), 1));
}

TEST_F(DataModuleTest, WithoutAHostConnectionOpensItsOwnAtTheStoredLocation)
{
    // A bLocalLink of "1" selects the file kind, where DBLocPath is used as the whole database
    // name. That is why databaseName() can be compared with db.path() directly.
    home.store({{QStringLiteral("bLocalLink"), QStringLiteral("1")},
                {QStringLiteral("DBLocPath"), db.path()}});
    orva::TDM0Data *dm = orva::DM0Data;
    EXPECT_TRUE(dm->AttachDatabase(nullptr));
    EXPECT_EQ(dm->IBD, dm->OwnConnection());
    EXPECT_EQ(dm->OwnIBD, dm->OwnConnection());
    EXPECT_TRUE(dm->OwnConnection()->connected());
    EXPECT_EQ(dm->OwnConnection()->databaseName(), db.path());
    // On its own connection the module also starts IBT and makes it the default transaction. With
    // an adopted connection, as in the test above, IBT stays idle.
    EXPECT_TRUE(dm->IBT->inTransaction());
    EXPECT_EQ(dm->IBD->defaultTransaction(), dm->IBT);
}

TEST_F(DataModuleTest, AnUnreachableDatabaseFailsWithoutAMessage)
{
    // The suffix turns the database's file name into the name of a folder that does not exist, so
    // the open fails whatever the user's rights are.
    const QString missing = db.path() + QStringLiteral(".missing/none.fdb");
    home.store({{QStringLiteral("bLocalLink"), QStringLiteral("1")},
                {QStringLiteral("DBLocPath"), missing}});
    fk::testing::ScriptedMessages messages;   // any box fails the test
    fk::testing::CapturedErrors errors;
    orva::TDM0Data *dm = orva::DM0Data;
    // Failure is told through the return value alone. The module is left on its own connection,
    // closed but already carrying the name it tried, and IBT has not been started.
    EXPECT_FALSE(dm->AttachDatabase(nullptr));
    EXPECT_EQ(dm->IBD, dm->OwnConnection());
    EXPECT_FALSE(dm->OwnConnection()->connected());
    EXPECT_EQ(dm->OwnConnection()->databaseName(), missing);
    EXPECT_FALSE(dm->IBT->inTransaction());
    EXPECT_TRUE(messages.requests().empty());
    EXPECT_TRUE(errors.messages().empty());
}

TEST_F(DataModuleTest, TheOwnLoginComesFromTheDeploymentSettings)
{
    // No user stored: the client library falls back to ISC_USER/ISC_PASSWORD.
    EXPECT_TRUE(orva::TDM0Data::OwnConnectionParams().isEmpty());
    home.store({{QStringLiteral("dbuser"), QStringLiteral("ORVA_CLERK")},
                {QStringLiteral("password"), QStringLiteral("must-not-be-used")}});
    // Comparing with a list of one entry also proves that the stored password does not appear
    // among the parameters.
    EXPECT_EQ(orva::TDM0Data::OwnConnectionParams(), QStringList{QStringLiteral("user_name=ORVA_CLERK")});
}

TEST_F(DataModuleTest, BindingWalksAllComponentsAndUnbindingRollsBack)
{
    orva::TDM0Data *dm = orva::DM0Data;
    ASSERT_TRUE(dm->AttachDatabase(host.get()));

    // The components below are children of the window, directly or through the panel, and are
    // deleted with it at the end of the test, before TearDown deletes the module.
    QWidget window;
    auto *transaction = new fbd::Transaction(&window);
    transaction->setParams({QStringLiteral("read_committed"), QStringLiteral("rec_version"),
                            QStringLiteral("nowait")});
    auto *panel = new QWidget(&window);
    auto *insert = new fbd::Query(panel); // below another widget: still found
    auto *select = new fbd::Query(&window);
    auto *statement = new fbd::SqlStatement(&window);
    auto *memory = new fbd::MemTable(&window);
    auto *source = new fbd::DataSource(&window);
    // The table needs a field to be opened, but no connection. It is opened later to show that
    // unbinding passes it by.
    memory->addField(QStringLiteral("N"), fbd::FieldKind::Integer);
    source->setDataSet(select);

    // The flag chooses the direction: false gives the components the module's current connection,
    // here the host's, and true takes it away again.
    dm->BindFormDataSets(&window, false);
    EXPECT_EQ(insert->database(), host.get());
    EXPECT_EQ(select->database(), host.get());
    EXPECT_EQ(statement->database(), host.get());
    EXPECT_EQ(transaction->defaultDatabase(), host.get());

    // Leaves work pending on purpose: an uncommitted insert and two open cursors on one
    // transaction. Unbinding has to close the cursors and end the transaction.
    FBD_CHECK({
        transaction->start();
        insert->setTransaction(transaction);
        insert->setSql(QStringLiteral("insert into tbsysinfo (CORPCODE) values ('uncommitted')"));
        insert->execSql();
        select->setTransaction(transaction);
        select->setSql(QStringLiteral("select * from tbsysinfo"));
        select->open();
        statement->setTransaction(transaction);
        statement->setSql(QStringLiteral("select CORPCODE from tbsysinfo"));
        statement->execQuery();
        memory->open();
    });
    // Without these two checks the later ones for closed cursors would pass even if nothing had
    // ever been opened.
    ASSERT_TRUE(select->active());
    ASSERT_TRUE(statement->open());

    FBD_CHECK(dm->BindFormDataSets(&window, true));
    EXPECT_FALSE(transaction->inTransaction());
    EXPECT_EQ(transaction->defaultDatabase(), nullptr);
    EXPECT_FALSE(select->active());
    EXPECT_EQ(select->database(), nullptr);
    EXPECT_EQ(insert->database(), nullptr);
    EXPECT_FALSE(statement->open());
    EXPECT_EQ(statement->database(), nullptr);
    EXPECT_TRUE(memory->active()) << "an in-memory table is no database component";
    EXPECT_TRUE(host->connected());
    // The table starts empty, so 0 means that the insert was not committed. A fresh transaction
    // would miss a pending insert too; only together with the inTransaction() check above does
    // this prove the rollback.
    FBD_CHECK(EXPECT_EQ(count(QStringLiteral("select count(*) as n from tbsysinfo")), 0));
}

// Adds the attached host connection, so that SaveCorpIdentity(), which takes no arguments, works
// on the test database.
class CorpIdentityTest : public DataModuleTest
{
protected:
    void SetUp() override
    {
        // The base version must run first, as it creates both the host connection and the module
        // used in the next line.
        DataModuleTest::SetUp();
        ASSERT_TRUE(orva::DM0Data->AttachDatabase(host.get()));
    }
};

TEST_F(CorpIdentityTest, CopiesTheJoinedRowIntoTheStore)
{
    db.exec({QStringLiteral("insert into tbsysinfo values ('12345678-9', '4401001234P', null)"),
             QStringLiteral("insert into tbWYCorpBasicInfo values ('4401001234P', '广州市白云物业管理有限公司')")});
    // Both values are there to be replaced: the version by the row's null, and the name by a write
    // under another spelling of its key.
    home.store({{QStringLiteral("DBVERSION"), QStringLiteral("3.1")},
                {QStringLiteral("CorpName"), QStringLiteral("旧名称")}});
    // The transaction must be idle here, or finding it active at the end would not prove that
    // SaveCorpIdentity() started it.
    ASSERT_FALSE(hostTransaction.inTransaction());

    bool result = false;
    FBD_CHECK(result = orva::SaveCorpIdentity());
    EXPECT_TRUE(result);
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("FullCorpCode")), QStringLiteral("4401001234P"));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CorpCode")), QStringLiteral("12345678-9"));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBVERSION")), QString()) << "a null column writes \"\"";
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CorpName")), QStringLiteral("广州市白云物业管理有限公司"));
    // One value for the name, under the spelling of the filled case.
    EXPECT_EQ(home.storedKeys().filter(QStringLiteral("corpname"), Qt::CaseInsensitive),
              QStringList{QStringLiteral("corpname")});
    // It ran on the connection's default transaction, which stays open.
    EXPECT_TRUE(hostTransaction.inTransaction());
}

TEST_F(CorpIdentityTest, NoMatchingRowClearsTheCodesAndKeepsTheVersion)
{
    // The full codes differ, so the join returns no row although both tables are filled.
    db.exec({QStringLiteral("insert into tbsysinfo values ('1', '0000000001P', '2.0')"),
             QStringLiteral("insert into tbWYCorpBasicInfo values ('9999999999P', '别的公司')")});
    home.store({{QStringLiteral("FullCorpCode"), QStringLiteral("old full")},
                {QStringLiteral("corpcode"), QStringLiteral("old code")},
                {QStringLiteral("DBVERSION"), QStringLiteral("7")},
                {QStringLiteral("corpname"), QStringLiteral("旧名称")}});

    // An empty result counts as success: the two codes and the name are overwritten with empty
    // strings, while DBVERSION keeps its "7". Compare the null column above, where a row exists
    // and the version is cleared.
    FBD_CHECK(EXPECT_TRUE(orva::SaveCorpIdentity()));
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("FullCorpCode")), QString());
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CorpCode")), QString());
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CorpName")), QString());
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBVERSION")), QStringLiteral("7"));
    QStringList keys = home.storedKeys();
    keys.sort();
    // The exact spellings matter: "corpcode" and "corpname" were stored, and the write replaced
    // them by "CorpCode" and "CorpName" instead of adding second keys.
    EXPECT_EQ(keys, (QStringList{QStringLiteral("CorpCode"), QStringLiteral("CorpName"),
                                 QStringLiteral("DBVERSION"), QStringLiteral("FullCorpCode")}));
}

// The join has no order by, so the database decides which row comes first. The test therefore asks
// it with the same join instead of assuming 'A', and checks that all four values stem from that
// one row: 'A' must not appear with 'vb'.
TEST_F(CorpIdentityTest, SeveralRowsWriteTheFirstOneWhole)
{
    db.exec({QStringLiteral("insert into tbsysinfo values ('A', '000000000AP', 'va')"),
             QStringLiteral("insert into tbsysinfo values ('B', '000000000BP', 'vb')"),
             QStringLiteral("insert into tbWYCorpBasicInfo values ('000000000AP', '甲')"),
             QStringLiteral("insert into tbWYCorpBasicInfo values ('000000000BP', '乙')")});
    FBD_CHECK(EXPECT_TRUE(orva::SaveCorpIdentity()));

    // The first row the same join returns on this database.
    QString first[4];
    // Runs on hostTransaction without starting it, because SaveCorpIdentity() leaves the default
    // transaction open.
    FBD_CHECK({
        fbd::SqlStatement st;
        st.setDatabase(host.get());
        st.setTransaction(&hostTransaction);
        st.setSql(QStringLiteral("select a.CORPCODE, a.FullCorpCode, a.DBVERSION, b.corpname from "
                                 "tbsysinfo a join tbWYCorpBasicInfo b on a.fullcorpcode = b.fullcorpcode"));
        st.execQuery();
        ASSERT_FALSE(st.eof());
        first[0] = st.fieldByName(QStringLiteral("CORPCODE"))->asString();
        first[1] = st.fieldByName(QStringLiteral("FULLCORPCODE"))->asString();
        first[2] = st.fieldByName(QStringLiteral("DBVERSION"))->asString();
        first[3] = st.fieldByName(QStringLiteral("CORPNAME"))->asString();
        st.close();
    });
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CorpCode")), first[0]);
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("FullCorpCode")), first[1]);
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("DBVERSION")), first[2]);
    EXPECT_EQ(orva::ReadRegString(QStringLiteral("CorpName")), first[3]);
}

TEST_F(CorpIdentityTest, DatabaseErrorsReachTheCaller)
{
    // Without the table the join cannot be prepared. The error must arrive as an exception, not as
    // a false result.
    db.exec({QStringLiteral("drop table tbWYCorpBasicInfo")});
    EXPECT_THROW(orva::SaveCorpIdentity(), fbd::Error);
}

} // namespace
