/*
 * Turns SIGTERM, SIGINT and SIGHUP into a Qt signal delivered from the event loop. Call
 * blockTerminationSignals before starting threads, which inherit the mask, and before creating the
 * watcher; an unblocked signal takes its usual action instead of waiting in the signalfd.
 */
#include "formkit/Termination.h"

#include <QSocketNotifier>

#include <csignal>

#include <sys/signalfd.h>
#include <unistd.h>

namespace fk {

namespace {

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

void blockTerminationSignals()
{
    const sigset_t set = terminationSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationWatcher::TerminationWatcher(QObject *parent) : QObject(parent)
{
    const sigset_t set = terminationSignals();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd < 0)
        return;
    m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info{};
        // The descriptor is non-blocking, so the loop ends once the queue is empty.
        while (::read(m_fd, &info, sizeof info) == ssize_t(sizeof info)) {
            if (m_received)
                continue; // already ending
            // Stored before emitting, so a slot that runs a nested event loop causes no second
            // request.
            m_received = int(info.ssi_signo);
            emit terminationRequested(m_received);
        }
    });
}

TerminationWatcher::~TerminationWatcher()
{
    // The notifier must go before the descriptor it watches is closed.
    delete m_notifier;
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace fk
