// Under Wine: the Linux file system is drive Z:, and the process table is
// read there. Linux programs are run by the test command's Linux agent
// (TestSupport.h's linuxAgent): started from Windows code they would get
// none of their caller's pipes and a wrong exit code.
#include "ServerProcess.h"
#include "TestSupport.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

namespace testsupport {

bool serverProcessAlive(qint64 pid)
{
    if (pid <= 0)
        return false;
    QFile stat(linuxPath(QStringLiteral("/proc/%1/stat").arg(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    return close < 0 || close + 2 >= line.size() || line.at(close + 2) != 'Z';
}

void killServerProcess(qint64 pid)
{
    if (pid > 0)
        linuxAgent({{QStringLiteral("verb"), QStringLiteral("kill")}, {QStringLiteral("pid"), pid}});
}

QString runServerScript(const QString &, const QStringList &args, QString *errors)
{
    const QJsonObject answer = linuxAgent(
        {{QStringLiteral("verb"), QStringLiteral("fbserver")},
         {QStringLiteral("args"), QJsonArray::fromStringList(args)},
         {QStringLiteral("login"),
          QJsonObject{{QStringLiteral("ISC_USER"), qEnvironmentVariable("ISC_USER")},
                      {QStringLiteral("ISC_PASSWORD"), qEnvironmentVariable("ISC_PASSWORD")}}}});
    if (answer.isEmpty()) {
        if (errors)
            *errors = QStringLiteral("no answer from the Linux agent (ORVA_LINUX_AGENT)");
        return QString();
    }
    if (errors)
        *errors = answer.value(QStringLiteral("err")).toString();
    return answer.value(QStringLiteral("out")).toString();
}

void stopWithThisProgram(qint64 serverPid)
{
    // This program's process id on the Linux side: /proc/self is the
    // process that reads it, and under Wine that is this program.
    QFile self(linuxPath(QStringLiteral("/proc/self/stat")));
    const qint64 me = self.open(QIODevice::ReadOnly) ? self.readAll().split(' ').value(0).toLongLong() : 0;
    if (me > 0)
        linuxAgent({{QStringLiteral("verb"), QStringLiteral("watch")},
                    {QStringLiteral("pid"), me},
                    {QStringLiteral("server"), serverPid}});
}

QString linuxPath(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? QStringLiteral("Z:") + path : path;
}

} // namespace testsupport
