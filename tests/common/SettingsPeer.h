#pragma once
// The settings peer (SettingsPeer.cpp) as a child process of a test.
#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

namespace testsupport {

class SettingsPeer
{
public:
    // Starts the peer with `args`; false when it did not start.
    bool start(const QStringList &args)
    {
        m_process.start(QStringLiteral(ORVA_SETTINGS_PEER), args);
        return m_process.waitForStarted(30000);
    }
    // Waits (bounded, for a broken peer only) for a line of its output
    // (ended by "\r\n" on Windows, where the peer's output is text).
    bool waitFor(const QByteArray &line)
    {
        while (!m_out.contains(line + '\n') && m_process.state() == QProcess::Running) {
            m_process.waitForReadyRead(60000);
            read();
        }
        read();
        return m_out.contains(line + '\n');
    }
    // Takes the peer's QSettings lock on `store` and holds it.
    bool holdLock(const QString &store)
    {
        return start({QStringLiteral("hold-lock"), store + QStringLiteral(".lock")}) && waitFor("locked");
    }
    // Takes the module's own writer lock of the user's store (a second copy
    // of the module writing) and holds it.
    bool holdStoreLock()
    {
        return start({QStringLiteral("hold-store-lock")}) && waitFor("locked");
    }
    void release()
    {
        m_process.closeWriteChannel();
        m_process.waitForFinished(30000);
    }
    // SIGKILL: nothing of the peer cleans up.
    void kill()
    {
        m_process.kill();
        m_process.waitForFinished(30000);
    }
    int exitCode() const { return m_process.exitCode(); }
    QProcess &process() { return m_process; }
    ~SettingsPeer()
    {
        if (m_process.state() != QProcess::NotRunning)
            kill();
    }

private:
    void read()
    {
        m_out += m_process.readAllStandardOutput();
        m_out.replace("\r\n", "\n");
    }
    QProcess m_process;
    QByteArray m_out;
};

} // namespace testsupport
