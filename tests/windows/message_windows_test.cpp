/*
 * Modal boxes are opened here for real and driven from inside. A test first hands WhenOpen a
 * callback for the window type, then makes the blocking Show call; the callback reads controls and
 * presses a button while the box is up. Results and captured locals are checked only once the call
 * has returned, so registering the callback must come before the call. The progress tests add a
 * work function, whose return value or stop request decides the result.
 */
#include "ui/message_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <thread>

#include "ui/toolkit/resources.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

// A missing control fails the test before its widget is touched, but the ASSERT returns from this
// helper only: the caller goes on.
void Click(tk::WindowImplBase& w, const char* name) {
    tk::Control* c = w.FindControl(QString::fromLatin1(name));
    ASSERT_NE(c, nullptr) << name;
    QTest::mouseClick(c->GetWidget(), Qt::LeftButton);
}

class MessageWindowsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // M640_SOURCE_DIR must expand to a string literal, as it is joined with the path at
        // compile time.
        tk::ResourceManager::Instance().SetResourcePath(
            QStringLiteral(M640_SOURCE_DIR "/data/skin/"));
    }
};

TEST_F(MessageWindowsTest, MessageBoxButtonsAndResults) {
    // Confirming gives 1; the cancel and close buttons both give 0, so a caller can't tell those
    // two apart.
    struct Case {
        int buttons;
        const char* click;
        int result;
        bool cancelShown;
    };
    for (const Case& c :
         {Case{kConfirmOnly, "confirm_btn", 1, false}, Case{kConfirmOnly, "closebtn", 0, false},
          Case{kConfirmAndCancel, "confirm_btn", 1, true},
          Case{kConfirmAndCancel, "cancel_btn", 0, true},
          Case{kConfirmAndCancel, "closebtn", 0, true}}) {
        SCOPED_TRACE(::testing::Message() << c.buttons << " " << c.click);
        // Starts as the opposite of what is expected, so a callback that never ran fails the check
        // below instead of passing by luck.
        bool cancelShown = !c.cancelShown;
        QString text;
        WhenOpen<CMsgWnd>([&](CMsgWnd& w) {
            cancelShown = w.FindControl(QStringLiteral("cancel_btn"))->IsVisible();
            text = w.FindControl(QStringLiteral("MessageText"))->GetText();
            Click(w, c.click);
        });
        EXPECT_EQ(ShowMessage(nullptr, QString(), QStringLiteral("message_text_30"), c.buttons),
                  c.result);
        EXPECT_EQ(cancelShown, c.cancelShown);
        EXPECT_EQ(text, "message_text_30");
    }
}

TEST_F(MessageWindowsTest, EscapeClosesAsTheCloseButtonDoes) {
    for (int buttons : {int(kConfirmOnly), int(kConfirmAndCancel)}) {
        SCOPED_TRACE(buttons);
        // Shows that the callback ran: a result of 0 alone would not prove that the key closed the
        // box.
        bool seen = false;
        WhenOpen<CMsgWnd>([&](CMsgWnd& w) {
            seen = true;
            // Pressed where the focus is: on a button, the key goes up to the window.
            QWidget* focus = w.FindControl(QStringLiteral("confirm_btn"))->GetWidget();
            QTest::keyClick(focus, Qt::Key_Escape);
        });
        EXPECT_EQ(ShowMessage(nullptr, QString(), QStringLiteral("message_text_30"), buttons), 0);
        EXPECT_TRUE(seen);
        // No message box may be left open behind the returned call.
        EXPECT_EQ(OpenWindow<CMsgWnd>(), nullptr);
    }
}

TEST_F(MessageWindowsTest, EmptyTitleAndTextKeepTheLayouts) {
    QString title;
    QString text;
    WhenOpen<CMsgWnd>([&](CMsgWnd& w) {
        title = w.FindControl(QStringLiteral("MessageTitle"))->GetText();
        text = w.FindControl(QStringLiteral("MessageText"))->GetText();
        Click(w, "confirm_btn");
    });
    ShowMessage(nullptr, QString(), QString());
    EXPECT_EQ(title, "msg_default_title");
    EXPECT_EQ(text, "msg_default_text");

    // A number goes into the text literally, whatever the text holds.
    WhenOpen<CMsgWnd>([&](CMsgWnd& w) {
        // The shown text is read here, because the number is checked in what the user sees. Only
        // the first %d is replaced: with -103 the %s before it and the %d after it stay as they
        // are.
        text = w.FindControl(QStringLiteral("MessageText"))->GetShownText();
        Click(w, "confirm_btn");
    });
    ShowMessageNumber(nullptr, QStringLiteral("no such id %s %d %d"), -103);
    EXPECT_EQ(text, "no such id %s -103 %d");
}

