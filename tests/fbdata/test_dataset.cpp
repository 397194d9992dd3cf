// Datasets over real databases: states, events, write-back through update
// statements, parameters, navigation and transactions.
#include "TestSupport.h"

#include "fbdata/DataSource.h"
#include "fbdata/MemTable.h"
#include "fbdata/Query.h"
#include "fbdata/SqlStatement.h"
#include "fbdata/ThreeWayMerge.h"
#include "fbdata/Transaction.h"
#include "fbdata/UpdateSql.h"

using namespace fbd;
using testsupport::TempDatabase;

namespace {

// Exact scale-2 decimals explain the strings expected later: 11 reads back as "11.00" and 10.5 as
// "10.50". The null area of 2020 is what the merge test expects as "" when the other side is kept,
// and the primary key is what makes a second 2021 fail.
const QStringList kFundDdl = {
    "create table TBConsignFundInfo (YEARNUM integer not null primary key, CONSIGNFUND numeric(15,2),"
    " CONSIGNFUNDPAYOUT numeric(15,2), CONSIGNFUNDAREA double precision, CONSIGNFUNDBALANCE numeric(15,2),"
    " PUBEQUIPFIXFUNDSYSTEM integer)",
    "insert into TBConsignFundInfo values (2020, 10.5, 2.25, null, 8.25, 1)",
    "insert into TBConsignFundInfo values (2021, 11, 1, 3.5, 10, 0)",
};

// One connection, one read-committed transaction and a fund query with its
// update statements, as the editor window sets them up.
struct FundFixture
{
    // Declaration order matters: members are destroyed in reverse, so the query goes first, then
    // its update statements, the transaction, the connection and at last the database they all
    // refer to.
    TempDatabase db{kFundDdl};
    std::unique_ptr<Connection> conn = db.connect();
    Transaction tr;
    UpdateSql upd;
    Query q;

    // Only wires the parts together; nothing is opened here, so a test can attach handlers or
    // start the transaction first.
    FundFixture()
    {
        tr.setDefaultDatabase(conn.get());
        // With read_committed, a later select in this same transaction sees what another
        // connection has committed meanwhile, which the merge test needs. With nowait, a row
        // locked by another transaction gives an error at once instead of hanging the test.
        tr.setParams({"read_committed", "rec_version", "nowait"});
        // The set list names all six columns, so a post writes the whole record, not just the
        // edited fields. The new key goes into the set list while the where clause uses the old
        // one, otherwise changing 2020 to 2019 would look for a row 2019 and find none.
        upd.modifySql = "update TBConsignFundInfo\nset\n  YEARNUM = :YEARNUM,\n  CONSIGNFUND = :CONSIGNFUND,\n"
                        "  CONSIGNFUNDPAYOUT = :CONSIGNFUNDPAYOUT,\n  CONSIGNFUNDAREA = :CONSIGNFUNDAREA,\n"
                        "  CONSIGNFUNDBALANCE = :CONSIGNFUNDBALANCE,\n  PUBEQUIPFIXFUNDSYSTEM = :PUBEQUIPFIXFUNDSYSTEM\n"
                        "where\n  YEARNUM = :OLD_YEARNUM";
        upd.insertSql = "insert into TBConsignFundInfo\n  (YEARNUM, CONSIGNFUND, CONSIGNFUNDPAYOUT, CONSIGNFUNDAREA,"
                        " CONSIGNFUNDBALANCE, PUBEQUIPFIXFUNDSYSTEM)\nvalues\n  (:YEARNUM, :CONSIGNFUND,"
                        " :CONSIGNFUNDPAYOUT, :CONSIGNFUNDAREA, :CONSIGNFUNDBALANCE, :PUBEQUIPFIXFUNDSYSTEM)";
        upd.deleteSql = "delete from TBConsignFundInfo\nwhere\n  YEARNUM = :OLD_YEARNUM";
        q.setDatabase(conn.get());
        q.setTransaction(&tr);
        q.setUpdateObject(&upd);
        q.setSql("select * from TBConsignFundInfo order by YEARNUM");
    }

