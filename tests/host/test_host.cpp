// orvais-host started as a program: first start on an empty folder, the
// database it creates, and the errors it reports instead of crashing.
#include "ConfigHome.h"
#include "HostFolders.h"
#include "TestSupport.h"

#include "fbdata/Connection.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSettings>

using testsupport::TempDir;

namespace {
// A path as the host writes it into the store and its messages: the
// system's separators.
QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}
} // namespace

namespace {

struct HostRun
{
    int exitCode = -1;
    bool crashed = false;
    QString out;
    QString err;
};

class HostProgramTest : public ::testing::Test
{
protected:
    QString stored(const QString &key) const { return home.stored(key).toString(); }
    bool storeIsEmpty() const { return home.storedKeys().isEmpty(); }
    QString databaseFile() const { return data.file(QStringLiteral("DB/ORVAIS.GDB")); }
    // The store as another program writes it, the whole of it.
    void writeStore(std::initializer_list<std::pair<QString, QVariant>> values)
    {
        home.clear();
        home.store(values);
    }

    QProcessEnvironment hostEnvironment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        folders.addTo(env);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        return env;
    }

    HostRun run(QStringList args)
    {
        QProcess p;
        p.setProcessEnvironment(hostEnvironment());
        args << QStringLiteral("--quit-after-start") << QStringLiteral("--quiet-errors");
        p.start(QStringLiteral(ORVAIS_HOST_FILE), args);
        HostRun r;
        // A guard against a host that hangs, not a measure of speed.
        if (!p.waitForFinished(120000)) {
            p.kill();
            p.waitForFinished();
            ADD_FAILURE() << "orvais-host did not finish";
        }
        r.crashed = p.exitStatus() == QProcess::CrashExit;
        r.exitCode = p.exitCode();
        // Lines ended as the system ends them (CR LF on Windows).
        r.out = QString::fromUtf8(p.readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        r.err = QString::fromLocal8Bit(p.readAllStandardError()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        return r;
    }

    // Runs one statement on the database the host made (after it exited).
    qint64 scalar(const QString &sql)
    {
        return testsupport::onDatabase(databaseFile(), [&](fbd::Query &q) {
            q.setSql(sql);
            q.open();
            return q.fields().front()->asInteger();
        });
    }
    void exec(const QString &sql)
    {
        testsupport::onDatabase(databaseFile(), [&](fbd::Query &q) {
            q.setSql(sql);
            q.execSql();
        });
    }

    testsupport::ConfigHome home;
    testsupport::HostFolders folders{home.path()};
    TempDir data;
};

TEST_F(HostProgramTest, FirstStartOnAnEmptyFolderCreatesTheDatabaseAndOpensTheEditor)
{
    // The folder is kept in the store only when asked to.
    for (const bool remember : {false, true}) {
        SCOPED_TRACE(remember ? "remembered" : "for this run only");
        TempDir folder;
        QStringList args{QStringLiteral("--data-dir"), folder.path(), QStringLiteral("--open-editor")};
        if (remember)
            args << QStringLiteral("--remember-data-dir");
        const HostRun r = run(args);
        ASSERT_FALSE(r.crashed) << r.err.toStdString();
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_FALSE(r.err.contains(QStringLiteral("orvais-host:"))) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("document window: 物业管理企业基本信息"))) << r.out.toStdString();

        const QString file = folder.file(QStringLiteral("DB/ORVAIS.GDB"));
        EXPECT_TRUE(QFileInfo::exists(file));
        EXPECT_EQ(stored(QStringLiteral("AppPath")), remember ? native(folder.path() + QLatin1Char('/')) : QString());
        EXPECT_EQ(stored(QStringLiteral("bLocalLink")), remember ? QStringLiteral("1") : QString());
        EXPECT_EQ(stored(QStringLiteral("DBLocPath")), remember ? native(file) : QString());
        FBD_CHECK(EXPECT_GE(testsupport::onDatabase(file, [&](fbd::Query &q) {
            q.setSql(QStringLiteral("select count(*) from tbprovincedic"));
            q.open();
            return q.fields().front()->asInteger();
        }), 1));
    }
}

