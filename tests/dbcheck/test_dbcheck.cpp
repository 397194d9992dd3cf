// orvais-dbcheck on host databases made by Firebird's own isql-fb, not by
// our schema creator: a schema of the kind the host system made years ago
// (TIMESTAMP dates, DOUBLE PRECISION areas, CHAR codes, character set NONE
// holding GBK bytes) and today's (GBK, DATE, NUMERIC), with the trim
// functions declared the classic way, as slow or fast PSQL, or not at all.
// The real program is run as an administrator runs it.
#include "PrivateServer.h"
#include "TestSupport.h"

#include "fbdata/Connection.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#ifndef _WIN32
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

using testsupport::TempDir;

// The tables of the host database as far as the module uses them, in the
// host's older style. %C is a code column's type, %D a date's, %N an area's.
const char *const kHostSchema = R"SQL(
CREATE TABLE tbwycorpbasicinfo (
  CERTIFICATENUM VARCHAR(50), CORPINTRO VARCHAR(2000), CORPTYPENUM %C, PRINCIPALUNITNUM %C,
  CORPLEVEL %C, REGISTERTYPENUM %C, REGIONNUM %C, CORPNAME VARCHAR(100), PROVINCENUM %C,
  CORPCODE VARCHAR(20), CITYNUM %C, OFFICEADDRESS VARCHAR(200), BUSINESSREGISTERDATE %D,
  REPRESENTATIVEOFCORP VARCHAR(20), BUSINESSLICENSENUM VARCHAR(50), REGISTERMONEY %N,
  CERTIFICATEISSUEORGNAME VARCHAR(100), POSTCODE VARCHAR(10), MAILINGADDRESS VARCHAR(200), TEL VARCHAR(50),
  CERTIFICATEISSUEDATE %D, FAX VARCHAR(50), WEBSITE VARCHAR(100), EMAIL VARCHAR(100), BUSINESSENDDATE %D,
  YEARLYCHECK VARCHAR(20), CERTIFICATEDECLAREDATE %D, CERTIFICATEEXPIRATIONDATE %D, BUSINESSSCOPE VARCHAR(500),
  FULLCORPCODE VARCHAR(20), TOTALAREA %N, NUMOFDIRECTOR INTEGER, NUMOFINTERMEIDATE INTEGER, NUMOFSTAFF INTEGER,
  GENERALMANAGER VARCHAR(20), REMARK VARCHAR(500), NUMOFREBUILTOLDCOMMUNITY VARCHAR(7),
  NUMOFCOMMUNITYAREAOVER5 VARCHAR(7), OTHERBUILDING %N, INDUSTRIALBUILDING %N, BUSINESSBUILDING %N,
  OFFICEBUILDING %N, APARTMENTVILLA %N, HIGHSTOREIESHOUSE %N, MULTISTOREIESHOUSE %N,
  PUBEQUIPFIXFUNDSYSTEM SMALLINT, CONSIGNFUND %N, LASTYEARFROFITLOSS %N, MANAGERSUM INTEGER,
  CERTIFICATEMANAGERSUM INTEGER, CORPBIRTHDAY %D, CONSIGNFUNDPAYOUT %N, LASTYEARTAXAFFIX %N,
  BusinessScorpAssistant VARCHAR(500), CorpOwnWord VARCHAR(1000), BUSINESS_STATUS_CODE %C);
CREATE TABLE TBConsignFundInfo (YEARNUM INTEGER NOT NULL PRIMARY KEY, CONSIGNFUND %N, CONSIGNFUNDPAYOUT %N,
  CONSIGNFUNDAREA %N, CONSIGNFUNDBALANCE %N, PUBEQUIPFIXFUNDSYSTEM SMALLINT);
CREATE TABLE tbwypicture (CORPPICNUM INTEGER NOT NULL PRIMARY KEY, CORPPIC BLOB);
CREATE TABLE tbRegisterTypeDic (RegisterTypeNum %C NOT NULL PRIMARY KEY, RegisterTypeName VARCHAR(60),
  Parentcode %C, HasChild SMALLINT, SELECTED SMALLINT);
CREATE TABLE tbProvinceDic (PROVINCENUM %C NOT NULL PRIMARY KEY, PROVINCENAME VARCHAR(50));
CREATE TABLE TBCITYDIC (CITYNUM %C NOT NULL PRIMARY KEY, CITYNAME VARCHAR(50), ProvinceNum %C);
CREATE TABLE TBREGIONDIC (REGIONNUM %C NOT NULL PRIMARY KEY, REGIONNAME VARCHAR(50), ProvinceNum %C, CITYNUM %C);
CREATE TABLE tbCorpTypeDic (CORPTYPENUM %C NOT NULL PRIMARY KEY, CORPTYPENAME VARCHAR(50), CORPTYPERANGE INTEGER);
CREATE TABLE tbcorpleveldic (CORPLEVEL %C NOT NULL PRIMARY KEY, CORPLEVELNAME VARCHAR(50));
CREATE TABLE TBPRINCIPALUNITDIC (PRINCIPALUNITNUM %C NOT NULL PRIMARY KEY, PRINCIPALUNITNAME VARCHAR(50));
CREATE TABLE tbWYManagementStaff (StaffSeq INTEGER NOT NULL PRIMARY KEY, Name VARCHAR(50));
CREATE TABLE tbWyEmployeeRole (StaffSeq INTEGER NOT NULL, RoleID %C NOT NULL);
CREATE TABLE TBCORPMANAGESYSTEMINFO (MANAGESYSTEMSEQ INTEGER NOT NULL, MANAGESYSTEMTYPENUM %C);
CREATE TABLE TBWYPROJECTS (PRJNUM VARCHAR(20) NOT NULL PRIMARY KEY, MULTISTOREIESHOUSE %N, HIGHSTOREIESHOUSE %N,
  ApartmentVilla %N, OfficeBuilding %N, BusinessBuidling %N, IndustrialBuiding %N, OtherBuilding %N,
  PRJLOSEREASONNUM %C);
