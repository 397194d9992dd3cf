#pragma once
// A private Firebird server of the test's own on a free loopback port, so
// that stopping it disturbs no other test running at the same time. It is
// started and stopped with scripts/fbserver.sh, which needs the test login
// ISC_USER / ISC_PASSWORD in the environment (the test command sets them);
// tests skip when they are missing (see credentialsMissing()).
//
// The including target defines ORVA_SOURCE_DIR (the source tree).
#include "ServerProcess.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QThread>

#include <cstdio>

#ifndef ORVA_SOURCE_DIR
#error "PrivateServer.h needs ORVA_SOURCE_DIR (the source tree, for scripts/fbserver.sh)"
#endif

namespace testsupport {

// Under the test command (ORVA_TEST_SERVER_DIR and ORVA_TEST_SERVER_PORT
// set) this is the test command's own private server, so a test run starts
// one server only. Tests that stop it restart it before they end, and every
// test that uses a server holds the CTest resource lock "fbserver", so none
// of them runs while another has stopped it.
class PrivateServer
{
public:
    PrivateServer()
    {
        const QString sharedDir = qEnvironmentVariable("ORVA_TEST_SERVER_DIR");
        const quint16 sharedPort = quint16(qEnvironmentVariableIntValue("ORVA_TEST_SERVER_PORT"));
        if (!sharedDir.isEmpty() && sharedPort) {
            m_shared = true;
            m_sharedDir = sharedDir;
            m_port = sharedPort;
            QFile pid(linuxPath(sharedDir) + QStringLiteral("/server.pid"));
            if (pid.open(QIODevice::ReadOnly))
                m_pid = pid.readAll().trimmed().toLongLong();
            return;
        }
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        m_port = probe.serverPort();
        probe.close();
    }
    ~PrivateServer()
    {
        if (!m_shared)
            run({"stop", m_dir.path()});
        else if (!alive())
            start(); // leave the shared server running for the tests after this one
    }
    PrivateServer(const PrivateServer &) = delete;
    PrivateServer &operator=(const PrivateServer &) = delete;

    // True when the test login is not in the environment.
    static bool credentialsMissing()
    {
        return qEnvironmentVariableIsEmpty("ISC_USER") || qEnvironmentVariableIsEmpty("ISC_PASSWORD");
    }

    // Starts the server (again) on its port; true once it accepts
    // connections.
    bool start()
    {
        if (m_shared && alive())
            return true;
        const QString out = run({"start", m_shared ? m_sharedDir : m_dir.path(), QString::number(m_port)});
        m_pid = out.trimmed().toLongLong();
        if (m_pid <= 0)
            return false;
        if (m_shared)
            return true; // the test command stops it at the end
        // A test that dies (a crash, an abort) runs no destructor; a server
        // left behind would keep the system's security database open and
        // no other private server could start. A watcher stops it then.
        stopWithThisProgram(m_pid);
        return true;
    }

    // Stops the server hard (SIGKILL to its process id) and returns once
    // the process is gone, so that the next call on a connection to it
    // fails at once.
    void kill() const
    {
        if (m_pid <= 0)
            return;
        killServerProcess(m_pid);
        for (int i = 0; i < 200 && alive(); ++i)
            QThread::msleep(10);
    }

    // Whether the server process still runs (a zombie that nobody reaped
    // yet counts as gone).
    bool alive() const
    {
        return serverProcessAlive(m_pid);
    }

    quint16 port() const { return m_port; }
    qint64 pid() const { return m_pid; }
    // The connection name of a database file through this server.
    QString name(const QString &file) const { return QStringLiteral("127.0.0.1/%1:%2").arg(m_port).arg(serverPath(file)); }

private:
    QString run(const QStringList &args) const
    {
        QString err;
        const QString out = runServerScript(QStringLiteral(ORVA_SOURCE_DIR), args, &err);
        if (!err.isEmpty())
            std::fprintf(stderr, "fbserver.sh %s: %s\n", args.value(0).toLocal8Bit().constData(), err.toLocal8Bit().constData());
        return out;
    }

    TempDir m_dir;
    bool m_shared = false;
    QString m_sharedDir;
    quint16 m_port = 0;
    qint64 m_pid = 0;
};

} // namespace testsupport
