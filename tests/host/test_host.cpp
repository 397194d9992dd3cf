// orvais-host started as a program: first start on an empty folder, the
// database it creates, and the errors it reports instead of crashing.
#include "StoreText.h"
#include "TestSupport.h"

#include "fbdata/Connection.h"
#include "fbdata/Query.h"
#include "fbdata/Transaction.h"

#include <QFileInfo>
#include <QProcess>
#include <QSettings>

using testsupport::TempDir;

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
    QString settingsFile() const { return config.file(QStringLiteral("VRAX/ORVAISSYS.conf")); }
    QString stored(const QString &key) const
    {
        QFile f(settingsFile());
        const auto text = orva::StoreText::parse(f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray());
        const auto v = text ? text->value(key) : std::nullopt;
        return v ? v->text : QString();
    }
    QString databaseFile() const { return data.file(QStringLiteral("DB/ORVAIS.GDB")); }

    HostRun run(QStringList args)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("XDG_DATA_HOME"), config.file(QStringLiteral("data-home")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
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
        r.out = QString::fromUtf8(p.readAllStandardOutput());
        r.err = QString::fromLocal8Bit(p.readAllStandardError());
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

    TempDir config;
    TempDir data;
};

TEST_F(HostProgramTest, FirstStartOnAnEmptyFolderCreatesTheDatabaseAndOpensTheEditor)
{
    const HostRun r = run({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--open-editor")});
    ASSERT_FALSE(r.crashed) << r.err.toStdString();
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("orvais-host:"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("document window: 物业管理企业基本信息"))) << r.out.toStdString();

    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
    EXPECT_EQ(stored(QStringLiteral("AppPath")), data.path() + QLatin1Char('/'));
    EXPECT_EQ(stored(QStringLiteral("bLocalLink")), QStringLiteral("1"));
    EXPECT_EQ(stored(QStringLiteral("DBLocPath")), databaseFile());
    FBD_CHECK(EXPECT_GE(scalar(QStringLiteral("select count(*) from tbprovincedic")), 1));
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
    const QString dataHome = config.file(QStringLiteral("data-home/VRAX/orvais-host/"));
    HostRun r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(stored(QStringLiteral("AppPath")), dataHome);
    EXPECT_TRUE(QFileInfo::exists(dataHome + QStringLiteral("DB/ORVAIS.GDB")));

    // A stored AppPath is kept and used.
    {
        QFile f(settingsFile());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("AppPath=" + (data.path() + QLatin1Char('/')).toUtf8() + "\n");
    }
    r = run({});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_EQ(stored(QStringLiteral("AppPath")), data.path() + QLatin1Char('/'));
    EXPECT_TRUE(QFileInfo::exists(databaseFile()));
}

TEST_F(HostProgramTest, WithoutAConnectionTheModuleConnectsThroughTheStore)
{
    const HostRun r = run({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--no-connection"),
                       QStringLiteral("--open-editor")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    EXPECT_FALSE(r.err.contains(QStringLiteral("orvais-host:"))) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("物业管理企业基本信息")));
    // The module resolved the default location itself.
    EXPECT_EQ(stored(QStringLiteral("DBLocPath")), databaseFile());
}

TEST_F(HostProgramTest, AnUnreachableDatabaseIsReportedNotFatal)
{
    const QString missing = data.file(QStringLiteral("none/x.fdb"));
    const HostRun r = run({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--database"), missing,
                       QStringLiteral("--open-editor")});
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("无法打开数据库"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(missing)) << r.err.toStdString();
    // The editor opens all the same, on the module's own connection.
    EXPECT_TRUE(r.out.contains(QStringLiteral("物业管理企业基本信息"))) << r.out.toStdString();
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
    {
        QSettings reg(config.file(QStringLiteral("VRAX/classes.ini")), QSettings::IniFormat);
        reg.setValue(QStringLiteral("ORVACorpInfo.ORVACorpInfo/CLSID/Default"),
                     QStringLiteral("{AEDFE0DB-3155-4A0F-AFEC-8BB50FD7F879}"));
        reg.setValue(QStringLiteral("CLSID/{AEDFE0DB-3155-4A0F-AFEC-8BB50FD7F879}/InprocServer32/Default"), bogus);
        reg.sync();
    }
    const HostRun r = run({QStringLiteral("--data-dir"), data.path(), QStringLiteral("--open-editor")});
    ASSERT_FALSE(r.crashed);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(r.err.contains(QStringLiteral("无法加载模块"))) << r.err.toStdString();
    EXPECT_TRUE(r.err.contains(bogus));
    EXPECT_FALSE(r.out.contains(QStringLiteral("document window")));
}

} // namespace
