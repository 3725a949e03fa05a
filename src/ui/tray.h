// The program's tray icon and its menu. A left click puts the shown window
// away or brings the hidden one back; a right click opens the tray menu, whose
// commands reach the window as kMsgMenu.
#pragma once

#include <functional>

#include "ui/toolkit/window.h"

namespace m640::ui {

class CTray {
  public:
    // What the window does when a click puts it away or brings it back.
    struct Actions {
        std::function<void()> putAway;
        std::function<void()> bringBack;
    };

    CTray(tk::WindowImplBase& window, Actions actions);

    // Shows the icon; its clicks come to the window as `message` (lParam the
    // mouse code), which hands them to OnClick.
    void Show(unsigned message);
    void Remove();
    void OnClick(qintptr mouseCode);
    // Hides the window into the tray, or minimises it where there is no tray.
    void HideWindow() const;
    // Whether the desktop shows our icon, so that a hidden window can come back.
    bool HasTray() const;

  private:
    void ShowMenu();

    tk::WindowImplBase& window_;
    Actions actions_;
    tk::CTrayIcon icon_;
    bool menuOpen_ = false;
};

}  // namespace m640::ui
