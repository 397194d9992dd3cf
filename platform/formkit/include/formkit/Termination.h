#pragma once
// Ending a program promptly and cleanly when the system or the user asks it
// to (a desktop logout or shutdown, systemctl stop, Ctrl+C, a closed
// terminal or console).
//
// Linux: SIGTERM, SIGINT and SIGHUP are blocked in every thread and read
// from a signalfd on the user-interface thread, so no handler runs at all:
// an engine thread is never interrupted in a wait, and whatever the program
// does on the signal runs as ordinary code. blockTerminationSignals() must
// run first thing in main, before any thread exists (threads inherit the
// blocked set); the program must not start other programs afterwards, since
// they would inherit it too.
//
// Windows: blockTerminationSignals() installs a console control handler
// (Ctrl+C, Ctrl+Break, the console closed, log-off, shutdown), and the
// watcher also sees WM_QUERYENDSESSION / WM_ENDSESSION through a native
// event filter (a windowed program's log-off and shutdown). Either reaches
// the watcher on the user-interface thread as the signal of the same
// meaning: SIGINT for Ctrl+C and Ctrl+Break, SIGHUP for a closed console,
// SIGTERM for log-off, shutdown and the end of the session. While the
// console's close, log-off or shutdown waits, the process is kept alive
// until the watcher is destroyed (so the program's clean end runs), at most
// as long as Windows allows.
#include "formkit/Export.h"

#include <QObject>

namespace fk {

// The numbers terminationRequested carries (POSIX's, on every platform).
inline constexpr int kHangUp = 1;     // SIGHUP: terminal or console closed
inline constexpr int kInterrupt = 2;  // SIGINT: Ctrl+C
inline constexpr int kTerminate = 15; // SIGTERM: stop, log-off, shutdown

FORMKIT_EXPORT void blockTerminationSignals();

// Called by the program once its clean end is done, when a termination
// arrived. Windows ends a process whose session ends (log-off, shutdown)
// or whose console was closed as soon as the process has answered, while
// what is left to run (the application's own teardown) may still be going
// on: there the process ends at once with `status`, its output flushed, so
// that it has ended by itself, cleanly and with that status, before the
// system cuts it short. Returns in every other case (always on Linux),
// and the program ends as usual.
FORMKIT_EXPORT void endAfterCleanEnd(int status);

// Emits `terminationRequested` on the thread that made it when one of the
// three signals arrives (while that thread runs its event loop or
// processes events).
class FORMKIT_EXPORT TerminationWatcher : public QObject
{
    Q_OBJECT
public:
    explicit TerminationWatcher(QObject *parent = nullptr);
    ~TerminationWatcher() override;

    // The signal that arrived, 0 before.
    int received() const { return m_received; }

signals:
    void terminationRequested(int signalNumber);

private:
    // Records the first request and emits it; later ones are dropped.
    Q_INVOKABLE void deliver(int signalNumber);

    class Native;
    Native *m_native = nullptr;
    int m_received = 0;
};

} // namespace fk
