/*
 * Runs a real window built from a small layout and checks its creation, modal results, dragging,
 * messages, menu and tray behaviour. The fixture writes the layout to a temporary file and creates
 * a TestWnd from it, which records the notifications and messages it receives for the tests to
 * compare. Posted messages, calls from other threads and queued closings are handled only while an
 * event loop runs, so those tests enter one through ShowModal or qWaitFor.
 */
#include <QMenu>
#include <QMouseEvent>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "ui/toolkit/controls.h"
#include "ui/toolkit/resources.h"
#include "ui/toolkit/window.h"
#include "ui_test_util.h"

namespace tk {
namespace {

// Stands in for an application window and keeps what reaches it. Only a click on "ok" is dealt
// with here; other notifications go on to WindowImplBase, so the closing by "closebtn" that the
// modal test expects is not written in this class.
class TestWnd : public WindowImplBase {
  public:
    explicit TestWnd(QString file) : file_(std::move(file)) {}
    QString GetSkinFile() const override { return file_; }
    QString GetWindowClassName() const override { return "TestWnd"; }
    // Finding "ok" at this point shows that the controls already exist when InitWindow is called.
    void InitWindow() override { initialised = FindControl("ok") != nullptr; }
    void Notify(TNotifyUI& msg) override {
        types << msg.type;
        if (msg.type == "click" && msg.sender->GetName() == "ok") {
            Close(kIdOk);
            return;
        }
        WindowImplBase::Notify(msg);
    }
    qintptr HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) override {
        // Compares the running thread with the one this object belongs to, which tells a properly
        // handed over message from one run directly on the sender's thread.
        onWindowThread = QThread::currentThread() == thread();
        lastMsg = msg;
        lastW = wParam;
        lastL = lParam;
        if (msg == kMenuCommandMessage) {
            // For this message wParam carries the address of a MenuCommand. The strings are copied
            // out here, so the tests never need the pointer after the call.
            const auto* command = reinterpret_cast<const MenuCommand*>(wParam);
            menuName = command->name;
            menuText = command->text;
        }
        // Counted after the fields above are stored, so a test that waits for the count finds
        // lastMsg already set.
        ++handled;
        // The sum lets a sender check that both parameters arrived and that the result came back:
        // 2 and 3 give 5.
        return qintptr(wParam + lParam);
    }

    QString file_;
    bool initialised = false;
    QStringList types;
    std::atomic<bool> onWindowThread{false};
    unsigned lastMsg = 0;
    quintptr lastW = 0;
    qintptr lastL = 0;
    QString menuName, menuText;
    std::atomic<int> handled{0};
};

// dir_ is declared before wnd_, so the window is destroyed first and the layout folder is removed
// after it.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResourceManager::Instance().SetResourcePath(test::SkinDir());
        QFile f(dir_.filePath("wnd.xml"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"(<Window size="300,200" caption="30">
            <VBox><HBox height="30"><Label name="title" text="t"/><Button name="closebtn" width="30"/></HBox>
                  <Button name="ok" text="ok"/></VBox></Window>)");
        // The layout must be flushed to disk before Create reads it.
        f.close();
        wnd_ = std::make_unique<TestWnd>(f.fileName());
        ASSERT_TRUE(wnd_->Create(nullptr, "test", 10, 10));
    }
    QTemporaryDir dir_;
    std::unique_ptr<TestWnd> wnd_;
};