    // What another connection sees after a commit.
    QStringList committedYears() const
    {
        // A separate connection with its own transaction cannot see uncommitted work of the
        // fixture, so a row listed here proves that a commit really happened.
        auto other = db.connect();
        Transaction t2;
        t2.setDefaultDatabase(other.get());
        Query r;
        r.setDatabase(other.get());
        r.setTransaction(&t2);
        r.setSql("select YEARNUM, CONSIGNFUND from TBConsignFundInfo order by YEARNUM");
        r.open();
        QStringList out;
        // Rows become "year=fund", for example "2020=10.50"; a null fund leaves nothing after the
        // sign, as in "2041=".
        for (; !r.eof(); r.next())
            out << r.fieldByName("yearnum")->asString() + "=" + r.fieldByName("consignfund")->asString();
        r.close();
        t2.commit();
        return out;
    }
};

} // namespace

TEST(DataSet, StatesEventsAndNavigation)
{
    FundFixture f;
    QStringList events;
    f.q.afterOpen = [&](DataSet *) { events << "open"; };
    f.q.afterInsert = [&](DataSet *) { events << "insert"; };
    f.q.afterPost = [&](DataSet *) { events << "post"; };
    f.q.afterCancel = [&](DataSet *) { events << "cancel"; };
    f.q.afterDelete = [&](DataSet *) { events << "delete"; };
    // Two steps forward from 2020 pass 2021 and reach the end, and two steps back arrive at 2020
    // again. The locate then puts the cursor on 2021, so the cancelled edit must give back that
    // row's 11.00. The cancelled append must take its row away again, leaving two records.
    FBD_CHECK({
        EXPECT_EQ(f.q.state(), DataSetState::Inactive);
        f.q.open();
        EXPECT_EQ(f.q.state(), DataSetState::Browse);
        EXPECT_TRUE(f.q.bof());
        EXPECT_EQ(f.q.fieldByName("YearNum")->asInteger(), 2020);
        f.q.next();
        EXPECT_EQ(f.q.fieldByName("YEARNUM")->asInteger(), 2021);
        f.q.next();
        EXPECT_TRUE(f.q.eof());
        f.q.prior();
        f.q.prior();
        EXPECT_EQ(f.q.fieldByName("YEARNUM")->asInteger(), 2020);
        EXPECT_EQ(f.q.recordCount(), 2);
        EXPECT_TRUE(f.q.locate("yearnum", 2021));
        EXPECT_EQ(f.q.fieldByName("CONSIGNFUND")->asString(), "11.00");

        f.q.edit();
        EXPECT_EQ(f.q.state(), DataSetState::Edit);
        f.q.fieldByName("CONSIGNFUND")->setString("12.345");
        f.q.cancel();
        EXPECT_EQ(f.q.fieldByName("CONSIGNFUND")->asString(), "11.00");
        f.q.append();
        EXPECT_EQ(f.q.state(), DataSetState::Insert);
        f.q.cancel();
        EXPECT_EQ(f.q.recordCount(), 2);
    });
    // The first "cancel" belongs to the edit, which has no handler of its own here; "insert" and
    // the second "cancel" come from the append. Neither change was posted, so "post" must not
    // appear.
    EXPECT_EQ(events, (QStringList{"open", "cancel", "insert", "cancel"}));
}

