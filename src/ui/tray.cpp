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
    auto* menu = new tk::CMenuWnd(&window_);
    if (menu->Init(QStringLiteral("XML_MENU_TRAY"))) {
        menu->Popup(QCursor::pos());
    }
    menu->deleteLater();
}

}  // namespace m640::ui
