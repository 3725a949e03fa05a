// Helpers of the window tests: the skin as the program loads it, and acting on
// a modal window once it shows.
#pragma once

#include <QApplication>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

#include <gtest/gtest.h>

#include "ui/app_setup.h"
#include "ui/main_wnd.h"
#include "ui/message_windows.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"

namespace m640::ui {

// Points the resources at the source tree's skin, loads its resource list
// and registers the program's controls, as the program does at start.
inline void LoadSkinForTests() {
    auto& res = tk::ResourceManager::Instance();
    res.SetResourcePath(QStringLiteral(M640_SOURCE_DIR "/data/skin/"));
    res.LoadResource(QStringLiteral("res.xml"));
    RegisterCustomControls();
}

// The open window of a class, once the modal loop runs.
template <class W>
inline W* OpenWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* found = dynamic_cast<W*>(w); found != nullptr && found->isVisible()) {
            return found;
        }
    }
    return nullptr;
}

// Runs `action` on the open window as soon as it shows; gives up after 10 s
// (a window that came and went before it was seen).
template <class W>
inline void WhenOpen(std::function<void(W&)> action) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    auto tries = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, action, tries] {
        W* w = OpenWindow<W>();
        if (w != nullptr || ++*tries > 2000) {
            timer->stop();
            timer->deleteLater();
        }
        if (w != nullptr) {
            action(*w);
        }
    });
    timer->start();
}

// Answers every message window that opens while it lives, and records its text.
class MessageWatch {
  public:
    // `press`: the button clicked, or nullptr for Escape.
    explicit MessageWatch(const char* press = nullptr) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, press] {
            CMsgWnd* w = OpenWindow<CMsgWnd>();
            if (w == nullptr || w == last_) {
                return;
            }
            last_ = w;
            texts.push_back(w->FindControl(QStringLiteral("MessageText"))->GetText());
            if (press != nullptr) {
                QTest::mouseClick(w->FindControl(QString::fromLatin1(press))->GetWidget(),
                                  Qt::LeftButton);
            } else {
                QTest::keyClick(w, Qt::Key_Escape);
            }
        });
        timer_.start();
    }
    QStringList texts;

  private:
    QTimer timer_;
    CMsgWnd* last_ = nullptr;
};

// The program's main window over a data folder of the test's own; the
// virtual devices the test plugs in go at its end.
class MainWindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dataHome.isValid());
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        LoadSkinForTests();
        BeforeWindow();
        if (HasFatalFailure()) {
            return;
        }
        window = std::make_unique<CMainWnd>();
        ASSERT_TRUE(window->Create(nullptr, QStringLiteral("M640-ARC-ONE"), 0, 0, 800, 572));
        window->show();
    }
    void TearDown() override {
        window.reset();
        sim::VirtualHidBus::Instance().UnplugAll();
    }
    // What a test sets up before the window is made (texts, dialogs).
    virtual void BeforeWindow() {}

    QTemporaryDir dataHome;
    std::unique_ptr<CMainWnd> window;
};

// Answers the next message box: runs `before` (the world changing while the
// box is open), then presses `press`.
class AnswerWhenOpen {
  public:
    AnswerWhenOpen(const char* press, std::function<void()> before = {}) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, press, before] {
            CMsgWnd* w = OpenWindow<CMsgWnd>();
            if (w == nullptr || answered_) {
                return;
            }
            answered_ = true;
            if (before) {
                before();
            }
            QTest::mouseClick(w->FindControl(QString::fromLatin1(press))->GetWidget(),
                              Qt::LeftButton);
        });
        timer_.start();
    }
    // Whether a box opened and was answered.
    bool Answered() const { return answered_; }

  private:
    QTimer timer_;
    bool answered_ = false;
};

}  // namespace m640::ui