TEST_F(WindowTest, CreateBuildsTheLayoutAndSaysWindowInit) {
    EXPECT_TRUE(wnd_->initialised);
    // value(0) returns an empty string when nothing was recorded, so a missing notification fails
    // the check instead of reading past the end of the list.
    EXPECT_EQ(wnd_->types.value(0), "windowinit");
    EXPECT_EQ(wnd_->size(), QSize(300, 200));
    EXPECT_TRUE(wnd_->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(wnd_->objectName(), "TestWnd");
    TestWnd broken(dir_.filePath("nothing.xml"));
    EXPECT_FALSE(broken.Create(nullptr, "broken"));
}

// One window is shown and closed four times, so closing may hide it but must not destroy it.
// Closing through the plain QWidget close() counts as a cancel, just like the close button.
TEST_F(WindowTest, ShowModalReturnsTheCloseCode) {
    struct Case {
        const char* how;
        std::function<void(TestWnd&)> close;
        int code;
    };
    const Case cases[] = {
        {"Close(42)", [](TestWnd& w) { w.Close(42); }, 42},
        {"ok button",
         [](TestWnd& w) { QTest::mouseClick(w.Find<CButtonUI>("ok"), Qt::LeftButton); }, kIdOk},
        {"close button",
         [](TestWnd& w) { QTest::mouseClick(w.Find<CButtonUI>("closebtn"), Qt::LeftButton); },
         kIdCancel},
        {"window manager close", [](TestWnd& w) { w.close(); }, kIdCancel},
    };
    for (const Case& c : cases) {
        // ShowModal does not return until the window closes, so the closing action is queued first
        // and runs inside its event loop. The captured references stay valid because ShowModal
        // returns within the same pass of the loop.
        QTimer::singleShot(0, wnd_.get(), [&] { c.close(*wnd_); });
        EXPECT_EQ(wnd_->ShowModal(), c.code) << c.how;
        EXPECT_FALSE(wnd_->isVisible()) << c.how;
    }
}

TEST_F(WindowTest, CentresAndDragsByItsCaption) {
    wnd_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd_.get()));
    wnd_->CenterWindow();
    const QRect area = wnd_->screen()->availableGeometry();
    // Halving odd sizes can shift a centre by a pixel on each axis, hence the allowance of 2.
    EXPECT_LE((wnd_->frameGeometry().center() - area.center()).manhattanLength(), 2);

    const QPoint start = wnd_->pos();
    // Events go straight to the window and skip the usual search for the child under the cursor,
    // so the label and buttons at these points do not take them.
    auto send = [&](QEvent::Type type, QPoint local, Qt::MouseButtons buttons) {
        QMouseEvent e(type, local, wnd_->mapToGlobal(local), Qt::LeftButton, buttons,
                      Qt::NoModifier);
        QApplication::sendEvent(wnd_.get(), &e);
    };
    // Below the caption band nothing moves.
    send(QEvent::MouseButtonPress, {150, 100}, Qt::LeftButton);
    send(QEvent::MouseMove, {170, 120}, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, {170, 120}, Qt::NoButton);
    EXPECT_EQ(wnd_->pos(), start);
    // y = 10 lies inside the 30 pixel caption from the layout, while the earlier press at y = 100
    // lay below it. The move from 150,10 to 190,40 shifts the window by 40,30.
    send(QEvent::MouseButtonPress, {150, 10}, Qt::LeftButton);
    send(QEvent::MouseMove, {190, 40}, Qt::LeftButton);
    // The window has moved by now, so the same local point maps to a global one 40,30 further on.
    // The release must not move the window again, or it would end at 80,60.
    send(QEvent::MouseButtonRelease, {190, 40}, Qt::NoButton);
    EXPECT_EQ(wnd_->pos(), start + QPoint(40, 30));
}

TEST_F(WindowTest, MinimiseAndRestore) {
    wnd_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd_.get()));
    wnd_->Minimize();
    EXPECT_TRUE(wnd_->isMinimized());
    wnd_->Restore();
    EXPECT_FALSE(wnd_->isMinimized());
    EXPECT_TRUE(wnd_->isVisible());
}

