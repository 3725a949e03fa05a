// Helpers of the window tests: act on a modal window once it shows.
#pragma once

#include <QApplication>
#include <QObject>
#include <QTimer>

#include <functional>

namespace m640::ui {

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

// Runs `action` on the open window as soon as it shows.
template <class W>
inline void WhenOpen(std::function<void(W&)> action) {
    auto* timer = new QTimer();
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, [timer, action] {
        if (W* w = OpenWindow<W>()) {
            timer->stop();
            timer->deleteLater();
            action(*w);
        }
    });
    timer->start();
}

}  // namespace m640::ui
