/*
 * Reaches the test server as an ordinary Linux process: signals and /proc tell whether it lives, a
 * child process runs the script, and a detached shell outlives the test program to stop the server
 * after it. Nothing is kept between calls; the process id alone links them.
 */
#include "ServerProcess.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <csignal>

#include <sys/types.h>

namespace testsupport {

bool serverProcessAlive(qint64 pid)
{
    if (pid <= 0 || ::kill(pid_t(pid), 0) != 0)
        return false;
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    // The program name in parentheses may itself hold spaces or ')', so the state letter is sought
    // from the last one: in "42 (a) b) Z 1" it stands two characters further on.
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'Z';
}

void killServerProcess(qint64 pid)
{
    if (pid > 0)
        ::kill(pid_t(pid), SIGKILL);
}

QString runServerScript(const QString &sourceDir, const QStringList &args, QString *errors)
{
    QProcess p;
    p.start(sourceDir + QStringLiteral("/scripts/fbserver.sh"), args);
    p.waitForFinished(30000);
    if (errors)
        *errors = QString::fromLocal8Bit(p.readAllStandardError());
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

void stopWithThisProgram(qint64 serverPid)
{
    QProcess::startDetached(
        QStringLiteral("/bin/sh"),
        {QStringLiteral("-c"),
         QStringLiteral("while kill -0 %1 2>/dev/null && kill -0 %2 2>/dev/null; do sleep 0.5; done; "
                        "kill -0 %2 2>/dev/null && kill -9 %2")
             .arg(QCoreApplication::applicationPid())
             .arg(serverPid)});
}

QString linuxPath(const QString &path)
{
    return path;
}

} // namespace testsupport
