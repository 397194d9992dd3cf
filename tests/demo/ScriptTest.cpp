// Splitting isql-style scripts, and running them on a database.

#include "TestUtil.h"

#include "demodb/DemoDb.h"
#include "demodb/Script.h"

#include <gtest/gtest.h>

using demodb::ScriptStatement;
using demodb::splitScript;
using Kind = demodb::ScriptStatement::Kind;

namespace {

// Checks script handling in two stages. splitScript is tested on text alone, through a helper that
// compares kind, text and line of each statement, or through the place named in the error.
// runScript is then tested on real databases, with a session attached after it returns, so that
// only committed work is visible. Script names and line numbers appear throughout because they are
// what a caller gets to locate a failure.
struct Expected {
    Kind kind;
    std::string text;
    int line;
};

// The expected text has no terminator and no leading comments, and the line is where the statement
// itself begins.
void expectSplit(const std::string &script, const std::vector<Expected> &expected)
{
    SCOPED_TRACE(script);
    const std::vector<ScriptStatement> got = splitScript(script);
    // Ends only this helper, not the calling test, and keeps the loop from indexing past the
    // shorter list.
    ASSERT_EQ(got.size(), expected.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].kind, expected[i].kind) << i;
        EXPECT_EQ(got[i].text, expected[i].text) << i;
        EXPECT_EQ(got[i].line, expected[i].line) << i;
    }
}

TEST(SplitScript, TerminatorsInsideLiteralsAndCommentsDoNotEndAStatement)
{
    expectSplit("insert into t values ('a;b', 'it''s; here');\nselect 1 from rdb$database;",
                {{Kind::Sql, "insert into t values ('a;b', 'it''s; here')", 1},
                 {Kind::Sql, "select 1 from rdb$database", 2}});
    expectSplit("-- leading; comment\n/* block;\n comment */ create table \"A;B\" (x int); -- tail;\n",
                {{Kind::Sql, "create table \"A;B\" (x int)", 3}});
    // A q-literal ends only at its closing bracket followed by a quote. In q'{a;'b}' the quote
    // before b is therefore text, and so is the semicolon.
    expectSplit("insert into t values (q'{a;'b}'), (Q'[;]');",
                {{Kind::Sql, "insert into t values (q'{a;'b}'), (Q'[;]')", 1}});
    // Unlike a leading comment, one inside a statement stays in its text.
    expectSplit("update t set x = 1 -- note; here\n where y = 2;",
                {{Kind::Sql, "update t set x = 1 -- note; here\n where y = 2", 1}});
    // Empty statements are dropped, not returned as empty text.
    expectSplit(";;  ;\n", {});
}

TEST(SplitScript, SetTermChangesTheTerminatorForProceduralBodies)
{
    expectSplit("SET TERM ^ ;\n"
                "CREATE FUNCTION F RETURNS INT AS BEGIN RETURN 1; END^\n"
                "SET TERM ; ^\n"
                "COMMIT;",
                {{Kind::Sql, "CREATE FUNCTION F RETURNS INT AS BEGIN RETURN 1; END", 2},
                 {Kind::Commit, "COMMIT", 4}});
    // A terminator may be longer than one character.
    expectSplit("set term !! ;\nexecute block as begin end!!\nset term ; !!\nselect 1 from rdb$database;",
                {{Kind::Sql, "execute block as begin end", 2}, {Kind::Sql, "select 1 from rdb$database", 4}});
}

TEST(SplitScript, IsqlSettingsTransactionsAndGenerators)
{
    // The first four settings are consumed and yield nothing, while SET GENERATOR is SQL and is
    // passed on. ROLLBACK TO SAVEPOINT is also plain SQL, since it does not end the transaction as
    // a bare rollback does.
    expectSplit("SET NAMES UTF8;\nSET SQL DIALECT 3;\nSET AUTODDL ON;\nset echo on;\n"
                "SET GENERATOR G TO 5;\nCOMMIT WORK;\nrollback;\nROLLBACK TO SAVEPOINT S1;",
                {{Kind::Sql, "SET GENERATOR G TO 5", 5},
                 {Kind::Commit, "COMMIT WORK", 6},
                 {Kind::Rollback, "rollback", 7},
                 {Kind::Sql, "ROLLBACK TO SAVEPOINT S1", 8}});
}