TEST_F(WindowTest, MessagesRunOnTheWindowThread) {
    // From its own thread a message is handled at once.
    EXPECT_EQ(wnd_->SendMessage(0x0C15, 2, 3), 5);
    EXPECT_TRUE(wnd_->onWindowThread);

    // From another thread Send blocks until the window thread has handled it.
    std::atomic<bool> done{false};
    qintptr result = 0;
    // The direct call above left this true, so it is reset to make the check after the worker's
    // message mean something.
    wnd_->onWindowThread = false;
    std::thread worker([&] {
        result = wnd_->SendMessage(0x0C12, 4, 5);
        done = true;
    });
    // This thread has to process events while the worker waits inside SendMessage. Joining first
    // would leave each thread waiting for the other.
    EXPECT_TRUE(QTest::qWaitFor([&] { return done.load(); }, 10000));
    worker.join();
    // result is a plain variable written by the worker, so it is read only after the join.
    EXPECT_EQ(result, 9);
    EXPECT_TRUE(wnd_->onWindowThread);
    EXPECT_EQ(wnd_->lastMsg, 0x0C12u);

    // Post returns at once; the message arrives with the event loop.
    const int before = wnd_->handled;
    wnd_->PostMessage(0x0D03, 1, 0);
    // No events have been processed since the post, so the count must be unchanged; a handler
    // called directly would already have raised it.
    EXPECT_EQ(wnd_->handled, before);
    EXPECT_TRUE(QTest::qWaitFor([&] { return wnd_->handled == before + 1; }, 10000));
    EXPECT_EQ(wnd_->lastMsg, 0x0D03u);
}

// The menu shows the translated "Exit" but hands the owner the identifier "menu_exit", so the
// owner's code does not depend on the language. Unknown item names, broken markup and a missing
// file each give false.
TEST_F(WindowTest, MenuChoiceReachesTheOwner) {
    ResourceManager::Instance().LoadLanguage("lang/en.xml");
    CMenuWnd menu(wnd_.get());
    ASSERT_TRUE(menu.Init("XML/menu_tray.xml"));
    EXPECT_EQ(menu.GetMenu()->actions().size(), 4);  // three items and a separator
    EXPECT_EQ(menu.GetMenu()->actions().last()->text(), "Exit");
    ASSERT_TRUE(menu.Trigger("exit"));
    // No event loop runs between Trigger and this check, so the command has to reach the owner
    // before Trigger returns.
    EXPECT_EQ(wnd_->lastMsg, kMenuCommandMessage);
    EXPECT_EQ(wnd_->menuName, "exit");
    EXPECT_EQ(wnd_->menuText, "menu_exit");
    EXPECT_FALSE(menu.Trigger("nothing"));
    EXPECT_FALSE(menu.InitFromString("<Menu><MenuItem name='a'></Menu>"));
    EXPECT_FALSE(menu.Init("XML/no_menu.xml"));
    ResourceManager::Instance().ClearTexts();
}

// Offscreen there is no tray and hiding minimises; on the virtual desktop of
// tests/tools/tray_icon_test.sh (M640_TRAY_HOST set) a tray host shows the
// icon and hiding puts the window away.
TEST_F(WindowTest, TrayIconOrMinimise) {
    const bool trayHost = qEnvironmentVariableIsSet("M640_TRAY_HOST");
    if (!trayHost && QSystemTrayIcon::isSystemTrayAvailable()) {
        GTEST_SKIP() << "this desktop has a tray of its own";
    }
    wnd_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(wnd_.get()));
    CTrayIcon tray;
    const bool created =
        tray.CreateTrayIcon(wnd_.get(), 107, "common/app_icon.png", "M640-ARC-ONE");
    // Called whether or not the icon was created, because both ways of hiding are under test.
    tray.HideWindow(wnd_.get());
    if (trayHost) {
        ASSERT_TRUE(created);
        EXPECT_TRUE(tray.IsShown());
        EXPECT_FALSE(wnd_->isVisible());
        EXPECT_FALSE(wnd_->isMinimized());
    } else {
        EXPECT_FALSE(created);
        EXPECT_FALSE(tray.IsShown());
        // Qt still counts a minimised window as visible, so both checks hold together here, while
        // a window put away in the tray is neither.
        EXPECT_TRUE(wnd_->isVisible());
        EXPECT_TRUE(wnd_->isMinimized());
    }
    // Also runs when no icon was created, so deleting must be harmless in that case too.
    tray.DeleteTrayIcon();
    EXPECT_FALSE(tray.IsShown());
}

}  // namespace
}  // namespace tk
