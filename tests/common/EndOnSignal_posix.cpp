/*
 * Routes SIGTERM, SIGINT and SIGHUP to one handler that ends the process with status 128 plus the
 * signal number, so SIGTERM (15) gives 143.
 */
#include "EndOnSignal.h"

#include <csignal>
#include <cstring>
#include <initializer_list>

#include <unistd.h>

namespace testsupport {

namespace {

extern "C" void leaveOnTerminationSignal(int signalNumber)
{
    static const char text[] = "test program ended by a termination signal\n";
    // The length leaves out the text's terminating NUL.
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(128 + signalNumber);
}

} // namespace

void endOnTerminationSignals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = leaveOnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}

} // namespace testsupport