CREATE TABLE tbsysinfo (FullCorpCode VARCHAR(20), CorpCode VARCHAR(20), DBVERSION VARCHAR(10));
COMMIT;
INSERT INTO tbProvinceDic VALUES ('440000', 'Guangdong');
INSERT INTO TBCITYDIC VALUES ('440100', 'Guangzhou', '440000');
INSERT INTO TBREGIONDIC VALUES ('440103', 'Liwan', '440000', '440100');
INSERT INTO tbCorpTypeDic VALUES ('1', 'State', 1);
INSERT INTO tbcorpleveldic VALUES ('1', 'Level one');
INSERT INTO TBPRINCIPALUNITDIC VALUES ('1', 'RMB');
INSERT INTO tbRegisterTypeDic VALUES ('100', 'Domestic', NULL, 1, 0);
INSERT INTO tbRegisterTypeDic VALUES ('110', 'State-owned', '100', 0, 1);
INSERT INTO TBWYPROJECTS (PRJNUM, MULTISTOREIESHOUSE, OfficeBuilding, PRJLOSEREASONNUM) VALUES ('P1', 1.5, 2, NULL);
INSERT INTO TBWYPROJECTS (PRJNUM, MULTISTOREIESHOUSE, OfficeBuilding, PRJLOSEREASONNUM) VALUES ('P2', 3, NULL, '  ');
INSERT INTO TBWYPROJECTS (PRJNUM, MULTISTOREIESHOUSE, OfficeBuilding, PRJLOSEREASONNUM) VALUES ('P3', 4, 0.5, ' 01');
COMMIT;
)SQL";

// Only declares the functions. The engine loads ib_udf when they are called, so this script
// succeeds even where the engine's settings forbid the library, and the check has something to
// report.
const char *const kClassicTrim = R"SQL(
DECLARE EXTERNAL FUNCTION LTRIM CSTRING(255) RETURNS CSTRING(255) FREE_IT ENTRY_POINT 'IB_UDF_ltrim' MODULE_NAME 'ib_udf';
DECLARE EXTERNAL FUNCTION RTRIM CSTRING(255) RETURNS CSTRING(255) FREE_IT ENTRY_POINT 'IB_UDF_rtrim' MODULE_NAME 'ib_udf';
COMMIT;
)SQL";

// PSQL functions whose parameter and result take the database's character
// set (%S is empty) or an explicit one.
const char *const kPsqlTrim = R"SQL(
SET TERM ^ ;
CREATE FUNCTION LTRIM (S VARCHAR(255)%S) RETURNS VARCHAR(255)%S AS BEGIN RETURN TRIM(LEADING FROM S); END^
CREATE FUNCTION RTRIM (S VARCHAR(255)%S) RETURNS VARCHAR(255)%S AS BEGIN RETURN TRIM(TRAILING FROM S); END^
SET TERM ; ^
COMMIT;
)SQL";

// A copy of an engine's folder whose files can be changed: every file, and
// what every link names, below `from` (the headers' folder is no part of the
// engine and is left out). False when anything could not be copied.
bool copyEngineFolder(const QString &from, const QString &to)
{
    // Calls itself for each subfolder. QFile::copy() does not overwrite, so the target must not
    // hold files of the same names beforehand.
    QDir source(from);
    if (!source.exists() || !QDir().mkpath(to))
        return false;
    const QFileInfoList entries =
        source.entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo &entry : entries) {
        const QString target = to + QLatin1Char('/') + entry.fileName();
        // isDir() and QFile::copy() follow links: a link to a folder becomes a real folder and a
        // link to a file a file with its own content. Changing the copy therefore leaves the
        // installed engine alone. A link that leads nowhere makes the whole copy fail.
        if (entry.isDir()) {
            // Tested at every depth, since the recursive call runs the same loop.
            if (entry.fileName() == QLatin1String("include"))
                continue;
            if (!copyEngineFolder(entry.absoluteFilePath(), target))
                return false;
        } else if (!QFile::copy(entry.absoluteFilePath(), target)) {
            return false;
        }
    }
    return true;
}

// Older means CHAR(6), TIMESTAMP and DOUBLE PRECISION columns in a database of character set NONE;
// Today means VARCHAR(10), DATE and NUMERIC(15,2) in a GBK one. make() puts these in for the
// schema's placeholders.
enum class Style { Older, Today };
// How LTRIM and RTRIM exist in the database. SlowPsql and FastPsql differ only in the parameters'
// character set, and so only in a Today database: an Older one has NONE as its default already.
enum class Trim { Classic, SlowPsql, FastPsql, None };

// The recipe for make(). The schema and its rows come first, then the trim functions, then extra,
// so extra may alter tables, delete rows or create objects that call the functions.
struct HostDb
{
    Style style;
    Trim trim;
    QString extra; // more statements after everything else
};

// Each test gets a folder of its own in which make() builds databases with isql and check() runs
// the real program on them. Databases pass between these steps by path alone. The isql process has
// ended when make() or isqlQuery() returns, which matters because the embedded engine opens a file
// for one process at a time.
class DbCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
#ifndef _WIN32 // under Wine the test command's agent runs Linux's isql-fb
        // A skip in SetUp() also skips the test body, so no test reaches make() without the tool.
        if (QStandardPaths::findExecutable(QStringLiteral("isql-fb")).isEmpty())
            GTEST_SKIP() << "isql-fb is not installed";
