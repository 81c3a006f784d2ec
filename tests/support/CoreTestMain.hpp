#pragma once
// The main of a test program of QObject models without widgets: a QCoreApplication (so
// that queued calls, timers and the global thread pool work), then GoogleTest. Include it
// in exactly one file of the program; it replaces gtest_main's main.

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int status = RUN_ALL_TESTS();
    // Join the pool's idle workers while the libraries they used are still set up, so that
    // their per-thread state (OpenSSL's error queue) is released at thread exit rather than
    // left behind when the process ends.
    QThreadPool::globalInstance()->waitForDone();
    return status;
}
