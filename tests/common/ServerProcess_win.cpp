// Under Wine: the Linux file system is drive Z:, and Linux programs can be
// started by their path there (their exit codes are not reliable, so the
// process table is read instead).
#include "ServerProcess.h"

#include <QFile>
#include <QProcess>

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
        QProcess::execute(linuxPath(QStringLiteral("/bin/kill")), {QStringLiteral("-9"), QString::number(pid)});
}

QString linuxPath(const QString &path)
{
    return path.startsWith(QLatin1Char('/')) ? QStringLiteral("Z:") + path : path;
}

} // namespace testsupport