#endif
    }

    // Runs a script in isql-fb; fails the test on any error.
    void isql(const QString &script, const QString &database = QString())
    {
        const QString file = dir.file(QStringLiteral("script-%1.sql").arg(++m_scripts));
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(script.toUtf8());
        f.close();
        // With -bail isql stops at the first error and exits with a failure. Without it the later
        // statements would run on a half-built schema.
        QStringList args{"-q", "-bail", "-i", file};
        // No database is named when the script creates its own, as make()'s does.
        if (!database.isEmpty())
            args << database;
        const testsupport::IsqlRun run = testsupport::runIsql(args, QString());
        // Errors are normally merged into out; err adds the message for an agent that did not
        // answer.
        const QString out = run.out + run.err;
        ASSERT_EQ(run.exitCode, 0) << out.toStdString();
        // Under -q a script that only defines and inserts prints nothing, so even a warning that
        // leaves the exit code at 0 fails the test here.
        ASSERT_EQ(out.trimmed(), "") << out.toStdString();
    }

    // Output of a query in isql-fb, for reading what the check changed.
    QString isqlQuery(const QString &database, const QString &sql)
    {
        // List mode puts each column on a line of its own as name, blanks and value, which is the
        // form the tests match with patterns such as "N +1\n".
        return testsupport::runIsql({"-q", database}, QStringLiteral("set list on;\n") + sql + QStringLiteral(";\n")).out;
    }

    // Joins the whole recipe into one script and runs it in a single isql session, whose first
    // statement creates the file and connects to it. The path is returned even when the script
    // failed, so callers test HasFatalFailure() before they use it.
    QString make(const HostDb &h)
    {
        const QString path = dir.file(QStringLiteral("host-%1.fdb").arg(++m_dbs));
        const bool older = h.style == Style::Older;
        QString schema = QString::fromUtf8(kHostSchema);
        // The column types decide how the sample codes are stored: '1' is padded to six characters
        // in CHAR(6) and stays one character in VARCHAR(10).
        schema.replace("%C", older ? "CHAR(6)" : "VARCHAR(10)")
            .replace("%D", older ? "TIMESTAMP" : "DATE")
            .replace("%N", older ? "DOUBLE PRECISION" : "NUMERIC(15,2)");
        // Made by Linux's isql-fb (under Wine too), which names it by its
        // Linux path.
        QString script = QStringLiteral("CREATE DATABASE '%1' PAGE_SIZE 4096 DEFAULT CHARACTER SET %2;\n")
                             .arg(testsupport::serverPath(path), older ? "NONE" : "GBK") +
                         schema;
        switch (h.trim) {
        case Trim::Classic: script += QString::fromUtf8(kClassicTrim); break;
        // With nothing in place of %S the parameters take the database's default, GBK in a Today
        // database, and the check calls such functions slow.
        case Trim::SlowPsql: script += QString::fromUtf8(kPsqlTrim).replace("%S", ""); break;
        case Trim::FastPsql: script += QString::fromUtf8(kPsqlTrim).replace("%S", " CHARACTER SET NONE"); break;
        case Trim::None: break;
        }
        script += h.extra;
        // A failing ASSERT returns without a value, which a function returning QString cannot do.
        // The lambda takes that return, and the recorded failure stays visible to
        // HasFatalFailure().
        [&] { ASSERT_NO_FATAL_FAILURE(isql(script)); }();
        return path;
    }

    struct Run
    {
        // The tests expect 0 for a database that is ready, 1 for one with problems, and 2 when
        // nothing could be checked or the call itself was wrong.
        int exitCode = -1;
        QString out;
    };
    // Runs the program to its end and returns its status and its text, errors included. The
    // environment applies to this one run, so a test can take the login away or name another
    // engine without changing its own process.
    Run check(const QStringList &args, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
    {
        QProcess p;
        p.setProcessEnvironment(env);
        p.setProcessChannelMode(QProcess::MergedChannels);
        p.start(QStringLiteral(ORVAIS_DBCHECK_FILE), args);
        // With the input closed at once, a question from the program meets the end of input
        // instead of waiting until the time limit.
        p.closeWriteChannel();
        // EXPECT rather than ASSERT, because this function returns a value; a run that takes too
        // long is recorded and the test goes on.
        EXPECT_TRUE(p.waitForFinished(60000));
        // The raw bytes are kept because decoding loses them, and the encoding test needs exactly
        // what was written.
        m_lastBytes = p.readAll();
        // Written in the system's encoding (UTF-8 here; on a Chinese Windows
        // the console's code page, 936), lines ended as the system ends them.
        return {p.exitCode(), QString::fromLocal8Bit(m_lastBytes).replace(QStringLiteral("\r\n"), QStringLiteral("\n"))};
    }
    // The environment without the test login.
    static QProcessEnvironment withoutLogin()
    {
        // Changes a copy; the test process keeps its login for the server script and for later
        // runs.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("ISC_USER"));
        env.remove(QStringLiteral("ISC_PASSWORD"));
        return env;
    }
    QByteArray m_lastBytes; // the bytes of the last run's output
    // Trimming first keeps the final line break from counting as an empty last line: "a\nsummary:
    // X\n" gives "summary: X".
    static QString lastLine(const QString &out) { return out.trimmed().section(QLatin1Char('\n'), -1); }

    TempDir dir;
    // Each test runs in a new fixture object, so both counters start again together with an empty
    // folder, and no file name is used twice within a test.
    int m_scripts = 0;
    int m_dbs = 0;
};

// One kind of host database and what the report must say about it. The texts in lines and absent
// are looked for anywhere in the output, so the beginning of a report line is enough and their
// order does not matter.
struct Case
{
    const char *name;
    HostDb db;
    int exitCode;
    // Stops before the figures that the case does not fix: "summary: NOT READY (2 problems,"
    // leaves the number of warnings open.
    const char *summary;             // the summary line starts so
    std::vector<const char *> lines; // report lines that must be there
    std::vector<const char *> absent;
};

