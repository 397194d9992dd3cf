/*
 * Routes SIGTERM, SIGINT and SIGBREAK to one handler that exits with 128 plus the signal number,
 * so SIGINT (2) gives 130.
 */
#include "EndOnSignal.h"

#include <csignal>
#include <cstdlib>
#include <initializer_list>

#include <io.h>

namespace testsupport {

namespace {

extern "C" void leaveOnTerminationSignal(int signalNumber)
{
    static const char text[] = "test program ended by a termination signal\n";
    [[maybe_unused]] const int n = ::_write(2, text, sizeof text - 1);
    // Runs no atexit handlers and no static destructors.
    std::_Exit(128 + signalNumber);
}

} // namespace

void endOnTerminationSignals()
{
    for (int s : {SIGTERM, SIGINT, SIGBREAK})
        std::signal(s, leaveOnTerminationSignal);
}

} // namespace testsupport
