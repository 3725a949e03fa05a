/*
 * Builds top-level windows from skin layouts and carries events to them on two routes. Controls
 * report through manager_ to Notify, while numbered messages go through SendMessage or PostMessage
 * to HandleMessage; menus and the tray icon use the second route. Construction only prepares the
 * widget: Create has to succeed before the window has controls. Close hides the window and reports
 * a code, which also ends a running ShowModal, but it does not delete the object.
 */
#include "ui/toolkit/window.h"

#include <QCloseEvent>
#include <QFile>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QThread>
#include <QXmlStreamReader>

#include "ui/toolkit/image.h"
#include "ui/toolkit/resources.h"

namespace tk {

// The layout cannot be built here, because GetSkinFile and CreateControl belong to the derived
// class, which does not exist yet. The styled background attribute is needed for a QWidget
// subclass to paint a style sheet background.
WindowImplBase::WindowImplBase(QWidget* parent) : QWidget(parent), manager_(this) {
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_StyledBackground);
    manager_.AddNotifier(this);
}

WindowImplBase::~WindowImplBase() {
    manager_.RemoveNotifier(this);
    if (modalLoop_) {
        modalLoop_->exit(closeCode_);
    }
}

namespace {

// Becomes null by itself when the owner is destroyed; windows created later then have no default
// owner.
QPointer<QWidget> g_defaultOwner;

}  // namespace

void WindowImplBase::SetDefaultOwner(QWidget* owner) {
    g_defaultOwner = owner;
}

QWidget* WindowImplBase::DefaultOwner() {
    return g_defaultOwner.data();
}

bool WindowImplBase::Create(QWidget* parent, const QString& caption, int x, int y, int width,
                            int height) {
    // A window is owned by the window of the control that opened it, else by
    // the program's main window: the desktop then keeps it above its owner,
    // and shows no task-bar entry of its own for it.
    QWidget* owner = parent != nullptr ? parent->window() : g_defaultOwner.data();
    // The second test matters when the default owner is itself being created, since a widget
    // cannot be its own parent.
    if (owner != nullptr && owner != this) {
        // Clears only the type bits, so hints such as frameless survive. Qt::Dialog keeps the
        // widget a separate window although it now has a parent.
        setParent(owner, (windowFlags() & ~Qt::WindowType_Mask) | Qt::Dialog);
    }
    setWindowTitle(caption);
    setObjectName(GetWindowClassName());
    Control* root =
        builder_.Create(GetSkinFile(), [this](const QString& tag) { return CreateControl(tag); });
    // On failure the owner, title and object name have already been set, but no root is attached
    // and InitWindow is not called.
    if (root == nullptr) {
        return false;
    }
    const WindowInfo& info = builder_.GetWindowInfo();
    // The caption is the window's internal name; what the desktop shows is
    // the layout's title in the user's language.
    if (!info.title.isEmpty()) {
        setWindowTitle(ResourceManager::Instance().Text(info.title));
    }
    captionHeight_ = info.captionHeight;
    // Must come before InitWindow, whose overrides may look up controls by name.
    manager_.AttachDialog(root);
    if (!info.minSize.isEmpty()) {
        setMinimumSize(info.minSize);
    }
    // The caller's size counts only when both values are positive: 600 by 0 takes the layout's
    // size. Each missing layout dimension is then filled in separately, so 500 by 0 becomes 500 by
    // 300.
    const QSize size = width > 0 && height > 0 ? QSize(width, height) : info.size;
    setGeometry(x, y, size.width() > 0 ? size.width() : 400,
                size.height() > 0 ? size.height() : 300);
    InitWindow();
    manager_.SendNotify(root, QStringLiteral("windowinit"));
    return true;
}

// Call it once the size is final. It centres on the owner's window if that is visible, else on the
// screen area left free by panels. A 400 by 300 window on a free area of 1920 by 1080 at the
// origin lands at (760, 390).
void WindowImplBase::CenterWindow() {
    QRect area;
    if (QWidget* p = parentWidget(); p != nullptr && p->window()->isVisible()) {
        area = p->window()->frameGeometry();
    } else if (QScreen* s = screen() != nullptr ? screen() : QGuiApplication::primaryScreen()) {
        area = s->availableGeometry();
    }
    if (area.isValid()) {
        QRect r = frameGeometry();
        r.moveCenter(area.center());
        move(r.topLeft());
    }
}

int WindowImplBase::ShowModal() {
    QEventLoop loop;
    modalLoop_ = &loop;
    // Must be set before show, as changing the modality of a visible window has no effect until it
    // is shown again.
    setWindowModality(Qt::ApplicationModal);
    show();
    raise();
    activateWindow();
    // Events keep being handled here until Close passes its code to the loop's exit; that code is
    // the result.
    const int code = loop.exec();
    modalLoop_ = nullptr;
    return code;
}

