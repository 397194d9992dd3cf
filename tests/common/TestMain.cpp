// gtest main for tests that need a Qt application (widgets run offscreen).
// No test may wait on a modal box: a message or error box that a test did
// not script fails that test and is answered at once.
// SIGTERM, SIGINT and SIGHUP end the program (EndOnSignal.h).
#include "EndOnSignal.h"

#include "formkit/testing/ScriptedMessages.h"

#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char **argv)
{
    testsupport::endOnTerminationSignals();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    fk::testing::installFailingDefaults();
    return RUN_ALL_TESTS();
}
