// SPDX-License-Identifier: MIT
// Pictures are decoded and encoded by Qt's image plugins and the panel's views are widgets: an
// application object on the offscreen platform.
#include <QApplication>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
