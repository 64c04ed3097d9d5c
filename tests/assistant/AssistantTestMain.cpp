// SPDX-License-Identifier: MIT
// Pictures are drawn with fonts and images decoded by Qt: an application object (with
// widgets, for the window) on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
