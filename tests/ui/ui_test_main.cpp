// Runs the toolkit tests inside one application object, rendering offscreen.
#include <QApplication>

#include <gtest/gtest.h>

#include "ui_test_util.h"

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
