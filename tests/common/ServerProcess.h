#pragma once
// The private Firebird server of the tests is a Linux process, also when
// the tests are Windows programs (run under Wine, which shows the Linux
// file system as drive Z:). How a test program reaches it:
// ServerProcess_posix.cpp, ServerProcess_win.cpp.
#include <QString>

namespace testsupport {

// Whether the process runs (a zombie nobody reaped yet counts as gone).
bool serverProcessAlive(qint64 pid);
// Stops the process hard (SIGKILL).
void killServerProcess(qint64 pid);
// The path by which this program names a file of the Linux file system.
QString linuxPath(const QString &path);

} // namespace testsupport
