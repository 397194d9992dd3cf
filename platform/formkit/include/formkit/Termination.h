#pragma once
// Ending a program promptly and cleanly on SIGTERM, SIGINT and SIGHUP (a
// desktop logout, systemctl stop, Ctrl+C, a closed terminal).
//
// The signals are blocked in every thread and read from a signalfd on the
// user-interface thread, so no handler runs at all: an engine thread is
// never interrupted in a wait, and whatever the program does on the signal
// runs as ordinary code. blockTerminationSignals() must run first thing in
// main, before any thread exists (threads inherit the blocked set); the
// program must not start other programs afterwards, since they would
// inherit it too.
#include "formkit/Export.h"

#include <QObject>

class QSocketNotifier;

namespace fk {

FORMKIT_EXPORT void blockTerminationSignals();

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
    int m_fd = -1;
    int m_received = 0;
    QSocketNotifier *m_notifier = nullptr;
};

} // namespace fk
