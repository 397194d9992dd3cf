// gtest main of the demo database tests: they load the database engine, so
// they end on the termination signals as every test program does.
#include "EndOnSignal.h"

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testsupport::endOnTerminationSignals();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