TEST(DataSet, PostWritesThroughUpdateStatementsWithOldValues)
{
    FundFixture f;
    // Retaining commits make the changes visible to committedYears() while the query stays open
    // and keeps its rows. The stored values are rounded to two places: 12.345 becomes 12.35, and
    // 0.1 + 0.2, slightly above 0.3 in binary, becomes 0.30. From 2020 and 2021 the set goes to
    // 2019, 2021, 2022 and, after the delete, to 2019 and 2022.
    FBD_CHECK({
        f.q.open();
        // Insert, with an exact decimal.
        f.q.append();
        f.q.fieldByName("YearNum")->setInteger(2022);
        f.q.fieldByName("ConsignFund")->setString("12.345");
        f.q.post();
        EXPECT_EQ(f.q.fieldByName("ConsignFund")->asString(), "12.35");
        f.tr.commitRetaining();
        // A changed key moves the row: the modify finds it by its old year.
        EXPECT_TRUE(f.q.locate("YEARNUM", 2020));
        f.q.edit();
        f.q.fieldByName("YEARNUM")->setInteger(2019);
        f.q.fieldByName("CONSIGNFUND")->setFloat(0.1 + 0.2);
        f.q.post();
        EXPECT_EQ(f.q.rowsAffected(), 1);
        f.tr.commitRetaining();
        EXPECT_EQ(f.committedYears(), (QStringList{"2019=0.30", "2021=11.00", "2022=12.35"}));
        // Delete keys on the old year too.
        EXPECT_TRUE(f.q.locate("YEARNUM", 2021));
        f.q.deleteRecord();
        f.tr.commitRetaining();
        EXPECT_EQ(f.committedYears(), (QStringList{"2019=0.30", "2022=12.35"}));
        EXPECT_EQ(f.q.recordCount(), 2);
    });
}

TEST(DataSet, FailedPostKeepsStateAndEnteredValues)
{
    FundFixture f;
    FBD_CHECK(f.q.open());
    f.q.append();
    f.q.fieldByName("YEARNUM")->setInteger(2021); // duplicate key
    f.q.fieldByName("CONSIGNFUND")->setString("99.5");
    // Caught by hand rather than with EXPECT_THROW because the contents of the error matter too:
    // the engine's code, the statement that failed and the engine's message.
    try {
        f.q.post();
        FAIL() << "duplicate year accepted";
    } catch (const Error &e) {
        EXPECT_NE(e.engineCode(), 0);
        EXPECT_TRUE(e.sql().contains("insert into TBConsignFundInfo"));
        // Either word is accepted, so the check does not hang on the exact wording of the
        // constraint error.
        EXPECT_TRUE(e.message().contains("PRIMARY", Qt::CaseInsensitive) || e.message().contains("unique", Qt::CaseInsensitive))
            << e.message().toStdString();
    }
    // The failed post must leave the record in insert state with its entries, so the user can
    // correct the year without typing the rest again.
    EXPECT_EQ(f.q.state(), DataSetState::Insert);
    EXPECT_EQ(f.q.fieldByName("CONSIGNFUND")->asString(), "99.50");
    EXPECT_EQ(f.q.fieldByName("YEARNUM")->asInteger(), 2021);
    // Mending the entry lets the same post succeed.
    f.q.fieldByName("YEARNUM")->setInteger(2030);
    // No rollback or restart comes before this second post: the refused insert has not ended the
    // transaction.
    FBD_CHECK(f.q.post());
    EXPECT_EQ(f.q.state(), DataSetState::Browse);
}

TEST(DataSet, EditOnEmptyDataSetStartsInsert)
{
    TempDatabase db({"create table T (A varchar(10))"});
    auto c = db.connect();
    Transaction tr;
    tr.setDefaultDatabase(c.get());
    Query q;
    q.setDatabase(c.get());
    q.setTransaction(&tr);
    q.setSql("select * from T");
    FBD_CHECK(q.open());
    EXPECT_TRUE(q.isEmpty());
    // With no row to change, edit() begins a new one. The pending row already counts, so
    // recordCount() is 1 although nothing has been posted.
    q.edit();
    EXPECT_EQ(q.state(), DataSetState::Insert);
    EXPECT_EQ(q.recordCount(), 1);
}