// A --data-dir of one run leaves the later plain starts where they were.
TEST_F(HostProgramTest, ADataDirIsForThatRunOnly)
{
    const QString dataHome = folders.dataFolder();
    ASSERT_EQ(run({}).exitCode, 0);
    const QByteArray storeBefore = home.snapshot();

    TempDir other;
    HostRun r = run({QStringLiteral("--data-dir"), other.path()});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("database: ") + native(other.file(QStringLiteral("DB/ORVAIS.GDB"))) + QLatin1Char('\n')))
        << r.out.toStdString();
    EXPECT_EQ(home.snapshot(), storeBefore) << "the run-only folder was written to the store";

    r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("database: ") + dataHome + native(QStringLiteral("DB/ORVAIS.GDB\n"))))
        << r.out.toStdString();
}

// The remembered folder is gone: the user is told, and nothing is made
// there unless the user says so (the unattended answer is no).
TEST_F(HostProgramTest, AMissingRememberedDataFolderIsToldNotRecreated)
{
    TempDir parent;
    const QString folder = parent.file(QStringLiteral("moved-away"));
    ASSERT_EQ(run({QStringLiteral("--data-dir"), folder, QStringLiteral("--remember-data-dir")}).exitCode, 0);
    ASSERT_TRUE(QFileInfo::exists(folder + QStringLiteral("/DB/ORVAIS.GDB")));
    ASSERT_TRUE(QDir(folder).removeRecursively());

    const HostRun r = run({QStringLiteral("--open-editor")});
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("设置里记住的数据文件夹不存在"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(native(folder))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("document window"))) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(folder)) << "the missing folder was made again";
    EXPECT_EQ(stored(QStringLiteral("AppPath")), native(folder + QLatin1Char('/')));
}

// --help and --version answer without a display (a shell over SSH, a
// script): no platform plug-in is loaded for them.
TEST_F(HostProgramTest, HelpAndVersionNeedNoDisplay)
{
    struct Case
    {
        QStringList args;
        const char *shows;
    };
    const std::vector<Case> cases = {
        {{"--help"}, "--data-dir <DIR>"},
        {{"-h"}, "--remember-data-dir"},
        {{"--data-dir", "/nonexistent", "--help"}, "--database <name>"},
        {{"--version"}, "orvais-host " ORVA_VERSION "\n"},
        {{"-v"}, "orvais-host " ORVA_VERSION "\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        folders.addTo(env);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVAIS_HOST_FILE), c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        // Lines end as the system ends them (CR LF on Windows).
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        const QString err = QString::fromUtf8(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), 0) << err.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8(c.shows))) << out.toStdString();
        EXPECT_TRUE(storeIsEmpty()) << "an answer without a display touched the store";
    }

    // A start without a display is told, not aborted; a wrong option too.
    struct Refusal
    {
        QStringList args;
        int exitCode;
        const char *says;
    };
    const std::vector<Refusal> refusals = {
        {{"--open-editor"}, 1, "没有可用的图形显示"},
        {{"--no-such-option"}, 1, "no-such-option"},
    };
    for (const Refusal &c : refusals) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *v : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QString::fromLatin1(v));
        folders.addTo(env);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(ORVAIS_HOST_FILE), c.args);
        ASSERT_TRUE(p.waitForFinished(60000));
        // Errors in the system's encoding, as the host writes them.
        const QString err = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
        EXPECT_EQ(p.exitCode(), c.exitCode) << err.toStdString();
        EXPECT_TRUE(err.contains(QString::fromUtf8(c.says))) << err.toStdString();
        EXPECT_TRUE(storeIsEmpty());
    }
}

