// The Qt application the toolkit's fuzz targets need: one per process, on
// the offscreen platform (no display), with Qt's own messages silenced.
#pragma once

#include <QApplication>
#include <QtGlobal>

#include <cstdlib>

#include "fuzz_support.h"
#include "ui/toolkit/resources.h"

namespace m640::fuzz {

inline void EnsureApplication() {
    static QApplication* app = [] {
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        (void)PrivateFolder::Path();  // HOME and the XDG folders first
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        static int argc = 1;
        static char name[] = "m640-fuzz";
        static char* argv[] = {name, nullptr};
        auto* made = new QApplication(argc, argv);
        // Relative names (includes, images) are looked up in an empty folder.
        tk::ResourceManager::Instance().SetResourcePath(
            QString::fromStdString(PrivateFolder::Fresh("skin")));
        return made;
    }();
    (void)app;
}

}  // namespace m640::fuzz