TEST(DataSet, BrowsingFieldRefusesAssignmentAndChangeHandlerRunsInside)
{
    MemTable m;
    m.addField("A", FieldKind::String, 10);
    m.addField("B", FieldKind::Integer);
    m.open();
    m.append();
    QStringList seen;
    // The handler runs inside setString(), after the field has taken its new value: it reads "x"
    // and can set another field of the same record before the call returns.
    m.fieldByName("a")->setOnChange([&](Field *fl) {
        seen << fl->asString();
        fl->dataSet()->fieldByName("B")->setInteger(7); // nested assignment
    });
    m.fieldByName("A")->setString("x");
    EXPECT_EQ(seen, QStringList{"x"});
    EXPECT_EQ(m.fieldByName("B")->asInteger(), 7);
    // Posting returns the record to browse state, where an assignment throws instead of quietly
    // starting an edit.
    m.post();
    EXPECT_THROW(m.fieldByName("A")->setString("y"), Error);
    // Detaching stops it.
    m.fieldByName("A")->setOnChange(nullptr);
    // Back in edit state the assignment is allowed again, so an unchanged count of 1 shows that
    // the handler is gone and not that the assignment was refused.
    m.edit();
    m.fieldByName("A")->setString("z");
    EXPECT_EQ(seen.size(), 1);
}

TEST(DataSet, DataSourceReportsEveryKindOfChange)
{
    MemTable m;
    m.addField("A", FieldKind::Double);
    DataSource ds;
    ds.setDataSet(&m);
    int changes = 0;
    QStringList fields;
    // The field is null when the change concerns the record or the dataset as a whole, so it has
    // to be tested before its name is read.
    ds.onDataChange = [&](DataSource *, Field *f) {
        ++changes;
        if (f)
            fields << f->name();
    };
    m.open();
    // Opening may report more than one change, so later counts are measured from this figure
    // instead of a fixed number.
    const int afterOpen = changes;
    EXPECT_GE(afterOpen, 1);
    m.append();
    m.fieldByName("A")->setFloat(1.5);
    m.post();
    // Just one report names a field, the assignment to A; those for the append and the post come
    // without one.
    EXPECT_EQ(fields, QStringList{"A"});
    EXPECT_GE(changes, afterOpen + 3); // insert state, field, post
    EXPECT_EQ(ds.state(), DataSetState::Browse);
}

TEST(Query, ParametersByNameIgnoringCaseLiteralsAndComments)
{
    // The second row holds the text ':notaparam' itself, so the query finds it only if the quoted
    // literal reaches the server untouched.
    TempDatabase db({"create table T (A varchar(10), B integer)",
                     "insert into T values ('x', 1)", "insert into T values (':notaparam', 2)",
                     "insert into T values ('y', 3)"});
    auto c = db.connect();
    Transaction tr;
    tr.setDefaultDatabase(c.get());
    Query q;
    q.setDatabase(c.get());
    q.setTransaction(&tr);
    // The two spellings of the name are one parameter, listed as first written. The colons in the
    // line comment, the block comment and the quoted literal must not add others.
    q.setSql("select B from T\n where (A = :Name or A = :name || '-') -- :ignored\n"
             " /* :alsoIgnored */ or A = ':notaparam' order by B");
    EXPECT_EQ(q.paramNames(), QStringList{"Name"});
    // One assignment fills both places. The first matches 'y' (B = 3), the second compares with
    // 'y-' and matches nothing, and the literal brings in B = 2, hence "2" and "3".
    q.paramByName("NAME").setString("y");
    FBD_CHECK(q.open());
    QStringList got;
    for (; !q.eof(); q.next())
        got << q.fieldByName("b")->asString();
    EXPECT_EQ(got, (QStringList{"2", "3"}));
    EXPECT_THROW(q.paramByName("missing"), Error);
}

TEST(Query, CommitAndRollbackRetainingKeepTheTransactionAndCursors)
{
    FundFixture f;
    // Three inserts meet three endings: 2040 is undone by the retaining rollback, 2041 is kept by
    // the retaining commit, and 2042 is lost when the transaction is made inactive. That is why
    // the last count is still 3. Through the first two endings the open query stays active.
    FBD_CHECK({
        f.q.open();
        Query w;
        w.setDatabase(f.conn.get());
        w.setTransaction(&f.tr);
        w.setSql("insert into TBConsignFundInfo (YEARNUM) values (:Y)");
        w.paramByName("Y").setInteger(2040);
        w.execSql();
        f.tr.rollbackRetaining();
        EXPECT_TRUE(f.tr.inTransaction());
        EXPECT_TRUE(f.q.active());
        w.paramByName("Y").setInteger(2041);
        w.execSql();
        f.tr.commitRetaining();
        EXPECT_TRUE(f.tr.inTransaction());
        EXPECT_EQ(f.committedYears(), (QStringList{"2020=10.50", "2021=11.00", "2041="}));
        // Making the transaction inactive rolls back and closes its datasets.
        w.paramByName("Y").setInteger(2042);
        w.execSql();
        f.tr.setActive(false);
        EXPECT_FALSE(f.tr.inTransaction());
        EXPECT_FALSE(f.q.active());
        EXPECT_EQ(f.committedYears().size(), 3);
    });
}