// The report and exit status for each kind of host database.
TEST_F(DbCheck, ReportsWhatTheModuleNeedsForEachKindOfHostDatabase)
{
    // Problems alone decide the exit status. The first case has two, one for each function, and
    // exits with 1, while its TIMESTAMP and DOUBLE PRECISION columns are mere notes. The second
    // has two warnings and still exits with 0. In the fifth the four expected problem lines, for
    // the table, its column, the empty dictionary and the missing table, agree with the four
    // problems in the summary.
    const std::vector<Case> cases = {
        {"older host, classic external trim functions",
         {Style::Older, Trim::Classic, {}},
         1,
         "summary: NOT READY (2 problems,",
         {"[问题] 函数 LTRIM 是经典的外部函数（函数库 ib_udf，入口 IB_UDF_ltrim），在这里不能运行：数据库引擎的设置 "
          "UdfAccess（firebird.conf）不允许外部函数库",
          "[问题] 函数 RTRIM 是经典的外部函数（函数库 ib_udf，入口 IB_UDF_rtrim）",
          "[说明] 运行 orvais-dbcheck --prepare",
          "gbak -b",
          "[说明] 列 tbwycorpbasicinfo.BUSINESSREGISTERDATE TIMESTAMP：TIMESTAMP 与 DATE 兼容",
          "[说明] 列 TBWYPROJECTS.OfficeBuilding DOUBLE PRECISION：DOUBLE PRECISION 与 NUMERIC 兼容",
          "[说明] 列 TBWYPROJECTS.PRJLOSEREASONNUM CHAR(6) CHARACTER SET NONE：字符集 NONE 按原样保存字节，存放 GBK "
          "字节的中文，兼容",
          "[正常] 表 TBWYPROJECTS（物业管理项目）：用到的 8 列都在，类型兼容。",
          "[正常] 磁盘结构版本 12.0（Firebird 3）",
          "[正常] 字典 tbRegisterTypeDic 有 2 条，可以选择的 1 条。",
          "[说明] 表 tbsysinfo 没有数据"},
         {}},
        {"today's host, PSQL trim functions with GBK parameters",
         {Style::Today, Trim::SlowPsql, {}},
         0,
         "summary: READY (0 problems, 2 warnings,",
         {"[警告] 函数 LTRIM 是 PSQL 函数，参数 VARCHAR(255) CHARACTER SET GBK，可以运行但较慢",
          "[警告] 函数 RTRIM 是 PSQL 函数，参数 VARCHAR(255) CHARACTER SET GBK，可以运行但较慢",
          "[正常] 列 tbwycorpbasicinfo.BUSINESSREGISTERDATE DATE：正确",
          "[说明] 运行 orvais-dbcheck --prepare"},
         {"[问题]"}},
        {"older host, fast PSQL trim functions",
         {Style::Older, Trim::FastPsql, {}},
         0,
         "summary: READY (0 problems, 0 warnings,",
         {"[正常] 函数 LTRIM 是 PSQL 函数，参数 VARCHAR(255) CHARACTER SET NONE，可以运行。",
          "[正常] 函数 RTRIM 是 PSQL 函数，参数 VARCHAR(255) CHARACTER SET NONE，可以运行。",
          "[说明] 列 tbRegisterTypeDic.RegisterTypeNum CHAR(6) CHARACTER SET NONE"},
         {"[问题]", "[警告]", "--prepare"}},
        {"no trim functions",
         {Style::Today, Trim::None, {}},
         1,
         "summary: NOT READY (2 problems,",
         {"[问题] 函数 LTRIM 没有声明", "[问题] 函数 RTRIM 没有声明", "[说明] 运行 orvais-dbcheck --prepare"},
         {}},
        {"an area column of an incompatible type, an empty dictionary, a missing table",
         {Style::Today, Trim::FastPsql,
          "ALTER TABLE TBWYPROJECTS DROP OfficeBuilding; ALTER TABLE TBWYPROJECTS ADD OfficeBuilding VARCHAR(20);\n"
          "DELETE FROM tbcorpleveldic; DROP TABLE tbsysinfo; COMMIT;\n"},
         1,
         "summary: NOT READY (4 problems,",
         {"[问题] 表 TBWYPROJECTS（物业管理项目）：1 处不符合。",
          "[问题] 列 TBWYPROJECTS.OfficeBuilding VARCHAR(20) CHARACTER SET GBK：类型不兼容，应为数值",
          "[问题] 字典 tbcorpleveldic 是空的：必填的“资质等级”无法选择，保存会被拒绝。",
          "[问题] 表 tbsysinfo（系统信息）不存在。"},
         {"--prepare"}},
        {"two enterprise records",
         {Style::Today, Trim::FastPsql,
          "INSERT INTO tbwycorpbasicinfo (CORPNAME) VALUES ('Company A');\n"
          "INSERT INTO tbwycorpbasicinfo (CORPNAME) VALUES ('Company B'); COMMIT;\n"},
         1,
         "summary: NOT READY (1 problem,",
         {"[问题] 表 tbwycorpbasicinfo（企业基本信息）有 2 条记录，只能有一条"},
         {"[正常] 表 tbwycorpbasicinfo 有一条企业基本信息。"}},
        {"one enterprise record",
         {Style::Today, Trim::FastPsql, "INSERT INTO tbwycorpbasicinfo (CORPNAME) VALUES ('Company A'); COMMIT;\n"},
         0,
         "summary: READY (0 problems,",
         {"[正常] 表 tbwycorpbasicinfo 有一条企业基本信息。"},
         {"[问题]"}},
    };
    for (const Case &c : cases) {
        // Puts the case's name into each failure message, since all cases share the same
        // assertions.
        SCOPED_TRACE(c.name);
        const QString path = make(c.db);
        // A fatal failure inside make() returns only from the helper; this line ends the test
        // before the program runs on a broken file.
        ASSERT_FALSE(HasFatalFailure());
        const Run r = check({path});
        // The checks from here on are EXPECTs, so a wrong report in one case still lets the others
        // run.
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString();
        EXPECT_TRUE(lastLine(r.out).startsWith(QString::fromUtf8(c.summary))) << lastLine(r.out).toStdString();
        for (const char *line : c.lines)
            EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << "missing: " << line << "\n" << r.out.toStdString();
        // An entry such as "[问题]" forbids every line of that kind, not just one particular
        // message.
        for (const char *line : c.absent)
            EXPECT_FALSE(r.out.contains(QString::fromUtf8(line))) << "present: " << line << "\n" << r.out.toStdString();
    }
}

// --prepare on the classic declarations: one transaction replaces them by
// fast PSQL functions, the module's area sums then run and give the right
// figures, and no row of data changed.
TEST_F(DbCheck, PrepareReplacesClassicDeclarationsAndTouchesNoData)
{
    const QString path = make({Style::Older, Trim::Classic, {}});
    ASSERT_FALSE(HasFatalFailure());
    // The brackets make blanks visible. P3's ' 01' is padded by CHAR(6) to "[ 01   ]", so a
    // preparation that trimmed stored codes would show up in the comparison.
    const QString rows = "select PRJNUM, MULTISTOREIESHOUSE, OfficeBuilding, '[' || PRJLOSEREASONNUM || ']' as R "
                         "from TBWYPROJECTS order by 1";
    const QString before = isqlQuery(path, rows);
    // Makes sure the snapshot holds real rows. Two equal error messages would otherwise pass the
    // comparison after the preparation.
    ASSERT_TRUE(before.contains("P3")) << before.toStdString();

    const Run r = check({"--prepare", path});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // The advice to make a backup has to come first in the output, ahead of any change.
    EXPECT_TRUE(r.out.startsWith(QStringLiteral("修改前请先备份数据库，例如：gbak -b"))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[正常] 已把 LTRIM 与 RTRIM 换成参数和结果为 VARCHAR(255) CHARACTER SET NONE 的 PSQL 函数"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[正常] 函数 LTRIM 是 PSQL 函数，参数 VARCHAR(255) CHARACTER SET NONE，可以运行。"));
    EXPECT_TRUE(lastLine(r.out).startsWith("summary: READY (0 problems, 0 warnings")) << r.out.toStdString();

    // The whole text is compared, so a changed value, a changed blank or a missing row would fail
    // here.
    EXPECT_EQ(isqlQuery(path, rows), before);
    const QString functions = isqlQuery(path, "select trim(rdb$function_name) as F, coalesce(rdb$legacy_flag, 0) as L, "
                                              "rdb$module_name as M from rdb$functions where rdb$system_flag = 0 order by 1");
    // A legacy flag of 0 and a null module name tell a PSQL function from a library one. The
    // engine's own tables are read here, so the result does not rest on what the program says
    // about itself.
    EXPECT_TRUE(QRegularExpression("F +LTRIM\nL +0\nM +<null>\n\nF +RTRIM\nL +0\nM +<null>").match(functions).hasMatch())
        << functions.toStdString();
    // The module's own statements now run: P1 and P2 managed, P3 lost.
    const QString sums = isqlQuery(
        path, "select (select sum(MULTISTOREIESHOUSE) from TBWYPROJECTS where (PRJLOSEREASONNUM is null ) or "
              "(rtrim(ltrim(PRJLOSEREASONNUM))='')) as MANAGED, (select sum(MULTISTOREIESHOUSE) from TBWYPROJECTS "
              "where (PRJLOSEREASONNUM is not null ) and (rtrim(ltrim(PRJLOSEREASONNUM))<>'')) as LOST from rdb$database");
    // P1 has no code (1.5) and P2 only blanks (3), so both count as managed: 4.5. P3 has a real
    // code and makes up the lost sum of 4. The patterns accept further decimals because the
    // columns are DOUBLE PRECISION here.
    EXPECT_TRUE(QRegularExpression("MANAGED +4\\.5\\d*\nLOST +4\\.0*\n").match(sums).hasMatch()) << sums.toStdString();

    // Nothing more to do the second time.
    const Run again = check({"--prepare", path});
    // The functions are fast already, so a second preparation succeeds without replacing them
    // again.
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(again.out.contains("不需要修改")) << again.out.toStdString();
}