TEST_F(HostProgramTest, ALaterStartKeepsTheExistingDatabase)
{
    ASSERT_EQ(run({QStringLiteral("--data-dir"), data.path()}).exitCode, 0);
    FBD_CHECK(exec(QStringLiteral("delete from tbprovincedic")));
    const HostRun r = run({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--open-editor")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    FBD_CHECK(EXPECT_EQ(scalar(QStringLiteral("select count(*) from tbprovincedic")), 0));
}

TEST_F(HostProgramTest, WithoutADataDirTheStoredOrTheDefaultAppPathApplies)
{
    // Nothing stored: the host's data folder becomes AppPath.
    const QString dataHome = folders.dataFolder();
    HostRun r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(stored(QStringLiteral("AppPath")), dataHome);
    EXPECT_TRUE(QFileInfo::exists(dataHome + QStringLiteral("DB/ORVAIS.GDB")));

    // A stored AppPath without a stored location is kept and used.
    writeStore({{QStringLiteral("AppPath"), native(data.path() + QLatin1Char('/'))}});
    r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(stored(QStringLiteral("AppPath")), native(data.path() + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
}

TEST_F(HostProgramTest, WithoutAConnectionTheModuleConnectsThroughTheStore)
{
    // The module reads only the store: the folder must be remembered.
    const HostRun refused = run({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--no-connection")});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--remember-data-dir"))) << refused.err.toStdString();
    const HostRun r = run({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--remember-data-dir"),
                           QStringLiteral("--no-connection"), QStringLiteral("--open-editor")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("orvais-host:"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("物业管理企业基本信息")));
    // The module resolved the default location itself.
    EXPECT_EQ(stored(QStringLiteral("DBLocPath")), native(databaseFile()));
}

TEST_F(HostProgramTest, ADatabaseThatCannotBeOpenedIsReportedAndNothingElseIsOpened)
{
    // A store that names another, working database: it must not be used.
    const QString other = data.file(QStringLiteral("other.fdb"));
    demodb::createDatabase(other.toStdString(), demodb::Seed::Demo);
    writeStore({{QStringLiteral("bLocalLink"), QStringLiteral("1")}, {QStringLiteral("DBLocPath"), other}});
    const QString missing = data.file(QStringLiteral("none/x.fdb"));
    const HostRun r = run({QStringLiteral("--database"), missing, QStringLiteral("--open-editor")});
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("无法打开数据库 ") + missing)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("原因："))) << "the engine's reason: " << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("document window"))) << r.out.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing));
}

TEST_F(HostProgramTest, AFileOfAnOlderEngineIsExplainedWithTheUpgrade)
{
    const QString old = data.file(QStringLiteral("old.fdb"));
    demodb::createDatabase(old.toStdString(), demodb::Seed::Demo);
    ASSERT_TRUE(testsupport::setOdsMajorVersion(old, 11));
    const QByteArray before = [&] { QFile f(old); f.open(QIODevice::ReadOnly); return f.readAll(); }();
    const HostRun r = run({QStringLiteral("--database"), old, QStringLiteral("--open-editor")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("无法打开数据库 ") + old)) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("旧版本"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("gbak -b"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("gbak -c"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("on-disk structure"))) << "the engine's own reason: " << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("document window")));
    QFile f(old);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), before) << "the file was changed";
}

// Where the location comes from (command line, settings store, default)
// and what it names (a local file or a server database, present or
// missing): the host opens exactly that, names it, and creates the demo
// database only for a missing default in the data folder.
struct LocationCase
{
    const char *what;
    const char *source; // "command line", "store", "default"
    bool server;
    bool present;
};

class HostLocationTest : public HostProgramTest
{
protected:
    void runTable(const std::vector<LocationCase> &cases)
    {
        for (const LocationCase &c : cases) {
            SCOPED_TRACE(c.what);
            runCase(c); // each case writes the whole store
        }
    }

