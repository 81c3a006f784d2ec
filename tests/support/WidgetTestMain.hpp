#pragma once
// The main of a widget test program: a QApplication on the offscreen platform (unless the
// caller chose another one, e.g. xcb under Xvfb), then GoogleTest. Include it in exactly one
// file of the program; it replaces gtest_main's main.

#include <QApplication>
#include <QtGlobal>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