// Where the engine may load the classic function library (UdfAccess =
// Restrict UDF, an embedded engine root of the test's own), the classic
// declarations run but slowly: a warning, and --prepare replaces them.
TEST_F(DbCheck, ClassicDeclarationsThatRunHereAreSlowAndReplaced)
{
#ifdef _WIN32
    // The engine of this build (FIREBIRD), whose function library would be
    // ib_udf.dll.
    const QString installed = QDir::fromNativeSeparators(qEnvironmentVariable("FIREBIRD"));
    const QString library = installed + QStringLiteral("/UDF/ib_udf.dll");
#else
    const QString installed = QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0");
    const QString library = installed + QStringLiteral("/UDF/ib_udf.so");
#endif
    // The first test matters where the folder comes from the environment: an unset variable would
    // leave library as the bare "/UDF/ib_udf.dll".
    if (installed.isEmpty() || !QFile::exists(library))
        GTEST_SKIP() << "the engine's function library is not installed";
    const QString root = dir.file("engine");
    // The engine is copied because its settings have to differ for this test, and the installed
    // ones must stay as they are.
    ASSERT_TRUE(copyEngineFolder(installed, root)) << root.toStdString();
    // Without this file no alias or per-database setting of the installed engine carries over into
    // the copy.
    QFile::remove(root + "/databases.conf");
    QFile conf(root + "/firebird.conf");
    // Truncating drops the copied settings; the one line written below is then the whole
    // configuration and everything else is the engine's default.
    ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Allows function libraries from the UDF folder below the engine's root, which is why the
    // library had to be copied along with the rest.
    conf.write("UdfAccess = Restrict UDF\n");
    conf.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the runs of the program that are given env use the copied engine. make() still builds
    // the database with the usual one.
    env.insert("FIREBIRD", root);

    const QString path = make({Style::Today, Trim::Classic, {}});
    ASSERT_FALSE(HasFatalFailure());
    const Run r = check({path}, env);
    // The same declarations that are problems in the first test are warnings here, because calling
    // them works; hence status 0.
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[警告] 函数 LTRIM 是经典的外部函数（函数库 ib_udf，入口 IB_UDF_ltrim），在这里可以运行"))
        << r.out.toStdString();
    EXPECT_TRUE(lastLine(r.out).startsWith("summary: READY (0 problems, 2 warnings")) << r.out.toStdString();

    // Needs the same environment as the check before it, or the declarations would be judged under
    // the other engine's settings.
    const Run p = check({"--prepare", path}, env);
    EXPECT_EQ(p.exitCode, 0) << p.out.toStdString();
    EXPECT_TRUE(p.out.contains("[正常] 已把 LTRIM 与 RTRIM 换成")) << p.out.toStdString();
    EXPECT_TRUE(lastLine(p.out).startsWith("summary: READY (0 problems, 0 warnings")) << p.out.toStdString();
}

// An object that uses the functions would break or pin the old ones: the
// preparation names it and changes nothing.
TEST_F(DbCheck, PrepareChangesNothingWhenAViewUsesTheFunctions)
{
    // The view can be created only because make() adds extra after the functions it calls.
    const QString path = make({Style::Today, Trim::SlowPsql,
                               "CREATE VIEW V_LOSTPROJECTS AS SELECT PRJNUM FROM TBWYPROJECTS "
                               "WHERE rtrim(ltrim(PRJLOSEREASONNUM)) <> ''; COMMIT;\n"});
    ASSERT_FALSE(HasFatalFailure());
    const Run r = check({"--prepare", path});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    // The view calls both functions, one inside the other, and each use gets its own line.
    EXPECT_TRUE(r.out.contains("[问题] 视图 V_LOSTPROJECTS 使用函数 LTRIM。")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[问题] 视图 V_LOSTPROJECTS 使用函数 RTRIM。")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("没有做任何修改")) << r.out.toStdString();
    EXPECT_TRUE(lastLine(r.out).startsWith("summary: NOT READY")) << r.out.toStdString();

    // A second, plain check shows that the old GBK functions are still there. They are slow but
    // they run, so the status is 0 although the preparation ended with 1.
    const Run after = check({path});
    EXPECT_EQ(after.exitCode, 0);
    EXPECT_TRUE(after.out.contains("[警告] 函数 LTRIM 是 PSQL 函数，参数 VARCHAR(255) CHARACTER SET GBK")) << after.out.toStdString();
    // The view still works and finds P3 alone: P1's null makes the comparison unknown, and P2's
    // blanks trim to an empty text.
    EXPECT_TRUE(isqlQuery(path, "select count(*) as N from V_LOSTPROJECTS").contains(QRegularExpression("N +1\n")));
}

// A file of an older on-disk structure cannot be opened by this engine: the
// check names its version and the engine that made it, and how to upgrade.
// (The file is a current one whose header says structure 11.2.)
TEST_F(DbCheck, AnOlderOnDiskStructureIsNamedWithTheWayToUpgrade)
{
    const QString path = make({Style::Today, Trim::FastPsql, {}});
    ASSERT_FALSE(HasFatalFailure());
    {
        // The block closes the file, so both changes are on disk before the program opens it.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        // The same field that setOdsMajorVersion() rewrites, 0x12 in hexadecimal.
        f.seek(18);
        f.write(QByteArray("\x0B\x80", 2)); // major 11, Firebird
        f.seek(62);
        // The length is given because the text contains a zero byte, at which a QByteArray made
        // from the bare literal would end.
        f.write(QByteArray("\x02\x00", 2)); // minor 2
    }
    const Run r = check({path});
    // Status 1, not 2: the file cannot be opened, but the reason is known and is itself a finding
    // about the database.
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("[问题] 数据库文件的磁盘结构版本为 11.2（Firebird 2.5 所建），这一版本的数据库引擎"
                               "（Firebird 3，磁盘结构 12.0）不能打开它。"))
        << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("用它的 gbak 备份")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("用本机的 gbak 恢复为新文件")) << r.out.toStdString();
    // The engine's own English message has to stay in the report beside the explanation.
    EXPECT_TRUE(r.out.contains("unsupported on-disk structure")) << r.out.toStdString();
    EXPECT_TRUE(lastLine(r.out).startsWith("summary: NOT READY")) << r.out.toStdString();
}

