#pragma once
// The main of a widget test program that meets the real X selections: a display of the
// program's own (so parallel tests never share one), then the widgets' application on it,
// then GoogleTest. Listing the tests starts no display. Include it in exactly one file of the
// program; it replaces gtest_main's main.

#include "XClipboard.hpp"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    corvanta::testing::PrivateDisplay display;
    ::setenv("DISPLAY", display.name().c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
