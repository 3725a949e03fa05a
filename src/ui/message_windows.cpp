/*
 * Builds the message, progress and about boxes on the stack, fills and centres them, then shows
 * them with ShowModal, whose result comes from the value passed to Close. For a progress box, a
 * worker thread runs the job and posts kProgressMessage notices, which HandleMessage turns into
 * bar and label changes. The done notice sets finished_ before it closes the box, so
 * ProgressRun::Run can tell an ended job from a box closed early. Run joins the worker before its
 * window and flags go out of scope, since the worker uses them by reference.
 */
#include "ui/message_windows.h"

#include <QApplication>
#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QThread>

#include <algorithm>
#include <thread>

#include "ui/controls/picture_controls.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/resources.h"

namespace m640::ui {

namespace {

// Points at a window on ProgressRun::Run's stack. The QPointer turns null if that window is
// destroyed.
QPointer<CMsgProgressWnd> g_progressWindow;
// Stays true during the whole ShowModal call, while events can still ask for a second about box.
bool g_aboutOpen = false;

// An identifier shows its language's text; a plain text is no identifier
// and shows as it is.
void SetLabel(tk::WindowImplBase& w, const char* name, const QString& text) {
    tk::Control* c = w.FindControl(QString::fromLatin1(name));
    if (c != nullptr && !text.isEmpty()) {
        c->SetText(text);
    }
}

void ShowButton(tk::WindowImplBase& w, const char* name, bool show) {
    if (tk::Control* c = w.FindControl(QString::fromLatin1(name))) {
        c->SetVisible(show);
    }
}

// "confirm_btn" closes with 1; "cancel_btn" and the close button with 0.
bool CloseOnButton(tk::WindowImplBase& w, const tk::TNotifyUI& msg) {
    // False means the notice was not handled here, and the message and progress boxes then pass it
    // on to the base class.
    if (msg.type != QLatin1String("click") || msg.sender == nullptr) {
        return false;
    }
    const QString name = msg.sender->GetName();
    if (name == QLatin1String("confirm_btn")) {
        w.Close(1);
        return true;
    }
    if (name == QLatin1String("cancel_btn") || name == QLatin1String("closebtn")) {
        w.Close(0);
        return true;
    }
    return false;
}

}  // namespace

// ---- message box ----

void CMsgWnd::Notify(tk::TNotifyUI& msg) {
    if (!CloseOnButton(*this, msg)) {
        WindowImplBase::Notify(msg);
    }
}

qintptr CMsgWnd::HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) {
    if (msg == kCloseMessage) {
        Close(0);
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CloseMessageWindows() {
    // The cast picks CMsgWnd alone, so progress and about boxes stay open. The loop walks a list
    // returned by value, which closing a box does not change.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = dynamic_cast<CMsgWnd*>(w); box != nullptr && box->isVisible()) {
            box->Close(0);
        }
    }
}

void CMsgWnd::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        Close(tk::kIdCancel);
        return;
    }
    tk::WindowImplBase::keyPressEvent(event);
}

// Needs a window that is already created, because the labels and buttons are looked up in its
// layout. Any value of buttons other than kConfirmAndCancel hides "cancel_btn".
void CMsgWnd::Setup(const QString& title, const QString& text, int buttons) {
    SetLabel(*this, "MessageTitle", title);
    SetLabel(*this, "MessageText", text);
    ShowButton(*this, "confirm_btn", true);
    ShowButton(*this, "cancel_btn", buttons == kConfirmAndCancel);
}

int ShowMessage(QWidget* parent, const QString& title, const QString& text, int buttons) {
    CMsgWnd wnd;
    // A box that can't be created counts as not confirmed, so the caller goes the same way as
    // after a refusal.
    if (!wnd.Create(parent, QStringLiteral("msgwnd"))) {
        return 0;
    }
    wnd.Setup(title, text, buttons);
    wnd.CenterWindow();
    // Reduces the result to two answers: 1 stays 1, and any other value given to Close becomes 0.
    return wnd.ShowModal() == 1 ? 1 : 0;
}

int ShowMessageNumber(QWidget* parent, const QString& textId, long long number, int buttons) {
    // The identifier is resolved first because the placeholder stands in the language's text. What
    // goes on to ShowMessage is finished text, with an empty title that keeps the layout's own.
    const QString text = tk::FormatNumber(tk::ResourceManager::Instance().Text(textId), number);
    return ShowMessage(parent, QString(), text, buttons);
}

// ---- progress box ----

void CMsgProgressWnd::InitWindow() {
    if (auto* p = Find<tk::CProgressUI>(QStringLiteral("updating_status_progress"))) {
        // The same 0 to 100 range that HandleMessage clamps to.
        p->SetMinValue(0);
        p->SetMaxValue(100);
        p->SetValue(0);
    }
}

void CMsgProgressWnd::Notify(tk::TNotifyUI& msg) {
    if (!CloseOnButton(*this, msg)) {
        WindowImplBase::Notify(msg);
    }
}

