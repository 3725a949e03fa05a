// Runs the toolkit tests inside one application object, rendering offscreen.
#include <QApplication>

#include <gtest/gtest.h>

#include "ui_test_util.h"

int main(int argc, char** argv) {
    // The tray test runs on a virtual X desktop with a tray host
    // (tests/tools/tray_icon_test.sh); everything else offscreen.
    if (!qEnvironmentVariableIsSet("M640_TRAY_HOST")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
