#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Strangers' files are read by the reader built beside the program, not beside the tests.
    if (qEnvironmentVariableIsEmpty("QUORVIN_READER"))
        qputenv("QUORVIN_READER", QUORVIN_READER_PROGRAM);
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