qintptr CMsgProgressWnd::HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) {
    if (msg == kProgressMessage) {
        // The done notice says that the work has ended, not that it succeeded; Run reads the
        // success from the work's return value.
        if (wParam == 1) {
            percent_ = 100;
            if (auto* p = Find<tk::CProgressUI>(QStringLiteral("updating_status_progress"))) {
                p->SetValue(100);
            }
            // Must be set before the box closes, because Run reads it as soon as ShowModal returns
            // and would otherwise take a finished work for a cancelled one.
            finished_ = true;
            Close(0);
            return 0;
        }
        // Report passes percentages on unchecked, so they are limited here: 130 shows as 100% and
        // -5 as 0%.
        percent_ = static_cast<int>(std::clamp<qintptr>(lParam, 0, 100));
        if (auto* p = Find<tk::CProgressUI>(QStringLiteral("updating_status_progress"))) {
            p->SetValue(percent_);
        }
        if (tk::Control* v = FindControl(QStringLiteral("updating_status_value"))) {
            v->SetText(QString::number(percent_) + QLatin1Char('%'));
        }
        return 0;
    }
    // Leaves finished_ false, so closing the box this way counts as a request to stop the work.
    if (msg == kCloseMessage) {
        Close(0);
        return 0;
    }
    return WindowImplBase::HandleMessage(msg, wParam, lParam);
}

void CMsgProgressWnd::SetText(const QString& text) {
    SetLabel(*this, "MessageTitle", text);
}

void CMsgProgressWnd::ShowCancel(bool show) {
    ShowButton(*this, "cancel_btn", show);
    ShowButton(*this, "sep_btn",
               show && FindControl(QStringLiteral("confirm_btn")) != nullptr &&
                   FindControl(QStringLiteral("confirm_btn"))->IsVisible());
}

// Called on the worker thread, so it posts a notice and leaves the controls to HandleMessage. Does
// nothing when the window is gone.
void ProgressReporter::Report(int percent) {
    QPointer<CMsgProgressWnd> w = window_;
    if (w) {
        w->PostMessage(kProgressMessage, 0, percent);
    }
}

// Owns one run: the box, the worker and the stop request.
class ProgressRun {
  public:
    static ProgressResult Run(QWidget* parent, const QString& textId,
                              const std::function<bool(ProgressReporter&)>& work,
                              bool cancellable) {
        CMsgProgressWnd wnd;
        // Without a box the work is not started at all, and the caller gets Failed.
        if (!wnd.Create(parent, QStringLiteral("msgprogresswnd"))) {
            return ProgressResult::Failed;
        }
        wnd.SetText(textId);
        wnd.ShowCancel(cancellable);
        ShowButton(wnd, "confirm_btn", false);
        wnd.CenterWindow();
        g_progressWindow = &wnd;

        ProgressReporter reporter;
        reporter.window_ = &wnd;
        // Both flags are written by the worker and read by this thread. ok is stored before ended,
        // so once ended is seen as true, ok holds the final result.
        std::atomic<bool> ok{false};
        std::atomic<bool> ended{false};
        QPointer<CMsgProgressWnd> target = &wnd;
        // The lambda uses Run's locals by reference, so Run may not return before the thread has
        // been joined.
        std::thread worker([&] {
            ok = work(reporter);
            ended = true;
            if (target) {
                target->PostMessage(kProgressMessage, 1, 0);
            }
        });
        wnd.ShowModal();
        // Without the done notice, the box was closed by a button or by kCloseMessage while the
        // work was still under way.
        const bool cancelled = !wnd.Finished();
        // Set after every close; if the work has already ended, nobody reads it any more.
        reporter.stop_ = true;
        // Wait for the work: keep painting, but take no input meanwhile.
        while (!ended.load()) {
            // Each round handles events for up to 20 ms and then sleeps 5 ms, so the windows stay
            // painted while a slow work reacts to the stop request.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
            QThread::msleep(5);
        }
        // Needed even though the work has ended: destroying a thread that is still joinable
        // terminates the program.
        worker.join();
        g_progressWindow = nullptr;
        // Notices the worker posted late are dropped with the window.
        QCoreApplication::removePostedEvents(&wnd);
        // The work's own result wins over the cancel. If the user cancels at 99% and the work
        // still returns true, the answer is Done; false gives Cancelled here, and Failed when
        // nobody cancelled.
        if (cancelled && !ok.load()) {
            return ProgressResult::Cancelled;
        }
        return ok.load() ? ProgressResult::Done : ProgressResult::Failed;
    }
};

ProgressResult ShowProgress(QWidget* parent, const QString& textId,
                            const std::function<bool(ProgressReporter&)>& work, bool cancellable) {
    return ProgressRun::Run(parent, textId, work, cancellable);
}

CMsgProgressWnd* CurrentProgressWindow() {
    return g_progressWindow.data();
}

// ---- about box ----

tk::Control* CAboutWnd::CreateControl(const QString& tag) {
    return tk::CreatePictureControl(tag);
}

void CAboutWnd::Notify(tk::TNotifyUI& msg) {
    if (msg.type == QLatin1String("click") && msg.sender != nullptr &&
        msg.sender->GetName() == QLatin1String("closebtn")) {
        Close(0);
        return;
    }
    WindowImplBase::Notify(msg);
}

void CAboutWnd::SetVersion(const QString& version) {
    if (tk::Control* label = FindControl(QStringLiteral("software_ver_label"))) {
        // The two parts are joined without a separator, so any space between them has to come from
        // the text or from the version.
        label->SetText(tk::ResourceManager::Instance().Text(QStringLiteral("software_rev_text")) +
                       version);
    }
}

void ShowAbout(QWidget* parent, const QString& version) {
    if (g_aboutOpen) {
        return;
    }
    g_aboutOpen = true;
    CAboutWnd wnd;
    if (wnd.Create(parent, QStringLiteral("  "))) {
        wnd.SetVersion(version);
        wnd.CenterWindow();
        wnd.ShowModal();
    }
    // Reached also when Create failed; otherwise no later call could open the box.
    g_aboutOpen = false;
}

}  // namespace m640::ui