TEST(SqlStatement, ReadsRowsOnTheDefaultTransaction)
{
    TempDatabase db({"create table S (K varchar(5), V integer)", "insert into S values ('a', 1)",
                     "insert into S values ('b', 2)"});
    auto c = db.connect();
    Transaction def;
    def.setDefaultDatabase(c.get());
    // The statement below is given no transaction of its own, so it has to find this one through
    // the connection.
    c->setDefaultTransaction(&def);
    SqlStatement s;
    s.setDatabase(c.get());
    s.setSql("select * from S order by K");
    // The first row is current right after execution, so it is read before any next().
    FBD_CHECK(s.execQuery());
    ASSERT_FALSE(s.eof());
    EXPECT_EQ(s.fieldByName("k")->asString(), "a");
    s.next();
    EXPECT_EQ(s.fieldByName("V")->asInteger(), 2);
    s.next();
    EXPECT_TRUE(s.eof());
    s.close();
    EXPECT_TRUE(def.inTransaction()); // started for the statement, left active
}

// A scratch query that goes round several texts keeps them prepared: each
// text gives its own columns and parameters whenever it comes back, also
// when the table changed in between.
TEST(QueryTexts, ATextThatComesBackRunsAsItself)
{
    FundFixture f;
    // All rounds run in this one transaction without a commit, so rows added in one round are
    // counted in the next.
    f.tr.start();
    const QString byYear = "select CONSIGNFUND from TBConsignFundInfo where YEARNUM = :YEARNUM";
    const QString count = "select count(*) as N from TBConsignFundInfo";
    const QString years = "select YEARNUM from TBConsignFundInfo order by YEARNUM";
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        // In the first round this closes a query that was never opened, which must do no harm.
        f.q.close();
        f.q.setSql(byYear);
        // The year alternates 2020, 2021, 2020, so a value left over from the text's previous run
        // would give the wrong fund.
        f.q.paramByName("YEARNUM").setValue(round % 2 ? 2021 : 2020);
        f.q.open();
        EXPECT_EQ(f.q.fieldByName("CONSIGNFUND")->asString(), round % 2 ? "11.00" : "10.50");
        f.q.close();
        f.q.setSql(count);
        f.q.open();
        // Each round ends by adding one row, so the counts are 2, 3 and 4.
        EXPECT_EQ(f.q.fieldByName("N")->asInteger(), 2 + round);
        // A column of the previous text must not linger among the fields of this one.
        EXPECT_EQ(f.q.findField("CONSIGNFUND"), nullptr);
        f.q.close();
        f.q.setSql(years);
        f.q.open();
        int rows = 0;
        for (; !f.q.eof(); f.q.next())
            ++rows;
        EXPECT_EQ(rows, 2 + round);
        // Inserting last changes the table before the three texts return. The years 2030 to 2032
        // differ by round, so the primary key is not violated.
        SqlStatement add;
        add.setDatabase(f.conn.get());
        add.setTransaction(&f.tr);
        add.setSql(QString("insert into TBConsignFundInfo (YEARNUM) values (%1)").arg(2030 + round));
        add.execute();
    }
}