// The code is stored before the signal, so a slot can read GetCloseCode. The loop is ended last,
// so directly connected slots have run by the time ShowModal returns.
void WindowImplBase::Close(int code) {
    closeCode_ = code;
    hide();
    emit closed(code);
    if (modalLoop_) {
        modalLoop_->exit(code);
    }
}

// Ignoring the event stops Qt from closing the widget itself, leaving the hiding and the closed
// signal to Close.
void WindowImplBase::closeEvent(QCloseEvent* event) {
    // The window manager's close goes the same way as Close.
    event->ignore();
    Close(kIdCancel);
}

void WindowImplBase::Minimize() {
    showMinimized();
}

// showNormal leaves both the minimised and the maximised state, so this serves either case.
void WindowImplBase::Restore() {
    showNormal();
    raise();
}

void WindowImplBase::SetIcon(const QString& imageFile) {
    const QImage image = ImageCache::Get(imageFile);
    if (!image.isNull()) {
        setWindowIcon(QIcon(QPixmap::fromImage(image)));
    }
}

// An override that wants the caption buttons to keep working must pass their clicks on to this
// version. Names are compared with case.
void WindowImplBase::Notify(TNotifyUI& msg) {
    if (msg.type != QLatin1String("click") || msg.sender == nullptr) {
        return;
    }
    const QString name = msg.sender->GetName();
    if (name == QLatin1String("closebtn")) {
        Close(kIdCancel);
    } else if (name == QLatin1String("minbtn")) {
        Minimize();
    } else if (name == QLatin1String("maxbtn")) {
        showMaximized();
    } else if (name == QLatin1String("restorebtn")) {
        Restore();
    }
}

qintptr WindowImplBase::HandleMessage(unsigned msg, quintptr /*wParam*/, qintptr /*lParam*/) {
    if (msg == kCloseWindowMessage) {
        Close(kIdCancel);
    }
    return 0;
}

qintptr WindowImplBase::SendMessage(unsigned msg, quintptr wParam, qintptr lParam) {
    // A blocking queued call to the caller's own thread would deadlock, so the handler is called
    // directly there.
    if (QThread::currentThread() == thread()) {
        return HandleMessage(msg, wParam, lParam);
    }
    qintptr result = 0;
    // Capturing by reference works because the caller waits until the handler has finished. The
    // window's thread must be running its event loop, or the wait does not end.
    QMetaObject::invokeMethod(
        this, [&] { result = HandleMessage(msg, wParam, lParam); }, Qt::BlockingQueuedConnection);
    return result;
}

// The values are copied because the caller has moved on by delivery. A pointer passed in them must
// stay valid until then, so a message pointing to a local variable, such as kMenuCommandMessage,
// needs SendMessage.
void WindowImplBase::PostMessage(unsigned msg, quintptr wParam, qintptr lParam) {
    QMetaObject::invokeMethod(
        this, [this, msg, wParam, lParam] { HandleMessage(msg, wParam, lParam); },
        Qt::QueuedConnection);
}

void WindowImplBase::mousePressEvent(QMouseEvent* event) {
    // Presses that no control took and that fall on the caption band drag the window.
    if (event->button() == Qt::LeftButton && event->position().y() < captionHeight_) {
        dragging_ = true;
        // Remembers where in the frame the pointer took hold. With the frame at (100, 100) and a
        // press at (150, 110) the offset is (50, 10); moving to (200, 130) puts the window at
        // (150, 120).
        dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
        return;
    }
    QWidget::mousePressEvent(event);
}

void WindowImplBase::mouseMoveEvent(QMouseEvent* event) {
    if (dragging_) {
        move(event->globalPosition().toPoint() - dragOffset_);
        return;
    }
    QWidget::mouseMoveEvent(event);
}

void WindowImplBase::mouseReleaseEvent(QMouseEvent* event) {
    dragging_ = false;
    QWidget::mouseReleaseEvent(event);
}

void WindowImplBase::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A resize can arrive before Create has attached a root, when there is no sender to name.
    if (manager_.GetRoot() != nullptr) {
        manager_.SendNotify(manager_.GetRoot(), QStringLiteral("windowsize"), quintptr(width()),
                            height());
    }
}

// ---- menus ----

CMenuWnd::CMenuWnd(WindowImplBase* owner) : QObject(owner), owner_(owner), menu_(new QMenu(owner)) {
    menu_->setObjectName(QStringLiteral("tk_menu"));
    // A name on the popup lets desktop tools and the end-to-end tests find it.
    menu_->setWindowTitle((owner != nullptr ? owner->windowTitle() : QString()) +
                          QStringLiteral(" menu"));
}

CMenuWnd::~CMenuWnd() {
    // Deleting the menu also takes it off its parent's child list, so the owner does not delete it
    // a second time.
    delete menu_;
}

