// gtest main of the demo database tests: they load the database engine, so
// they end on the termination signals as every test program does.
#include "EndOnSignal.h"

#include <ibase.h>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testsupport::endOnTerminationSignals();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    // The engine leaves the state it shares with the machine's other
    // processes while this process's threads still run (as the host does).
    fb_shutdown(0, fb_shutrsn_app_stopped);
    return result;
}