// Status 2 is kept apart from 1. A missing file, a file that is no database and a call without
// arguments say nothing about whether a host database is ready.
TEST_F(DbCheck, WhatCannotBeOpenedCannotBeChecked)
{
    const Run missing = check({dir.file("nothing-here.fdb")});
    EXPECT_EQ(missing.exitCode, 2) << missing.out.toStdString();
    EXPECT_TRUE(missing.out.contains("[问题] 无法打开数据库")) << missing.out.toStdString();
    EXPECT_EQ(lastLine(missing.out), "summary: COULD NOT CHECK");

    const QString junk = dir.file("junk.fdb");
    QFile f(junk);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // Large enough to contain a header page but filled with a single letter. Unlike the older
    // structure in the test before, there is no version to name, so this counts as not checkable.
    f.write(QByteArray(8192, 'x'));
    f.close();
    const Run notADatabase = check({junk});
    EXPECT_EQ(notADatabase.exitCode, 2) << notADatabase.out.toStdString();
    EXPECT_EQ(lastLine(notADatabase.out), "summary: COULD NOT CHECK");

    const Run usage = check({});
    EXPECT_EQ(usage.exitCode, 2);
    EXPECT_TRUE(usage.out.contains("用法：orvais-dbcheck")) << usage.out.toStdString();
}

// The server form host/port:path, with the login from ISC_USER and
// ISC_PASSWORD, on the test's private server.
TEST_F(DbCheck, ChecksAndPreparesThroughAServer)
{
    if (testsupport::PrivateServer::credentialsMissing())
        GTEST_SKIP() << "no test login";
    // Its destructor cleans up at the end of the test, also after a failed ASSERT: it stops a
    // server of the test's own, or sees that the shared one is running.
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.start());
    // isql has ended and let go of the file by the time the server opens it.
    const QString path = make({Style::Older, Trim::Classic, {}});
    ASSERT_FALSE(HasFatalFailure());
    const QString name = server.name(path);
    const Run r = check({name});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("UdfAccess")) << r.out.toStdString();
    const Run p = check({"--prepare", name});
    EXPECT_EQ(p.exitCode, 0) << p.out.toStdString();
    EXPECT_TRUE(lastLine(p.out).startsWith("summary: READY")) << p.out.toStdString();
}