TEST_F(MessageWindowsTest, ProgressFollowsTheWorkAndEndsWithIt) {
    // A plain vector will do: the work fills it, and it is read only after ShowProgress has
    // returned.
    std::vector<int> seen;
    // Nothing is clicked: the box has to close by itself when the work returns true.
    WhenOpen<CMsgProgressWnd>([&](CMsgProgressWnd& w) {
        EXPECT_EQ(CurrentProgressWindow(), &w);
        EXPECT_TRUE(w.FindControl(QStringLiteral("cancel_btn"))->IsVisible());
    });
    const ProgressResult r =
        ShowProgress(nullptr, QStringLiteral("message_text_38"), [&](ProgressReporter& p) {
            for (int v : {33, 66, 100}) {
                p.Report(v);
                seen.push_back(v);
            }
            return true;
        });
    EXPECT_EQ(r, ProgressResult::Done);
    EXPECT_EQ(seen.size(), 3u);
    EXPECT_EQ(CurrentProgressWindow(), nullptr);
}

TEST_F(MessageWindowsTest, EarlyDoneIsNeverLostAndFailureIsNoSuccess) {
    // The work ends before the box has even shown: the box still closes.
    EXPECT_EQ(ShowProgress(nullptr, QStringLiteral("message_text_38"),
                           [](ProgressReporter&) { return true; }),
              ProgressResult::Done);
    EXPECT_EQ(ShowProgress(nullptr, QStringLiteral("message_text_38"),
                           [](ProgressReporter& p) {
                               p.Report(50);
                               return false;
                           }),
              ProgressResult::Failed);
}

TEST_F(MessageWindowsTest, CancelStopsTheWorkAndWaitsForIt) {
    // Atomic, since the work loops while the event loop handles the click on cancel.
    std::atomic<bool> sawStop{false};
    std::atomic<bool> workRunning{false};
    // The click comes 30 ms late so that the work can get into its loop first. With the window as
    // the timer's context, the click is dropped if the window goes earlier.
    WhenOpen<CMsgProgressWnd>(
        [&](CMsgProgressWnd& w) { QTimer::singleShot(30, &w, [&w] { Click(w, "cancel_btn"); }); });
    const ProgressResult r =
        ShowProgress(nullptr, QStringLiteral("message_text_38"), [&](ProgressReporter& p) {
            workRunning = true;
            int percent = 0;
            // Only the stop request ends this loop. The reported value wraps from 99 to 0, so 100
            // is never reported.
            while (!p.StopRequested()) {
                p.Report(percent++ % 100);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            sawStop = true;
            workRunning = false;
            // False counts as Failed when nobody cancelled; after a stop request the result is
            // Cancelled.
            return false;
        });
    EXPECT_EQ(r, ProgressResult::Cancelled);
    EXPECT_TRUE(sawStop.load());
    EXPECT_FALSE(workRunning.load());  // the call waited for the work
}

TEST_F(MessageWindowsTest, ProgressMessagesDriveTheBox) {
    CMsgProgressWnd w;
    ASSERT_TRUE(w.Create(nullptr, QStringLiteral("msgprogresswnd")));
    // The box is made without a modal loop and fed by hand. A second argument of 0 reports the
    // percentage in the third; 1 ends the box.
    w.HandleMessage(kProgressMessage, 0, 66);
    EXPECT_EQ(w.Percent(), 66);
    EXPECT_EQ(w.FindControl(QStringLiteral("updating_status_value"))->GetText(), "66%");
    w.HandleMessage(kProgressMessage, 0, 250);  // out of range: limited
    EXPECT_EQ(w.Percent(), 100);
    w.HandleMessage(kProgressMessage, 1, 0);
    EXPECT_TRUE(w.Finished());
    EXPECT_EQ(w.GetCloseCode(), 0);
}

TEST_F(MessageWindowsTest, AboutShowsTheVersion) {
    QString shown;
    WhenOpen<CAboutWnd>([&](CAboutWnd& w) {
        shown = w.FindControl(QStringLiteral("software_ver_label"))->GetText();
        Click(w, "closebtn");
    });
    ShowAbout(nullptr, QStringLiteral("2.3.0.2"));
    // Only the end is compared, which leaves room for a label text before the version.
    EXPECT_TRUE(shown.endsWith("2.3.0.2"));
}

}  // namespace
}  // namespace m640::ui
