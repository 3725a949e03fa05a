#include "ui/tray.h"

#include <QCursor>
#include <QTimer>

namespace m640::ui {

namespace {

constexpr int kTrayIconId = 107;

}  // namespace

CTray::CTray(tk::WindowImplBase& window, Actions actions)
    : window_(window), actions_(std::move(actions)) {}

void CTray::Show(unsigned message) {
    icon_.CreateTrayIcon(&window_, kTrayIconId, QStringLiteral("common/app_icon.png"),
                         QStringLiteral("M640-ARC-ONE"), message);
}

void CTray::Remove() {
    icon_.DeleteTrayIcon();
}

void CTray::OnClick(qintptr mouseCode) {
    if (mouseCode == tk::kMouseLeftUp) {
        const bool shown = window_.isVisible() && !window_.isMinimized();
        const std::function<void()>& action = shown ? actions_.putAway : actions_.bringBack;
        if (action) {
            action();
        }
    } else if (mouseCode == tk::kMouseRightUp) {
        QTimer::singleShot(10, &icon_, [this] { ShowMenu(); });
    }
}

void CTray::HideWindow() const {
    icon_.HideWindow(&window_);
}

void CTray::ShowMenu() {
    if (menuOpen_) {
        return;
    }
    // The menu lives until the user has chosen or dismissed it: a popup that
    // is deleted right after it was shown never reaches the screen.
    menuOpen_ = true;
    tk::CMenuWnd menu(&window_);
    if (menu.Init(QStringLiteral("XML_MENU_TRAY"))) {
        menu.Exec(QCursor::pos());
    }
    menuOpen_ = false;
}

bool CTray::HasTray() const {
    return icon_.IsShown();
}

}  // namespace m640::ui
