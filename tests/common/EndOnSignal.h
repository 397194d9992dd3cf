#pragma once
// Test programs end at once on SIGTERM, SIGINT and SIGHUP (Windows: Ctrl+C,
// Ctrl+Break and the C run-time's SIGTERM). The database engine turns these
// signals into a shutdown of its attachments and lets the process run on,
// which would leave a test program waiting for ever; the handler installed
// here, before the engine installs its own, is called by the engine's after
// its own work. It only writes a line and leaves (both async-signal-safe);
// the throw-away files of the running test stay behind.
// EndOnSignal_posix.cpp, EndOnSignal_win.cpp.

namespace testsupport {

// First thing in main.
void endOnTerminationSignals();

} // namespace testsupport
