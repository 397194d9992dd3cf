#pragma once
// The private Firebird server of the tests is a Linux process, also when
// the tests are Windows programs (run under Wine, which shows the Linux
// file system as drive Z:). How a test program reaches it:
// ServerProcess_posix.cpp, ServerProcess_win.cpp.
#include <QString>
#include <QStringList>

namespace testsupport {

// Runs scripts/fbserver.sh (in the source tree sourceDir) with these
// arguments, the test login ISC_USER / ISC_PASSWORD of this process's
// environment, and waits for it; its output, and its errors in errors.
// Under Wine the test command's Linux agent runs it: a Linux program started
// from Windows code gets none of its caller's pipes.
QString runServerScript(const QString &sourceDir, const QStringList &args, QString *errors);
// Stops the server process (SIGKILL) once this test program ends, however
// it ends (a crash, an abort, a kill).
void stopWithThisProgram(qint64 serverPid);

// Whether the process runs (a zombie nobody reaped yet counts as gone).
bool serverProcessAlive(qint64 pid);
// Stops the process hard (SIGKILL).
void killServerProcess(qint64 pid);
// The path by which this program names a file of the Linux file system;
// a path of this program handed to a Linux program is serverPath()'s.
QString linuxPath(const QString &path);

} // namespace testsupport
