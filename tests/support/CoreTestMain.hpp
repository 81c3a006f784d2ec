#pragma once
// The main of a test program of QObject models without widgets: a QCoreApplication (so
// that queued calls, timers and the global thread pool work), then GoogleTest. Include it
// in exactly one file of the program; it replaces gtest_main's main.

#include <QCoreApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
