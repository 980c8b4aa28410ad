#include "Pellmar/platform/QuitSignals.h"

#include <QSignalSpy>

#include <gtest/gtest.h>

#include <csignal>

namespace {

// Each of the signals a desktop ends a program with asks it to quit, on the thread of its event
// loop, instead of ending it.
TEST(QuitSignalsTest, TermIntAndHupAskToQuit)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        const QuitSignals quitSignals;
        QSignalSpy asked(&quitSignals, &QuitSignals::quitRequested);
        ASSERT_EQ(::raise(signal), 0);
        EXPECT_TRUE(asked.wait(5000));
    }
}

} // namespace