TEST(SplitScript, RefusesWhatItCannotRunWithTheLine)
{
    // The same settings pass in the test above with UTF8 and dialect 3; other values are refused,
    // not ignored. A last statement without its terminator is an error too.
    const struct {
        const char *script;
        const char *where;
    } cases[] = {
        {"select 1;\ninsert into t values ('open;\n", "script:2"},
        {"select 1;\n/* never closed", "script:2"},
        {"create table t (x int);\ninsert into t values (1)", "script:2"},
        {"\nSET NAMES WIN1252;", "script:2"},
        {"SET SQL DIALECT 1;", "script:1"},
        {"SET TRANSACTION READ ONLY;", "script:1"},
        {"CREATE DATABASE 'x.fdb';", "script:1"},
        {"select 1 from rdb$database;\nCONNECT 'x.fdb';", "script:2"},
        {"SHOW TABLES;", "script:1"},
        {"SET TERM;", "script:1"},
    };
    for (const auto &c : cases) {
        try {
            splitScript(c.script);
            // Records the failure without leaving the loop, so the remaining scripts are still
            // tried.
            ADD_FAILURE() << "accepted: " << c.script;
        } catch (const demodb::Error &e) {
            EXPECT_EQ(e.where(), c.where) << c.script << "\n" << e.what();
        }
    }
}

class RunScript : public ::testing::Test {
protected:
    void SetUp() override { demodb::createDatabase(path, demodb::Seed::Empty); }
    demotest::TempDir dir;
    std::string path = dir.file("script.fdb");
};

TEST_F(RunScript, DefinitionsAreCommittedSoLaterStatementsSeeThem)
{
    // The first insert can be prepared only once the table is committed. The script has no commit
    // of its own, so finding both rows afterwards shows that runScript also commits at the end.
    demodb::runScript(path,
                      "create table t (x integer, s varchar(10));\n"
                      "insert into t values (1, '中文');\n"
                      "create index t_x on t (x);\n"
                      "insert into t values (2, null);\n");
    auto db = demodb::detail::Session::attach(path);
    EXPECT_EQ(demotest::scalar(db, "select count(*) from t"), "2");
    EXPECT_EQ(demotest::scalar(db, "select s from t where x = 1"), "中文");
}

TEST_F(RunScript, FailureNamesTheLineAndKeepsOnlyCommittedWork)
{
    demodb::runScript(path, "create table t (x integer not null primary key);");
    try {
        demodb::runScript(path,
                          "insert into t values (1);\n"
                          "commit;\n"
                          "insert into t values (2);\n"
                          "insert into t values (1);\n",
                          "load.sql");
        FAIL() << "the duplicate key was accepted";
    } catch (const demodb::Error &e) {
        EXPECT_EQ(e.where(), "load.sql:4");
        EXPECT_EQ(e.statement(), "insert into t values (1)");
        // A nonzero code shows that the error came from the engine and not from the script
        // splitter.
        EXPECT_NE(e.engineCode(), 0);
    }
    auto db = demodb::detail::Session::attach(path);
    EXPECT_EQ(demotest::column(db, "select x from t order by x"), (std::vector<std::string>{"1"}));
}

TEST_F(RunScript, QueriesAreRefused)
{
    try {
        demodb::runScript(path, "\n\nselect 1 from rdb$database;");
        FAIL() << "a query was accepted";
    } catch (const demodb::Error &e) {
        EXPECT_EQ(e.where(), "script:3");
    }
}

TEST(RunScriptOnMissingDatabase, ReportsTheEngineMessage)
{
    demotest::TempDir dir;
    try {
        demodb::runScript(dir.file("missing.fdb"), "create table t (x int);");
        FAIL() << "a missing database was opened";
    } catch (const demodb::Error &e) {
        // The message has to name the file, because no line of the script is at fault here.
        EXPECT_NE(std::string(e.what()).find("missing.fdb"), std::string::npos) << e.what();
        EXPECT_NE(e.engineCode(), 0);
    }
}

} // namespace
