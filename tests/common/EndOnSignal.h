#pragma once
// Test programs end at once on SIGTERM, SIGINT and SIGHUP. The database
// engine turns these signals into a shutdown of its attachments and lets
// the process run on, which would leave a test program waiting for ever;
// the handler installed here, before the engine installs its own, is
// called by the engine's after its own work. It only writes a line and
// leaves (both async-signal-safe); the throw-away files of the running
// test stay behind.
#include <csignal>
#include <cstring>
#include <initializer_list>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace testsupport {

#ifdef _WIN32
// Windows has no such signals; a console's Ctrl+C ends the program as it is.
inline void endOnTerminationSignals() {}
#else

extern "C" inline void leaveOnTerminationSignal(int signalNumber)
{
    static const char text[] = "test program ended by a termination signal\n";
    [[maybe_unused]] const ssize_t n = ::write(STDERR_FILENO, text, sizeof text - 1);
    ::_exit(128 + signalNumber);
}

// First thing in main.
inline void endOnTerminationSignals()
{
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = leaveOnTerminationSignal;
    sigemptyset(&sa.sa_mask);
    for (int s : {SIGTERM, SIGINT, SIGHUP})
        ::sigaction(s, &sa, nullptr);
}
#endif

} // namespace testsupport