// Every object that uses the functions is named as the administrator finds
// it: kind, name, and the table it belongs to; no internal numbers.
TEST_F(DbCheck, PrepareNamesEachDependentByKindAndName)
{
    // One object of each kind that can hold an expression: domain, computed column, check
    // constraint, index, view, trigger and procedure. SlowPsql gives the preparation something to
    // replace, and the objects are what must hold it back.
    const QString path = make({Style::Today, Trim::SlowPsql, R"SQL(
CREATE DOMAIN D_RT AS VARCHAR(10) CHECK (RTRIM(VALUE) <> '');
CREATE TABLE T_USES (A VARCHAR(20), B COMPUTED BY (LTRIM(A)), C VARCHAR(20) CONSTRAINT CK_C CHECK (RTRIM(C) <> 'x'), D D_RT);
CREATE INDEX IX_RT ON T_USES COMPUTED BY (CHAR_LENGTH(RTRIM(A)));
CREATE VIEW V_LOSTPROJECTS AS SELECT PRJNUM FROM TBWYPROJECTS WHERE rtrim(PRJLOSEREASONNUM) <> '';
SET TERM ^ ;
CREATE TRIGGER TR_USES FOR T_USES BEFORE INSERT AS BEGIN NEW.A = LTRIM(NEW.A); END^
CREATE PROCEDURE P_USES (S VARCHAR(20)) RETURNS (R VARCHAR(20)) AS BEGIN R = RTRIM(S); SUSPEND; END^
SET TERM ; ^
COMMIT;
)SQL"});
    ASSERT_FALSE(HasFatalFailure());
    const Run r = check({"--prepare", path});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    for (const char *line : {"[问题] 域 D_RT 的检查条件 使用函数 RTRIM。", "[问题] 表 T_USES 的计算列 B 使用函数 LTRIM。",
                             "[问题] 表 T_USES 的检查约束 CK_C 使用函数 RTRIM。",
                             "[问题] 表 T_USES 的表达式索引 IX_RT 使用函数 RTRIM。",
                             "[问题] 表 T_USES 的触发器 TR_USES 使用函数 LTRIM。", "[问题] 存储过程 P_USES 使用函数 RTRIM。",
                             "[问题] 视图 V_LOSTPROJECTS 使用函数 RTRIM。", "没有做任何修改"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << "missing: " << line << "\n" << r.out.toStdString();
    // The engine carries out a check constraint with two triggers, one for inserting and one for
    // updating. The constraint must still be named once, not once for each trigger.
    EXPECT_EQ(r.out.count(QStringLiteral("检查约束 CK_C")), 1) << r.out.toStdString();
    // RDB$ begins names that the engine makes up itself, and CHECK_ those of the triggers behind
    // check constraints. An administrator could not find either in the schema's own source.
    for (const char *inner : {"RDB$", "对象（", "CHECK_", "类型 "})
        EXPECT_FALSE(r.out.contains(QString::fromUtf8(inner))) << "present: " << inner << "\n" << r.out.toStdString();
}

// The functions a database had keep taking what they took: a declaration
// wider than the module needs is replaced by one at least as wide.
TEST_F(DbCheck, PrepareNeverNarrowsTheFunctions)
{
    // Trim::None, because extra declares the two functions itself with different widths, 255 and
    // 300.
    const QString path = make({Style::Today, Trim::None, R"SQL(
SET TERM ^ ;
CREATE FUNCTION LTRIM (S VARCHAR(255)) RETURNS VARCHAR(255) AS BEGIN RETURN TRIM(LEADING FROM S); END^
CREATE FUNCTION RTRIM (S VARCHAR(300)) RETURNS VARCHAR(300) AS BEGIN RETURN TRIM(TRAILING FROM S); END^
SET TERM ; ^
COMMIT;
)SQL"});
    ASSERT_FALSE(HasFatalFailure());
    // 290 letters and 3 blanks make 293 characters: they fit the old RTRIM of 300 but not one of
    // 255. Trimmed, 290 remain.
    const QString longText = "select char_length(rtrim(cast(lpad('', 290, 'x') || '   ' as varchar(300)))) as N "
                             "from rdb$database";
    // Run before the preparation as well, so a later failure can be put down to the new functions
    // and not to the query.
    ASSERT_TRUE(isqlQuery(path, longText).contains(QRegularExpression("N +290\n"))) << isqlQuery(path, longText).toStdString();

    const Run r = check({"--prepare", path});
    EXPECT_EQ(r.exitCode, 0) << r.out.toStdString();
    // 300 GBK characters take up to 600 bytes.
    EXPECT_TRUE(r.out.contains("换成参数和结果为 VARCHAR(600) CHARACTER SET NONE 的 PSQL 函数")) << r.out.toStdString();
    const QString widths = isqlQuery(path, "select trim(a.rdb$function_name) || '/' || a.rdb$argument_position || '=' || "
                                           "f.rdb$field_length as W from rdb$function_arguments a join rdb$fields f "
                                           "on f.rdb$field_name = a.rdb$field_source order by 1");
    // Positions 0 and 1 are the result and the parameter, with lengths in bytes. LTRIM alone would
    // need only 510 (255 times 2), but both functions get the one width that suits the wider of
    // them.
    for (const char *w : {"LTRIM/0=600", "LTRIM/1=600", "RTRIM/0=600", "RTRIM/1=600"})
        EXPECT_TRUE(widths.contains(QString::fromUtf8(w))) << widths.toStdString();
    const QString after = isqlQuery(path, longText);
    EXPECT_TRUE(after.contains(QRegularExpression("N +290\n"))) << after.toStdString();
    // A value too long for the function would appear in isql's output as the engine's truncation
    // error.
    EXPECT_FALSE(after.contains("truncation")) << after.toStdString();
}

// Another program holds the functions (it called them and is still
// attached): nothing changes, and the administrator is told to close the
// other connections.
TEST_F(DbCheck, PrepareTellsToCloseOtherConnectionsWhenTheDatabaseIsInUse)
{
    if (testsupport::PrivateServer::credentialsMissing())
        GTEST_SKIP() << "no test login";
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.start());
    // SlowPsql, so that the preparation really tries to replace the functions and runs into the
    // other connection.
    const QString path = make({Style::Today, Trim::SlowPsql, {}});
    ASSERT_FALSE(HasFatalFailure());
    const QString name = server.name(path);

    // Goes through the server like the program under test. That lets two processes have the same
    // database open at once, which the embedded engine would not.
    fbd::Connection other;
    other.setDatabaseName(name);
    fbd::Transaction tr;
    tr.setDefaultDatabase(&other);
    fbd::Query q;
    q.setDatabase(&other);
    q.setTransaction(&tr);
    // Calling both functions makes this connection hold them. Closing the query does not release
    // them; the transaction and the connection stay open until the preparation has been refused.
    FBD_CHECK({
        other.open();
        tr.start();
        q.setSql(QStringLiteral("select rtrim(ltrim(' a ')) from rdb$database"));
        q.open();
        q.close();
    });
    const Run r = check({"--prepare", "--yes", name});
    EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("替换函数失败，数据库没有改动：数据库正被其他连接使用")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("请先关闭这些连接")) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("in use")) << "the engine's own words below: " << r.out.toStdString();
    // The transaction has to end before its connection closes. Only then can the same command
    // succeed below.
    FBD_CHECK(tr.rollback());
    other.close();

    // Closed: now it works.
    const Run p = check({"--prepare", "--yes", name});
    EXPECT_EQ(p.exitCode, 0) << p.out.toStdString();
}

// The login as Firebird's own tools take it, besides ISC_USER and
// ISC_PASSWORD; a refused login says what to give.
TEST_F(DbCheck, TakesTheLoginAsFirebirdsToolsDo)
{
    if (testsupport::PrivateServer::credentialsMissing())
        GTEST_SKIP() << "no test login";
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.start());
    const QString path = make({Style::Today, Trim::FastPsql, {}});
    ASSERT_FALSE(HasFatalFailure());
    const QString name = server.name(path);
    const QString user = qEnvironmentVariable("ISC_USER"), password = qEnvironmentVariable("ISC_PASSWORD");
    // Hides the outer Case within this test. Here a case is one way of giving the login, with the
    // status and a piece of the output it must lead to.
    struct Case
    {
        const char *what;
        QStringList args;
        bool environment; // the test login in ISC_USER / ISC_PASSWORD
        int exitCode;
        const char *says;
    };
    // In "the command line wins" the environment holds the right password and the option a wrong
    // one, so the refusal proves that the option was used. With no login and no terminal the
    // program cannot ask, and must name the options instead.
    const std::vector<Case> cases = {
        {"-user -password", {"-user", user, "-password", password, name}, false, 0, "summary: READY"},
        {"-u -p", {"-u", user, "-p", password, name}, false, 0, "summary: READY"},
        {"in capitals, after the database", {name, "-USER", user, "-PASSWORD", password}, false, 0, "summary: READY"},
        {"--user= --password=", {"--user=" + user, "--password=" + password, name}, false, 0, "summary: READY"},
        {"the environment", {name}, true, 0, "summary: READY"},
        {"the command line wins", {"-password", "not-" + password, name}, true, 2, "服务器拒绝了登录"},
        {"no login, no terminal", {name}, false, 2, "请用 -user 用户名 与 -password 口令"},
        {"a wrong password", {"-user", user, "-password", "not-" + password, name}, false, 2, "服务器拒绝了登录"},
        {"a missing value", {name, "-user"}, false, 2, "-user 后面缺少用户名"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        // Without the environment's login, a success can come only from the arguments of the case.
        const Run r = check(c.args, c.environment ? QProcessEnvironment::systemEnvironment() : withoutLogin());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.says))) << r.out.toStdString();
        // The wrong passwords are "not-" followed by the real one, so this also catches a refused
        // password repeated in an error message.
        EXPECT_FALSE(r.out.contains(password)) << "the password was shown";
    }
    const Run version = check({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // The whole output is compared, so nothing else may be printed with the version.
    EXPECT_EQ(version.out, QStringLiteral("orvais-dbcheck " ORVA_VERSION "\n"));
}

#ifndef _WIN32 // a POSIX pseudo-terminal and glibc's locales: Linux's terminal
// On a terminal, a server database without a password asks for it, and
// what is typed is not echoed.
TEST_F(DbCheck, AsksForThePasswordOnATerminalWithoutEcho)
{
    if (testsupport::PrivateServer::credentialsMissing())
        GTEST_SKIP() << "no test login";
    testsupport::PrivateServer server;
    ASSERT_TRUE(server.start());
    const QString path = make({Style::Today, Trim::FastPsql, {}});
    ASSERT_FALSE(HasFatalFailure());
    // The texts for the child are prepared before the fork, which leaves it little more to do than
    // set its environment and start the program.
    const QByteArray name = server.name(path).toUtf8();
    const QByteArray user = qgetenv("ISC_USER"), password = qgetenv("ISC_PASSWORD");

    int master = -1;
    // The child gets a new terminal as its input, output and error stream; what it writes there,
    // and what the terminal echoes, is read from master.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // With both variables gone the program knows the user from its option but has no password,
        // so it has to ask.
        unsetenv("ISC_PASSWORD");
        unsetenv("ISC_USER");
        // Fixes the encoding to UTF-8, in which the prompt is searched for below.
        setenv("LC_ALL", "C.UTF-8", 1);
        execl(ORVAIS_DBCHECK_FILE, ORVAIS_DBCHECK_FILE, "-user", user.constData(), name.constData(), nullptr);
        // Reached only when the program could not be started. _exit() skips the test program's
        // exit handlers, which belong to the parent.
        _exit(127);
    }
    QByteArray seen;
    // Collects output in seen until the text appears or the time is up. Each round counts as 100
    // ms even when data comes sooner, so ms is an upper limit: 30000 allows at most 300 rounds.
    auto readUntil = [&](const QByteArray &what, int ms) {
        for (int waited = 0; !seen.contains(what) && waited < ms; waited += 100) {
            pollfd p{master, POLLIN, 0};
            if (poll(&p, 1, 100) > 0) {
                char buf[4096];
                const ssize_t n = ::read(master, buf, sizeof buf);
                // Reading fails on Linux once the child has ended and its side of the terminal is
                // closed; there is nothing more to wait for then.
                if (n <= 0)
                    break;
                seen.append(buf, n);
            }
        }
        return seen.contains(what);
    };
    // The password is typed only after the prompt. Sent earlier, it could be echoed by the
    // terminal before the program has switched the echo off.
    ASSERT_TRUE(readUntil(QByteArray(user + " 的口令："), 30000)) << seen.toStdString();
    const QByteArray typed = password + "\n";
    ASSERT_EQ(::write(master, typed.constData(), size_t(typed.size())), ssize_t(typed.size()));
    EXPECT_TRUE(readUntil("summary: ", 60000)) << seen.toStdString();
    readUntil("\n", 2000);
    int status = 0;
    waitpid(pid, &status, 0);
    ::close(master);
    // Tells a normal end from a signal; the exit status in the next line has a meaning only after
    // a normal one.
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << seen.toStdString();
    EXPECT_TRUE(seen.contains("summary: READY")) << seen.toStdString();
    // An echo would come back through master like the program's own output, so seen would contain
    // it.
    EXPECT_FALSE(seen.contains(password)) << "the password was echoed";
}

