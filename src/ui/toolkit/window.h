// Windows built from layout files, their message interface, menus from menu layouts and the tray
// icon.
#pragma once

#include <QEventLoop>
#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>

#include "ui/toolkit/builder.h"
#include "ui/toolkit/control.h"
#include "ui/toolkit/paint_manager.h"

class QMenu;
class QSystemTrayIcon;

namespace tk {

// Message numbers the toolkit itself sends.
inline constexpr unsigned kTrayIconMessage = 0x0401;     // wParam icon id, lParam mouse code
inline constexpr unsigned kMenuCommandMessage = 0x0479;  // wParam MenuCommand*
inline constexpr unsigned kCloseWindowMessage = 0x0010;  // closes the window with kIdCancel
inline constexpr qintptr kMouseLeftDown = 0x0201;
inline constexpr qintptr kMouseLeftUp = 0x0202;
inline constexpr qintptr kMouseRightUp = 0x0205;

// Close codes.
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

class WindowImplBase : public QWidget, public INotifyUI {
    Q_OBJECT

  public:
    explicit WindowImplBase(QWidget* parent = nullptr);
    ~WindowImplBase() override;

    // The layout file (resource id or skin-relative name) and the window class name.
    virtual QString GetSkinFile() const = 0;
    virtual QString GetWindowClassName() const = 0;
    // Builder callback for element names the toolkit does not know.
    virtual Control* CreateControl(const QString& /*tag*/) { return nullptr; }
    // Called once the layout is built; the "windowinit" notification follows.
    virtual void InitWindow() {}
    // Default handling: "click" on "closebtn" closes with kIdCancel, "minbtn" minimises,
    // "maxbtn" maximises, "restorebtn" restores.
    void Notify(TNotifyUI& msg) override;
    // Window messages; the default closes the window on kCloseWindowMessage and otherwise does
    // nothing; it returns 0.
    virtual qintptr HandleMessage(unsigned msg, quintptr wParam, qintptr lParam);

    // The window that owns windows created without a parent (the main window).
    static void SetDefaultOwner(QWidget* owner);
    static QWidget* DefaultOwner();

    // Builds the layout and places the window. A zero size takes the layout's size. False when
    // the layout cannot be built. The window is owned by `parent`'s window, or without one by
    // DefaultOwner(); the layout's title, when it has one, becomes the window title.
    bool Create(QWidget* parent, const QString& caption, int x = 0, int y = 0, int width = 0,
                int height = 0);
    void CenterWindow();
    void ShowWindow(bool show = true) { setVisible(show); }
    // Shows the window modally and returns the code given to Close.
    int ShowModal();
    void Close(int code = kIdOk);
    void Minimize();
    void Restore();
    void SetIcon(const QString& imageFile);

    // Delivers a message on the window's thread: Send waits for the answer, Post does not.
    qintptr SendMessage(unsigned msg, quintptr wParam = 0, qintptr lParam = 0);
    void PostMessage(unsigned msg, quintptr wParam = 0, qintptr lParam = 0);

    PaintManager& GetPaintManager() { return manager_; }
    Control* FindControl(const QString& name) const { return manager_.FindControl(name); }
    template <class T>
    T* Find(const QString& name) const {
        return manager_.Find<T>(name);
    }
    const QStringList& BuildMessages() const { return builder_.Messages(); }

    // The close code of the last Close.
    int GetCloseCode() const { return closeCode_; }

  signals:
    void closed(int code);

  protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    PaintManager manager_;
    CDialogBuilder builder_;
    int captionHeight_ = 0;
    int closeCode_ = kIdCancel;
    bool dragging_ = false;
    QPoint dragOffset_;
    QPointer<QEventLoop> modalLoop_;
};

// The chosen item of a menu, handed to the owner with kMenuCommandMessage.
struct MenuCommand {
    QString name;
    QString text;
    QString userData;
};

// A popup menu from a menu layout:
//   <Menu><MenuItem name="exit" text="menu_exit" userdata=""/><Separator/>...</Menu>
class CMenuWnd : public QObject {
    Q_OBJECT

  public:
    explicit CMenuWnd(WindowImplBase* owner);
    ~CMenuWnd() override;
    // Builds the menu; false (with a message) when the layout is missing or malformed.
    bool Init(const QString& layoutFile);
    bool InitFromString(const QString& xml);
    void Popup(const QPoint& globalPos);
    // Shows the menu and returns once an item was chosen or the menu dismissed.
    void Exec(const QPoint& globalPos);
    // Chooses an item as if the user had clicked it; false for an unknown name.
    bool Trigger(const QString& name);
    QMenu* GetMenu() const { return menu_; }

  private:
    bool Build(const QByteArray& data, const QString& origin);
    QPointer<WindowImplBase> owner_;
    QMenu* menu_;
};

// The tray icon; where the desktop has no tray it stays absent and the window minimises instead.
class CTrayIcon : public QObject {
    Q_OBJECT

  public:
    explicit CTrayIcon(QObject* parent = nullptr);
    ~CTrayIcon() override;
    // Creates the icon; clicks reach the window as `message` (wParam id, lParam mouse code).
    // False when the desktop offers no tray yet; the icon shows once one appears.
    bool CreateTrayIcon(WindowImplBase* window, int id, const QString& iconFile,
                        const QString& toolTip, unsigned message = kTrayIconMessage);
    void DeleteTrayIcon();
    // Whether a tray shows the icon now.
    bool IsShown() const;
    // Hides the window into the tray, or minimises it when there is no tray.
    void HideWindow(WindowImplBase* window) const;

  private:
    QSystemTrayIcon* icon_ = nullptr;
};

}  // namespace tk
