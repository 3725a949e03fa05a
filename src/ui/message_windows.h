// The small modal windows every part of the program uses: the message box,
// the progress box fed by a worker, and the about box.
#pragma once

#include <QPointer>
#include <QString>

#include <atomic>
#include <functional>

#include "ui/toolkit/window.h"

namespace m640::ui {

// Message number of the progress notices (wParam 0: lParam percent;
// wParam 1: done).
inline constexpr unsigned kProgressMessage = 0x4901;
inline constexpr unsigned kCloseMessage = 0x0010;

enum MessageButtons : int { kConfirmOnly = 0, kConfirmAndCancel = 1 };

class CMsgWnd : public tk::WindowImplBase {
  public:
    QString GetSkinFile() const override { return QStringLiteral("XML/MsgWnd.xml"); }
    QString GetWindowClassName() const override { return QStringLiteral("MsgWnd"); }
    void Notify(tk::TNotifyUI& msg) override;
    // kCloseMessage closes the box with 0.
    qintptr HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) override;
    // Title and text: identifiers (or plain texts); empty ones keep the layout's.
    void Setup(const QString& title, const QString& text, int buttons);

  protected:
    // Escape answers as the close button does.
    void keyPressEvent(QKeyEvent* event) override;
};

// 1 when the user confirmed, else 0 (the close button and "cancel_btn" give 0).
// Title and text are text identifiers or plain texts.
int ShowMessage(QWidget* parent, const QString& title, const QString& text,
                int buttons = kConfirmOnly);
// Closes every open message box with 0, as its close button would (what it
// asked about no longer holds).
void CloseMessageWindows();
// The same with a number put into the text's first "%d".
int ShowMessageNumber(QWidget* parent, const QString& textId, long long number,
                      int buttons = kConfirmOnly);

class CMsgProgressWnd : public tk::WindowImplBase {
  public:
    QString GetSkinFile() const override { return QStringLiteral("XML/MsgProgressWnd.xml"); }
    QString GetWindowClassName() const override { return QStringLiteral("MsgProgressWnd"); }
    void InitWindow() override;
    void Notify(tk::TNotifyUI& msg) override;
    qintptr HandleMessage(unsigned msg, quintptr wParam, qintptr lParam) override;
    void SetText(const QString& text);
    void ShowCancel(bool show);
    // Whether the done notice closed the window.
    bool Finished() const { return finished_; }
    int Percent() const { return percent_; }

  private:
    bool finished_ = false;
    int percent_ = 0;
};

// Handed to the work of a progress box; safe to use from the worker thread.
class ProgressReporter {
  public:
    // Shows the percentage (0..100).
    void Report(int percent);
    // True once the user cancelled: the work should stop soon.
    bool StopRequested() const { return stop_.load(); }

  private:
    friend class ProgressRun;
    QPointer<CMsgProgressWnd> window_;
    std::atomic<bool> stop_{false};
};

enum class ProgressResult { Done, Failed, Cancelled };

// Shows a progress box, then runs `work` on a worker thread (the box exists
// before the work starts, so no notice is lost). The box closes when the
// work ends. "cancel_btn" or closing the box asks the work to stop, and the
// call waits for it: two works never run at once. A failed work is
// reported as Failed, never as Done; the caller shows the error.
ProgressResult ShowProgress(QWidget* parent, const QString& textId,
                            const std::function<bool(ProgressReporter&)>& work,
                            bool cancellable = true);

// The progress box while one is open, or nullptr.
CMsgProgressWnd* CurrentProgressWindow();

class CAboutWnd : public tk::WindowImplBase {
  public:
    QString GetSkinFile() const override { return QStringLiteral("XML/AboutWnd.xml"); }
    QString GetWindowClassName() const override { return QStringLiteral("AboutWnd"); }
    tk::Control* CreateControl(const QString& tag) override;
    void Notify(tk::TNotifyUI& msg) override;
    void SetVersion(const QString& version);
};

// Opens the about box modal over `parent`; only one at a time.
void ShowAbout(QWidget* parent, const QString& version);

}  // namespace m640::ui