// A record being edited merged with its row as stored now: what only the
// other connection changed comes into the record without running change
// handlers, a group both touched takes the answer whole, the values as
// read become the row's, and the post writes the merged row.
TEST(DataSet, AMergeGoesIntoTheRecordQuietly)
{
    struct Case
    {
        bool keepMine;
        const char *area, *balance;
        bool balanceChanged; // differs from the row stored now
    };
    // Keeping mine gives area 7 with balance 8.25, which differs from the stored 1.00 and so
    // counts as changed. Keeping theirs gives the stored null area and 1.00, with nothing left to
    // write for the balance.
    for (const Case &c : {Case{true, "7", "8.25", true}, Case{false, "", "1.00", false}}) {
        SCOPED_TRACE(c.keepMine ? "keep mine" : "keep theirs");
        // A new database for each answer, because the post below is committed and would alter the
        // starting row of the next case.
        FundFixture f;
        f.tr.start();
        f.q.open();
        ASSERT_TRUE(f.q.locate("YEARNUM", 2020));
        f.q.edit();
        int handlerRuns = 0;
        for (const char *name : {"CONSIGNFUNDPAYOUT", "CONSIGNFUNDBALANCE", "CONSIGNFUNDAREA"})
            f.q.fieldByName(name)->setOnChange([&](Field *) { ++handlerRuns; });
        f.q.fieldByName("CONSIGNFUND")->setString("20");    // only here
        f.q.fieldByName("CONSIGNFUNDAREA")->setString("7"); // a group the other side touches too
        // Setting the area above has already run its handler; from here on only runs caused by the
        // merge count.
        handlerRuns = 0;
        {
            // The other side commits before the merge reads the row. Left open, its update would
            // be invisible to the select below and its lock would make the nowait post fail.
            auto other = f.db.connect();
            Transaction t2;
            t2.setDefaultDatabase(other.get());
            Query w;
            w.setDatabase(other.get());
            w.setTransaction(&t2);
            w.setSql("update TBConsignFundInfo set CONSIGNFUNDPAYOUT = 3.5, CONSIGNFUNDBALANCE = 1 where YEARNUM = 2020");
            t2.start();
            w.execSql();
            t2.commit();
        }
        Query now;
        now.setDatabase(f.conn.get());
        now.setTransaction(&f.tr);
        now.setSql("select * from TBConsignFundInfo where YEARNUM = 2020");
        now.open();
        ThreeWayMerge m;
        m.addRecord(f.q, now, [](const Field &fd) { return fd.name() != QLatin1String("YEARNUM"); });
        // Mine changed only the area and theirs only the balance, so column by column there would
        // be no conflict. Grouped, the two columns were touched by both sides and give exactly
        // one.
        m.setGroup({"CONSIGNFUNDAREA", "CONSIGNFUNDBALANCE"}, "面积与余额");
        m.run();
        ASSERT_EQ(m.conflicts().size(), 1u);
        EXPECT_EQ(m.sideOf("CONSIGNFUND"), ThreeWayMerge::Side::Mine);
        EXPECT_EQ(m.sideOf("CONSIGNFUNDPAYOUT"), ThreeWayMerge::Side::Theirs);
        m.resolveAll(c.keepMine);
        // The current row is handed over as well, so it stays open until the merge has been
        // applied.
        m.applyTo(f.q, now);
        now.close();
        EXPECT_EQ(handlerRuns, 0) << "a change handler ran";
        EXPECT_EQ(f.q.fieldByName("CONSIGNFUND")->asString(), "20.00");
        EXPECT_EQ(f.q.fieldByName("CONSIGNFUNDPAYOUT")->asString(), "3.50");
        EXPECT_FALSE(f.q.fieldByName("CONSIGNFUNDPAYOUT")->isChanged());
        // The group whole from the side kept: keeping mine puts back the
        // balance the user saw, although he did not change it.
        EXPECT_EQ(f.q.fieldByName("CONSIGNFUNDAREA")->asString(), c.area);
        EXPECT_EQ(f.q.fieldByName("CONSIGNFUNDBALANCE")->asString(), c.balance);
        // Changed now means different from the row as stored at the merge, no longer from the
        // values first read: 8.25 was the original balance, yet it counts as a change against
        // 1.00.
        EXPECT_EQ(f.q.fieldByName("CONSIGNFUNDBALANCE")->isChanged(), c.balanceChanged);
        f.q.post();
        f.tr.commit();
        EXPECT_EQ(f.committedYears().value(0), "2020=20.00");
    }
}
