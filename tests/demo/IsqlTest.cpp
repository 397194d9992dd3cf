// The SQL files run unchanged in Firebird's own isql and give the same
// database as the library; and the benchmark generator makes what it says.

#include "TestUtil.h"

#include "demodb/DemoDb.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <regex>

using demodb::detail::Row;
using demodb::detail::Session;
using demotest::column;
using demotest::scalar;
using demotest::TempDir;

namespace {

// Runs external programs on databases in a temporary directory and inspects the results through
// Session. One comparison builds the same database twice, with isql from the SQL files and with
// createDatabase, then reduces schema and rows to sorted text lines that can be compared as
// vectors. The fixture finds isql and skips its tests where there is none; the generator tests
// need only the executable named at build time. The programs run to completion before a test
// attaches to the database they made.
const std::string kSqlDir = DEMODB_SQL_DIR;

// Everything that describes the user tables: columns with their types,
// indexes, and functions.
std::vector<std::string> describeSchema(Session &db)
{
    std::vector<std::string> out;
    for (const Row &r : db.query(
             "select trim(rf.rdb$relation_name), trim(rf.rdb$field_name), rf.rdb$field_position, "
             "f.rdb$field_type, f.rdb$field_sub_type, f.rdb$field_length, f.rdb$field_scale, "
             "f.rdb$character_length, f.rdb$character_set_id, rf.rdb$null_flag "
             "from rdb$relation_fields rf join rdb$fields f on f.rdb$field_name = rf.rdb$field_source "
             "join rdb$relations r on r.rdb$relation_name = rf.rdb$relation_name "
             "where coalesce(r.rdb$system_flag, 0) = 0 order by 1, 3")) {
        std::string line;
        // Null is written as <null> to keep it apart from an empty string, and the bar after each
        // cell keeps neighbouring values from running together.
        for (const auto &c : r)
            line += c.value_or("<null>") + "|";
        out.push_back(line);
    }
    // Index names are used only to find the segments and are left out of the lines, so names
    // generated by the engine cannot cause a difference. What counts is the table, the uniqueness
    // and the columns.
    for (const Row &r : db.query(
             "select trim(i.rdb$relation_name), coalesce(i.rdb$unique_flag, 0), "
             "(select list(trim(s.rdb$field_name)) from rdb$index_segments s "
             "where s.rdb$index_name = i.rdb$index_name) "
             "from rdb$indices i where coalesce(i.rdb$system_flag, 0) = 0 order by 1, 3"))
        out.push_back("index " + *r[0] + "|" + *r[1] + "|" + r[2].value_or(""));
    for (const auto &f : column(db, "select trim(rdb$function_name) from rdb$functions "
                                    "where coalesce(rdb$system_flag, 0) = 0 order by 1"))
        out.push_back("function " + f);
    return out;
}

std::vector<std::string> userTables(Session &db)
{
    return column(db, "select trim(rdb$relation_name) from rdb$relations "
                      "where coalesce(rdb$system_flag, 0) = 0 order by 1");
}

// A select without order by promises no order, and the two databases were filled by different
// routes, so the lines are sorted here. Repeated rows stay in the result and count in the
// comparison.
std::vector<std::string> sortedRows(Session &db, const std::string &table)
{
    std::vector<std::string> out;
    for (const Row &r : db.query("select * from " + table)) {
        std::string line;
        for (const auto &c : r)
            line += c.value_or("<null>") + "|";
        out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class Isql : public ::testing::Test {
protected:
    // GTEST_SKIP in SetUp keeps the test body from running, so the tests can rely on isql being
    // set.
    void SetUp() override
    {
        isql = demotest::findOnPath("isql-fb");
        if (isql.empty())
            isql = demotest::findOnPath("isql");
        if (isql.empty())
            GTEST_SKIP() << "isql-fb is not installed";
    }

    // With -bail isql stops at the first error and reports it in the exit code; otherwise it would
    // carry on with the rest of the script. The seed scripts are run with utf8 set because they
    // carry Chinese text.
    demotest::RunResult runIsql(const std::string &db, const std::string &script, bool utf8)
    {
        std::vector<std::string> argv{isql, "-q", "-bail", "-user", "SYSDBA"};
        if (utf8) {
            argv.push_back("-ch");
            argv.push_back("UTF8");
        }
        argv.insert(argv.end(), {"-i", kSqlDir + "/" + script, db});
        return demotest::runProgram(argv, dir.path());
    }

    std::string isql;
    TempDir dir;
};

TEST_F(Isql, RunsTheScriptsUnchangedAndGetsTheSameDatabase)
{
    const std::string viaIsql = dir.file("isql.fdb");
    const std::string viaLibrary = dir.file("library.fdb");
    // isql needs an existing database to connect to, and this one must have no tables yet because
    // schema.sql creates them.
    demodb::createDatabase(viaIsql, demodb::Seed::Empty);

    const auto schema = runIsql(viaIsql, "schema.sql", false);
    ASSERT_EQ(schema.exitCode, 0) << schema.err;
    // Stricter than the exit code: a message on the error stream fails the test even if isql ends
    // with 0.
    EXPECT_EQ(schema.err, "");
    // The order counts: the tables must exist first, and the scripts run in the sequence listed
    // here.
    for (const char *seed : {"seed-divisions.sql", "seed-dictionaries.sql", "seed-demo.sql"}) {
        const auto r = runIsql(viaIsql, seed, true);
        ASSERT_EQ(r.exitCode, 0) << seed << "\n" << r.err;
        EXPECT_EQ(r.err, "") << seed;
    }

    demodb::createDatabase(viaLibrary, demodb::Seed::Demo);
    Session a = Session::attach(viaIsql);
    Session b = Session::attach(viaLibrary);
    EXPECT_EQ(describeSchema(a), describeSchema(b));
    const auto tables = userTables(b);
    EXPECT_EQ(userTables(a), tables);
    // Guards the loop below, which would pass without comparing anything if the list were empty.
    EXPECT_EQ(tables.size(), 15u);
    for (const std::string &t : tables)
        EXPECT_EQ(sortedRows(a, t), sortedRows(b, t)) << t;
}

TEST_F(Isql, ReadsTheDemoDatabaseAsGbkText)
{
    const std::string db = dir.file("demo.fdb");
    demodb::createDatabase(db, demodb::Seed::Demo);
    {
        // The file is closed before isql starts, so the buffered text has reached it. The query is
        // pure ASCII and reads the same in any of the character sets used here.
        std::FILE *f = std::fopen((dir.path() / "q.sql").string().c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs("set list on;\nselect octet_length(CORPNAME) as N, CORPNAME from tbwycorpbasicinfo;\n", f);
        std::fclose(f);
    }
    const auto q = demotest::runProgram({isql, "-q", "-user", "SYSDBA", "-ch", "GBK", "-i",
                                         (dir.path() / "q.sql").string(), db},
                                        dir.path());
    ASSERT_EQ(q.exitCode, 0) << q.err;
    // 广州市穗华物业管理有限公司: 13 characters, 26 GBK bytes, handed out as GBK.
    EXPECT_TRUE(std::regex_search(q.out, std::regex("\nN +26\n"))) << q.out;
    // Spelt as bytes because this source is UTF-8 while isql writes GBK under -ch GBK. A UTF-8
    // literal of the name would not be found in the output.
    const std::string gbkName = "\xB9\xE3\xD6\xDD\xCA\xD0\xCB\xEB\xBB\xAA\xCE\xEF\xD2\xB5"
                                "\xB9\xDC\xC0\xED\xD3\xD0\xCF\xDE\xB9\xAB\xCB\xBE";
    EXPECT_NE(q.out.find(gbkName), std::string::npos) << q.out;
}

TEST(LargeDbGenerator, MakesProjectsAndPicturesOfTheRequestedSize)
{
    TempDir dir;
    const std::string db = dir.file("large.fdb");
    const auto r = demotest::runProgram({DEMO_LARGEDB_EXE, "--projects", "2000", "--picture-bytes", "30000",
                                         "--licence-picture-bytes", "15000", db},
                                        dir.path());
    ASSERT_EQ(r.exitCode, 0) << r.err;

    Session s = Session::attach(db);
    EXPECT_EQ(scalar(s, "select count(*) from TBWYPROJECTS"), "2000");
    EXPECT_EQ(scalar(s, "select count(*) from TBWYPROJECTS where PRJNUM starting with 'P'"), "0");
    const int lost = std::stoi(scalar(s, "select count(*) from TBWYPROJECTS where (PRJLOSEREASONNUM is not null ) "
                                         "and (rtrim(ltrim(PRJLOSEREASONNUM))<>'')"));
    // Both bounds together show that the generator makes projects of both kinds, lost and managed.
    EXPECT_GT(lost, 0);
    EXPECT_LT(lost, 2000);
    EXPECT_GE(std::stoi(scalar(s, "select count(*) from TBREGIONDIC")), 2800);

    const auto pics = s.query("select CORPPICNUM, CORPPIC from tbwypicture order by corppicnum");
    ASSERT_EQ(pics.size(), 4u);
    for (const Row &p : pics) {
        ASSERT_TRUE(p[1].has_value()) << "slot " << *p[0];
        // Slots 1 and 2 follow --picture-bytes, slots 3 and 4 --licence-picture-bytes. The size
        // may fall short by a fifth at most: 24000 to 30000 bytes, or 12000 to 15000.
        const std::size_t limit = std::stoi(*p[0]) <= 2 ? 30000 : 15000;
        EXPECT_LE(p[1]->size(), limit) << "slot " << *p[0];
        EXPECT_GE(p[1]->size(), limit * 8 / 10) << "slot " << *p[0];
        // A JPEG file begins with FF D8 and ends with FF D9, so checking both ends shows that the
        // picture was stored whole.
        EXPECT_EQ(p[1]->substr(0, 3), std::string("\xFF\xD8\xFF", 3)) << "slot " << *p[0];
        EXPECT_EQ(p[1]->substr(p[1]->size() - 2), std::string("\xFF\xD9", 2)) << "slot " << *p[0];
    }
}

TEST(LargeDbGenerator, RefusesAnExistingFileAndBadOptions)
{
    TempDir dir;
    const std::string db = dir.file("large.fdb");
    demodb::createDatabase(db, demodb::Seed::Empty);
    // Taken before the generator runs, as the reference for showing that the refused file keeps
    // its size.
    const auto size = std::filesystem::file_size(db);
    const auto existing = demotest::runProgram({DEMO_LARGEDB_EXE, "--projects", "0", db}, dir.path());
    EXPECT_EQ(existing.exitCode, 1);
    EXPECT_NE(existing.err.find("already exists"), std::string::npos) << existing.err;
    EXPECT_EQ(std::filesystem::file_size(db), size);

    const auto bad = demotest::runProgram({DEMO_LARGEDB_EXE, "--projects", "many", dir.file("x.fdb")}, dir.path());
    // Exit code 2 marks a usage error, as against 1 for the existing file. The options have to be
    // checked before the database is created, or x.fdb would be left behind.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_FALSE(std::filesystem::exists(dir.file("x.fdb")));
}

} // namespace
