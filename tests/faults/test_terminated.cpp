// Programs ended by SIGTERM, SIGINT or SIGHUP (a desktop logout, systemctl
// stop, Ctrl+C, a closed terminal): they end promptly with exit status 0,
// open editor windows go without asking, an unsaved edit is rolled back,
// every attachment is detached, and Firebird's validation of the file
// finds nothing wrong afterwards.
//
// The host program itself with the editor open, and the fault suite's
// second host (faults-client, built on the same termination watcher) in
// the middle of an edit and of a loop of saves.
#include "FaultSuite.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <csignal>

using faults::expectKept;
using faults::expectKeptTrue;

namespace {

const QString kPrefix = QStringLiteral("信号测试");

struct SignalCase
{
    const char *name;
    int number;
};
const SignalCase kSignals[] = {{"SIGTERM", SIGTERM}, {"SIGINT", SIGINT}, {"SIGHUP", SIGHUP}};

// A program started for the test, its stdout read line by line.
class Started
{
public:
    Started(const QString &program, const QStringList &args, const QProcessEnvironment &env)
    {
        m_p.setProgram(program);
        m_p.setArguments(args);
        m_p.setProcessEnvironment(env);
        m_p.start();
        EXPECT_TRUE(m_p.waitForStarted(30000)) << program.toStdString();
    }
    ~Started()
    {
        if (m_p.state() != QProcess::NotRunning) {
            m_p.kill();
            m_p.waitForFinished(30000);
        }
    }
    // Waits for a line beginning with `prefix` (for output, not for time:
    // the bound only keeps a broken program from hanging the test).
    bool waitForLine(const QString &prefix)
    {
        for (;;) {
            for (const QString &l : m_lines)
                if (l.startsWith(prefix))
                    return true;
            if (m_p.state() != QProcess::Running)
                return false;
            m_p.waitForReadyRead(60000);
            take();
        }
    }
    int countLines(const QString &prefix) const
    {
        int n = 0;
        for (const QString &l : m_lines)
            n += l.startsWith(prefix);
        return n;
    }
    QStringList lines() const { return m_lines; }
    void signal(int number) { ::kill(pid_t(m_p.processId()), number); }
    // Ended by itself within the bound: normal exit with its code.
    bool finished(int *exitCode)
    {
        const bool done = m_p.waitForFinished(60000);
        take();
        m_err += QString::fromUtf8(m_p.readAllStandardError());
        *exitCode = m_p.exitStatus() == QProcess::NormalExit ? m_p.exitCode() : -1;
        return done;
    }
    QString errText() const { return m_err; }

private:
    void take()
    {
        m_pending += m_p.readAllStandardOutput();
        qsizetype nl;
        while ((nl = m_pending.indexOf('\n')) >= 0) {
            m_lines << QString::fromUtf8(m_pending.left(nl));
            m_pending.remove(0, nl + 1);
        }
    }
    QProcess m_p;
    QByteArray m_pending;
    QStringList m_lines;
    QString m_err;
};

QProcessEnvironment offscreen()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

class Terminated : public faults::FaultFixture
{
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("gfix")).isEmpty())
            GTEST_SKIP() << "gfix (firebird3.0-utils) is not installed";
        ASSERT_NO_FATAL_FAILURE(makeDatabase(demodb::Seed::Demo));
    }
    QStringList names() const
    {
        return testsupport::committedRows(db->path(), QStringLiteral("select CORPNAME from tbwycorpbasicinfo"));
    }
};

} // namespace

TEST_F(Terminated, DuringAnEditTheEntryIsRolledBack)
{
    const QStringList before = names();
    for (const SignalCase &sig : kSignals) {
        SCOPED_TRACE(sig.name);
        faults::FaultScope fault;
        Started client(QStringLiteral(ORVA_FAULTS_CLIENT), {db->path(), kPrefix, QStringLiteral("1"), QStringLiteral("edit")},
                       offscreen());
        ASSERT_TRUE(client.waitForLine(QStringLiteral("editing "))) << client.errText().toStdString();
        client.signal(sig.number);
        int exitCode = -2;
        expectKeptTrue(client.finished(&exitCode), "the program did not end on the signal");
        expectKept(exitCode, 0, "the exit status after the signal");
        expectKept(client.countLines(QStringLiteral("terminated")), 1, "the program did not end its own way");
        expectKept(names(), before, "the unsaved entry was written");
        faults::expectValidates(db->path());
    }
}

TEST_F(Terminated, DuringASaveLoopTheLastSaveIsWhole)
{
    faults::FaultScope fault;
    Started client(QStringLiteral(ORVA_FAULTS_CLIENT), {db->path(), kPrefix, QStringLiteral("1"), QStringLiteral("-1")},
                   offscreen());
    ASSERT_TRUE(client.waitForLine(QStringLiteral("committed ") + kPrefix + QStringLiteral("3")))
        << client.errText().toStdString();
    client.signal(SIGTERM);
    int exitCode = -2;
    expectKeptTrue(client.finished(&exitCode), "the program did not end on the signal");
    expectKept(exitCode, 0, "the exit status after the signal");
    expectKept(client.countLines(QStringLiteral("terminated")), 1, "the program did not end its own way");

    // The save under way when the signal came was finished, and none began
    // after it: the stored name is the last one reported committed.
    QString last;
    for (const QString &l : client.lines())
        if (l.startsWith(QStringLiteral("committed ")))
            last = l.mid(10);
    expectKept(client.countLines(QStringLiteral("saving ")), client.countLines(QStringLiteral("committed ")),
               "a save was left half done");
    expectKept(names(), QStringList{last}, "the stored name is not the last committed one");
    faults::expectValidates(db->path());
}

TEST_F(Terminated, TheHostProgramWithTheEditorOpenEndsCleanly)
{
    testsupport::TempDir config;
    QProcessEnvironment env = offscreen();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), config.file(QStringLiteral("data")));
    const QStringList before = names();
    for (const SignalCase &sig : kSignals) {
        SCOPED_TRACE(sig.name);
        faults::FaultScope fault;
        Started host(QStringLiteral(ORVAIS_HOST_FILE),
                     {QStringLiteral("--database"), db->path(), QStringLiteral("--open-editor"),
                      QStringLiteral("--quiet-errors"), QStringLiteral("--print-ready")},
                     env);
        ASSERT_TRUE(host.waitForLine(QStringLiteral("ready"))) << host.errText().toStdString();
        host.signal(sig.number);
        int exitCode = -2;
        expectKeptTrue(host.finished(&exitCode), "orvais-host did not end on the signal");
        expectKept(exitCode, 0, "the exit status after the signal");
        expectKeptTrue(!host.errText().contains(QStringLiteral("orvais-host:")),
                       qPrintable(QStringLiteral("orvais-host reported: ") + host.errText()));
        expectKept(names(), before, "the database changed");
        faults::expectValidates(db->path());
    }
}