bool CMenuWnd::Init(const QString& layoutFile) {
    ResourceManager& res = ResourceManager::Instance();
    QFile in(res.ResolvePath(res.ResolveResource(layoutFile)));
    if (!in.open(QIODevice::ReadOnly)) {
        qWarning("skin: cannot read menu layout %s", qPrintable(in.fileName()));
        return false;
    }
    return Build(in.readAll(), in.fileName());
}

bool CMenuWnd::InitFromString(const QString& xml) {
    return Build(xml.toUtf8(), QStringLiteral("<string>"));
}

// Earlier items are cleared first, so a menu can be built again. Nesting is ignored: items at any
// depth land in one flat list, and other elements, including the root, are skipped.
bool CMenuWnd::Build(const QByteArray& data, const QString& origin) {
    menu_->clear();
    QXmlStreamReader xml(data);
    ResourceManager& res = ResourceManager::Instance();
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement()) {
            continue;
        }
        const auto attrs = xml.attributes();
        if (xml.name() == QLatin1String("Separator")) {
            menu_->addSeparator();
        } else if (xml.name() == QLatin1String("MenuItem")) {
            const QString text = attrs.value("text").toString();
            QAction* action = menu_->addAction(res.Text(text));
            action->setObjectName(attrs.value("name").toString());
            action->setData(attrs.value("userdata").toString());
            // Only the exact value "false" disables an item; a missing attribute leaves it
            // enabled.
            action->setEnabled(attrs.value("enabled") != QLatin1String("false"));
            connect(action, &QAction::triggered, this, [this, action, text] {
                // Carries the identifier from the layout, not the translated label, so handlers do
                // not depend on the language. The struct lives only during this call: SendMessage
                // waits for the handler, which must copy what it wants to keep.
                MenuCommand command{action->objectName(), text, action->data().toString()};
                if (owner_) {
                    owner_->SendMessage(kMenuCommandMessage, reinterpret_cast<quintptr>(&command));
                }
            });
        }
    }
    if (xml.hasError()) {
        qWarning("skin: %s line %lld: %s", qPrintable(origin), xml.lineNumber(),
                 qPrintable(xml.errorString()));
        // Drops the items read before the error, so a broken layout gives an empty menu rather
        // than half of one.
        menu_->clear();
        return false;
    }
    return true;
}

void CMenuWnd::Popup(const QPoint& globalPos) {
    menu_->popup(globalPos);
}

void CMenuWnd::Exec(const QPoint& globalPos) {
    menu_->exec(globalPos);
}

// A disabled item also gives false. Triggering runs the same connected handler as a click.
bool CMenuWnd::Trigger(const QString& name) {
    for (QAction* action : menu_->actions()) {
        if (!action->isSeparator() && action->objectName() == name && action->isEnabled()) {
            action->trigger();
            return true;
        }
    }
    return false;
}

// ---- tray ----

CTrayIcon::CTrayIcon(QObject* parent) : QObject(parent) {}

CTrayIcon::~CTrayIcon() {
    DeleteTrayIcon();
}

bool CTrayIcon::CreateTrayIcon(WindowImplBase* window, int id, const QString& iconFile,
                               const QString& toolTip, unsigned message) {
    // One object holds one icon, so an earlier one is removed even if the call then fails for lack
    // of a window.
    DeleteTrayIcon();
    if (window == nullptr) {
        return false;
    }
    // Made even while no tray is there: Qt embeds the icon once a tray host
    // appears (a desktop whose panel starts after the program).
    icon_ = new QSystemTrayIcon(this);
    const QImage image = ImageCache::Get(iconFile);
    icon_->setIcon(image.isNull() ? window->windowIcon() : QIcon(QPixmap::fromImage(image)));
    icon_->setToolTip(toolTip);
    // The window may be destroyed before the icon; clicks after that are dropped.
    QPointer<WindowImplBase> target(window);
    connect(icon_, &QSystemTrayIcon::activated, this,
            [target, id, message](QSystemTrayIcon::ActivationReason reason) {
                if (!target) {
                    return;
                }
                // Every reason other than the context click is reported as left button up, double
                // and middle clicks included.
                const qintptr code =
                    reason == QSystemTrayIcon::Context ? kMouseRightUp : kMouseLeftUp;
                target->SendMessage(message, quintptr(id), code);
            });
    icon_->show();
    // False does not mean the icon was discarded: it stays in icon_ until DeleteTrayIcon.
    return IsShown();
}

bool CTrayIcon::IsShown() const {
    return icon_ != nullptr && QSystemTrayIcon::isSystemTrayAvailable();
}

void CTrayIcon::DeleteTrayIcon() {
    delete icon_;
    // Makes IsShown false and lets a repeated call, such as the destructor's, do nothing.
    icon_ = nullptr;
}

void CTrayIcon::HideWindow(WindowImplBase* window) const {
    if (window == nullptr) {
        return;
    }
    // Without a tray icon to click, a hidden window would leave the user no visible way back to
    // it.
    if (IsShown()) {
        window->hide();
    } else {
        window->Minimize();
    }
}

}  // namespace tk