// The report in the terminal's own encoding: GBK and GB18030 terminals get
// their bytes, UTF-8 and the bare C locale get UTF-8. (The Chinese locales
// are made for the test with localedef, into a folder of its own.)
TEST_F(DbCheck, WritesInTheTerminalsEncoding)
{
    if (QStandardPaths::findExecutable(QStringLiteral("localedef")).isEmpty())
        GTEST_SKIP() << "localedef is not installed";
    const QString locales = dir.file(QStringLiteral("locales"));
    QDir().mkpath(locales);
    struct Case
    {
        const char *locale;
        const char *charmap; // made here; null for the system's own
        const char *decode;  // iconv name of what must come out
    };
    const std::vector<Case> cases = {
        {"zh_CN.GBK", "GBK", "GBK"},
        {"zh_CN.GB18030", "GB18030", "GB18030"},
        {"C.UTF-8", nullptr, "UTF-8"},
        {"C", nullptr, "UTF-8"},
    };
    // The name itself is Chinese, so the report must convert the path as well as its own words. No
    // database is needed, since the message about the missing file is enough.
    const QString missing = dir.file(QStringLiteral("没有这个库.fdb"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.locale);
        // C and C.UTF-8 have no charmap and are taken from the system as they are.
        if (c.charmap) {
            QProcess def;
            def.start(QStringLiteral("localedef"), {"-c", "-i", "zh_CN", "-f", c.charmap, locales + "/" + c.locale});
            ASSERT_TRUE(def.waitForFinished(120000));
            // localedef may exit with a failure for mere warnings although -c made it write the
            // locale, so the result is judged by whether the folder exists.
            if (!QFileInfo::exists(locales + "/" + c.locale))
                GTEST_SKIP() << "localedef cannot make " << c.locale << ": " << def.readAllStandardError().toStdString();
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // glibc looks for locales in this folder first, and LC_ALL below outranks LANG and the
        // other LC_ variables of the caller.
        env.insert(QStringLiteral("LOCPATH"), locales);
        env.insert(QStringLiteral("LC_ALL"), QString::fromLatin1(c.locale));
        check({missing}, env);
        // The returned text is of no use here, because check() decodes it with the encoding of the
        // test process and not that of the case.
        const QByteArray bytes = m_lastBytes;
        QProcess conv;
        conv.start(QStringLiteral("iconv"), {"-f", c.decode, "-t", "UTF-8"});
        conv.write(bytes);
        conv.closeWriteChannel();
        ASSERT_TRUE(conv.waitForFinished(10000));
        // iconv fails on a byte sequence that the encoding does not allow, so status 0 shows that
        // the output is at least well formed in it.
        EXPECT_EQ(conv.exitCode(), 0) << "not " << c.decode << ": " << bytes.toHex().toStdString();
        const QString text = QString::fromUtf8(conv.readAllStandardOutput());
        EXPECT_TRUE(text.contains(QStringLiteral("[问题] 无法打开数据库 ") + missing)) << text.toStdString();
        // UTF-8 bytes can happen to be well formed GBK too. Their absence is therefore checked in
        // the raw output, besides the decoded text above.
        if (QByteArray(c.decode) != "UTF-8")
            EXPECT_FALSE(bytes.contains(QStringLiteral("无法打开").toUtf8())) << "UTF-8 on a " << c.decode << " terminal";
    }
}
#endif

} // namespace
