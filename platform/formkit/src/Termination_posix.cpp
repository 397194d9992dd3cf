// The termination watch on Linux: the signals read from a signalfd.
#include "formkit/Termination.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace fk {

namespace {

// Shared by the mask and the signalfd, which must name the same signals.
sigset_t terminationSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

// deliver passes on the system's numbers, so the header's constants must equal them.
static_assert(kHangUp == SIGHUP && kInterrupt == SIGINT && kTerminate == SIGTERM);

class TerminationWatcher::Native
{
public:
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
};

// The mask is inherited by threads started later, so this belongs before them and before the
// watcher.
void blockTerminationSignals()
{
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void endAfterCleanEnd(int)
{
    // The program ends by itself after a signal: nothing cuts it short.
}

TerminationWatcher::TerminationWatcher(QObject *parent) : QObject(parent), m_native(new Native)
{
    const sigset_t set = terminationSignals();
    m_native->fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // Without a descriptor there is no notifier, and the watcher stays silent.
    if (m_native->fd < 0)
        return;
    m_native->notifier = new QSocketNotifier(m_native->fd, QSocketNotifier::Read, this);
    connect(m_native->notifier, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info{};
        // Reads until the non-blocking descriptor is empty; deliver drops all but the first
        // signal.
        while (::read(m_native->fd, &info, sizeof info) == ssize_t(sizeof info))
            deliver(int(info.ssi_signo));
    });
}

TerminationWatcher::~TerminationWatcher()
{
    // Deleting the notifier also removes it from the watcher's children, so QObject does not
    // delete it again.
    delete m_native->notifier;
    if (m_native->fd >= 0)
        ::close(m_native->fd);
    delete m_native;
}

void TerminationWatcher::deliver(int signalNumber)
{
    if (m_received)
        return; // already ending
    // Set before emitting, so a signal arriving during the slots is ignored.
    m_received = signalNumber;
    emit terminationRequested(m_received);
}

} // namespace fk