    void runCase(const LocationCase &c)
    {
        TempDir where;
        const QString appPath = native(where.file(QStringLiteral("app")) + QLatin1Char('/'));
        const QString demo = appPath + native(QStringLiteral("DB/ORVAIS.GDB"));
        const QString file = c.source == std::string("default") ? demo : where.file(QStringLiteral("named.fdb"));
        if (c.present) {
            QDir().mkpath(QFileInfo(file).absolutePath());
            demodb::createDatabase(file.toStdString(), demodb::Seed::Demo);
        }
        const QString server = qEnvironmentVariable("ORVA_TEST_SERVER");
        const QString name = c.server ? server + QLatin1Char(':') + testsupport::serverPath(file) : file;

        QStringList args{QStringLiteral("--open-editor")};
        home.clear();
        home.store({{QStringLiteral("AppPath"), appPath}});
        if (c.source == std::string("command line")) {
            args << QStringLiteral("--database") << name;
            // The store names something else, which must not be touched.
            home.store({{QStringLiteral("bLocalLink"), QStringLiteral("1")},
                        {QStringLiteral("DBLocPath"), where.file(QStringLiteral("stored.fdb"))}});
        } else if (c.source == std::string("store")) {
            if (c.server)
                home.store({{QStringLiteral("bLocalLink"), QStringLiteral("2")},
                            {QStringLiteral("DBServer"), server},
                            {QStringLiteral("DBAlias"), testsupport::serverPath(file)}});
            else
                home.store({{QStringLiteral("bLocalLink"), QStringLiteral("1")}, {QStringLiteral("DBLocPath"), file}});
        }

        const HostRun r = run(args);
        ASSERT_FALSE(r.crashed) << r.err.toStdString();
        if (c.present) {
            EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("database: ") + name + QLatin1Char('\n'))) << r.out.toStdString();
            EXPECT_TRUE(r.out.contains(QStringLiteral("document window: 物业管理企业基本信息"))) << r.out.toStdString();
            EXPECT_FALSE(r.err.contains(QStringLiteral("orvais-host:"))) << r.err.toStdString();
        } else {
            EXPECT_EQ(r.exitCode, 1) << r.out.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("无法打开数据库 ") + name)) << r.err.toStdString();
            EXPECT_TRUE(r.err.contains(QStringLiteral("原因："))) << r.err.toStdString();
            EXPECT_FALSE(r.out.contains(QStringLiteral("document window"))) << r.out.toStdString();
            EXPECT_FALSE(QFileInfo::exists(file)) << "a database was created at the missing location";
        }
        // Nothing but the default location makes a demo database, and
        // nothing at the store's other location.
        if (c.source != std::string("default"))
            EXPECT_FALSE(QFileInfo::exists(demo)) << "a demo database was created that is not used";
        EXPECT_FALSE(QFileInfo::exists(where.file(QStringLiteral("stored.fdb"))));
    }
};

TEST_F(HostLocationTest, LocalFiles)
{
    runTable({
        {"command line, file present", "command line", false, true},
        {"command line, file missing", "command line", false, false},
        {"store, file present", "store", false, true},
        {"store, file missing", "store", false, false},
        {"default, present", "default", false, true},
    });
    // The default location missing: the demo database is made there.
    writeStore({{QStringLiteral("AppPath"), native(data.path() + QLatin1Char('/'))}});
    const HostRun r = run({QStringLiteral("--open-editor")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("database: ") + native(databaseFile()) + QLatin1Char('\n'))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("document window: 物业管理企业基本信息"))) << r.out.toStdString();
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
}

TEST_F(HostLocationTest, ServerDatabases)
{
    if (qEnvironmentVariableIsEmpty("ORVA_TEST_SERVER") || qEnvironmentVariableIsEmpty("ISC_USER") ||
        qEnvironmentVariableIsEmpty("ISC_PASSWORD"))
        GTEST_SKIP() << "no test server (ORVA_TEST_SERVER, ISC_USER, ISC_PASSWORD; set by scripts/test.sh)";
    runTable({
        {"command line, server database present", "command line", true, true},
        {"command line, server database missing", "command line", true, false},
        {"store, server database present", "store", true, true},
        {"store, server database missing", "store", true, false},
    });
}

// Unattended (no one to ask) and without a login in the environment: the
// server's refusal is reported in Chinese with what to give, at once.
TEST_F(HostLocationTest, ServerDatabasesWithoutALoginUnattended)
{
    const QString server = qEnvironmentVariable("ORVA_TEST_SERVER");
    if (server.isEmpty())
        GTEST_SKIP() << "no test server (ORVA_TEST_SERVER; set by scripts/test.sh)";
    const QString file = data.file(QStringLiteral("served.fdb"));
    demodb::createDatabase(file.toStdString(), demodb::Seed::Demo);
    writeStore({{QStringLiteral("bLocalLink"), QStringLiteral("2")}, {QStringLiteral("DBServer"), server},
                {QStringLiteral("DBAlias"), testsupport::serverPath(file)}});
    const QByteArray user = qgetenv("ISC_USER"), password = qgetenv("ISC_PASSWORD");
    qunsetenv("ISC_USER");
    qunsetenv("ISC_PASSWORD");
    const HostRun r = run({QStringLiteral("--open-editor")});
    qputenv("ISC_USER", user);
    qputenv("ISC_PASSWORD", password);
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("数据库服务器拒绝了登录"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(QStringLiteral("ISC_USER 与 ISC_PASSWORD"))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("document window"))) << r.out.toStdString();
}

TEST_F(HostProgramTest, ADataDirOpensItsOwnDemoDatabaseNotTheStoredOne)
{
    // An earlier start with another folder left its location in the store.
    TempDir earlier;
    ASSERT_EQ(run({QStringLiteral("--data-dir"), earlier.path(), QStringLiteral("--remember-data-dir")}).exitCode, 0);
    const QString earlierFile = earlier.file(QStringLiteral("DB/ORVAIS.GDB"));
    ASSERT_TRUE(QFileInfo::exists(earlierFile));

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "earlier database present" : "earlier database moved away");
        const HostRun r = run({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--open-editor")});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("database: ") + native(databaseFile()) + QLatin1Char('\n'))) << r.out.toStdString();
        EXPECT_TRUE(r.out.contains(QStringLiteral("document window: 物业管理企业基本信息")));
        // This run's folder is not remembered: the store keeps the earlier one.
        EXPECT_EQ(stored(QStringLiteral("DBLocPath")), native(earlierFile));
        QFile::remove(earlierFile);
    }
}

// Two hosts on one database file, each with its own embedded engine: the
// second opens the editor beside the first. A process whose engine holds
// the file for itself (this test program's, in the engine's default mode)
// makes the host say so in one Chinese sentence, the engine's reason below.
TEST_F(HostProgramTest, ASecondHostOnTheSameDatabaseWorksBesideTheFirst)
{
    ASSERT_EQ(run({QStringLiteral("--data-dir"), data.path()}).exitCode, 0);
    ASSERT_TRUE(QFileInfo::exists(databaseFile()));

    QProcess first;
    first.setProcessEnvironment(hostEnvironment());
    first.start(QStringLiteral(ORVAIS_HOST_FILE), {QStringLiteral("--database"), databaseFile(),
                                                   QStringLiteral("--open-editor"), QStringLiteral("--print-ready"),
                                                   QStringLiteral("--quiet-errors")});
    QByteArray firstOut;
    // A guard against a host that hangs, not a measure of speed.
    for (int i = 0; i < 1200 && !firstOut.contains("ready\n") && first.state() != QProcess::NotRunning; ++i) {
        first.waitForReadyRead(100);
        firstOut += first.readAllStandardOutput();
        firstOut.replace("\r\n", "\n"); // lines end as the system ends them (CR LF on Windows)
    }
    ASSERT_TRUE(firstOut.contains("document window: 物业管理企业基本信息")) << firstOut.constData()
                                                                          << first.readAllStandardError().constData();

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "second host" : "third host");
        const HostRun other = run({QStringLiteral("--database"), databaseFile(), QStringLiteral("--open-editor")});
        EXPECT_EQ(other.exitCode, 0) << other.err.toStdString();
        EXPECT_FALSE(other.err.contains(QStringLiteral("orvais-host:"))) << other.err.toStdString();
        EXPECT_TRUE(other.out.contains(QStringLiteral("document window: 物业管理企业基本信息"))) << other.out.toStdString();
    }

    first.terminate(); // SIGTERM to its process id: a clean end
    EXPECT_TRUE(first.waitForFinished(60000));
    EXPECT_EQ(first.exitCode(), 0);
    EXPECT_FALSE(first.readAllStandardError().contains("orvais-host:"));

    fbd::Connection holder;
    holder.setDatabaseName(databaseFile());
    FBD_CHECK(holder.open());
    const HostRun refused = run({QStringLiteral("--database"), databaseFile()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("数据库 %1 已在另一个窗口中打开，请先关闭那个窗口再试。")
                                         .arg(databaseFile())))
        << refused.err.toStdString();
    EXPECT_TRUE(refused.err.contains(QStringLiteral("原因："))) << "the engine's reason follows";
    holder.close();
}

TEST_F(HostProgramTest, AModuleThatCannotBeLoadedIsReported)
{
    // Registered, but the file is no library.
    const QString bogus = data.file(QStringLiteral("ORVACorpInfo.so"));
    {
        QFile f(bogus);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a library");
    }
    const testsupport::ModuleRegistration registered(home.path(), QStringLiteral("ORVACorpInfo.ORVACorpInfo"),
                                                     QStringLiteral("{AEDFE0DB-3155-4A0F-AFEC-8BB50FD7F879}"), bogus);
    const HostRun r = run({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--open-editor")});
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("无法加载模块"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(native(bogus))) << r.err.toStdString();
    EXPECT_FALSE(r.out.contains(QStringLiteral("document window")));
}

} // namespace
