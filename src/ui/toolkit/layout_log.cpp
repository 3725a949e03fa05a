/*
 * Watches the application's events and reports changes in the visible named controls as text
 * lines. An event that may change what is shown only starts a short timer; when it fires, Look
 * takes a snapshot of these controls, compares it with the previous one and passes a line to the
 * write callback for each difference. The kept snapshot makes a look without changes silent and
 * lets a vanished control still be reported.
 */
#include "ui/toolkit/layout_log.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QWidget>

#include "ui/toolkit/control.h"

namespace tk {

namespace {

// One control as last seen; Look compares all four fields to decide whether a new line is due.
struct Shown {
    QString window;
    QString name;
    QString place;  // everything after the name
    QString text;
};

// items is filled only for a combo box, and Look adds the items part only when it is not empty. An
// open box with three entries gives "3 popup".
QString TextOf(QWidget* w, QString* items) {
    if (auto* combo = qobject_cast<QComboBox*>(w)) {
        *items = QString::number(combo->count());
        if (combo->view() != nullptr && combo->view()->isVisible()) {
            *items += QStringLiteral(" popup");
        }
        return combo->currentText();
    }
    if (auto* label = qobject_cast<QLabel*>(w)) {
        return label->text();
    }
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
        return button->text();
    }
    if (auto* edit = qobject_cast<QLineEdit*>(w)) {
        return edit->text();
    }
    return {};
}

class LayoutLog : public QObject {
  public:
    explicit LayoutLog(std::function<void(const QString&)> write) : write_(std::move(write)) {
        // Layouts settle in several passes and paints come in bursts: one
        // look shortly after the last change is enough.
        timer_.setSingleShot(true);
        timer_.setInterval(50);
        connect(&timer_, &QTimer::timeout, this, &LayoutLog::Look);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        switch (event->type()) {
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::Move:
            case QEvent::Resize:
                // A running timer is not restarted, so steady movement cannot put the look off;
                // changes that arrive while it runs are covered by the same look.
                if (watched->isWidgetType() && !timer_.isActive()) {
                    timer_.start();
                }
                break;
            case QEvent::Paint:
                // A text or an entry shown changed; only named controls have
                // any (an animated picture paints all the time, and is none).
                if (!timer_.isActive() && watched->isWidgetType() &&
                    Control::FromWidget(static_cast<QWidget*>(watched)) != nullptr) {
                    timer_.start();
                }
                break;
            default:
                break;
        }
        // Returning false lets the event go on to its receiver.
        return false;
    }

  private:
    // On the first look shown_ is empty, so each visible named control is written once.
    void Look() {
        QHash<const QWidget*, Shown> now;
        for (QWidget* w : QApplication::allWidgets()) {
            Control* c = Control::FromWidget(w);
            if (c == nullptr || !w->isVisible() || c->GetName().isEmpty()) {
                continue;
            }
            QWidget* top = w->window();
            QString items;
            Shown s{QStringLiteral("0x") + QString::number(top->winId(), 16),
                    c->GetName(),
                    {},
                    TextOf(w, &items)};
            const QPoint at = w->mapTo(top, QPoint(0, 0));
            s.place = QStringLiteral("%1 %2 %3 %4")
                          .arg(at.x())
                          .arg(at.y())
                          .arg(w->width())
                          .arg(w->height());
            if (!items.isEmpty()) {
                // As a part of place, the entry count and popup state join the comparison below,
                // so opening a list writes a line even when nothing moved.
                s.place += QStringLiteral(" items=") + items;
            }
            const auto old = shown_.constFind(w);
            // The name is compared too because a new widget can get the address of a deleted one.
            if (old == shown_.constEnd() || old->window != s.window || old->name != s.name ||
                old->place != s.place || old->text != s.text) {
                Write(s, s.place);
            }
            now.insert(w, s);
        }
        // Gone or hidden: told from what was kept, never through the widget,
        // which may be deleted.
        for (auto it = shown_.constBegin(); it != shown_.constEnd(); ++it) {
            if (!now.contains(it.key())) {
                Write(it.value(), QStringLiteral("hidden"));
            }
        }
        // Replaced only after the loop above, which needs the old snapshot to tell what went away.
        shown_ = std::move(now);
    }

    void Write(const Shown& s, const QString& place) {
        QString line = QStringLiteral("control ") + s.window + u' ' + s.name + u' ' + place;
        if (!s.text.isEmpty()) {
            // Line breaks in a text become spaces so that each report stays on one line.
            line += QStringLiteral(" text=") + QString(s.text).replace(u'\n', u' ');
        }
        write_(line);
    }

    std::function<void(const QString&)> write_;
    QTimer timer_;
    QHash<const QWidget*, Shown> shown_;
};

}  // namespace

void StartLayoutLog(std::function<void(const QString& line)> write) {
    // The application object owns the log, so qApp has to exist before this call, and whatever
    // write refers to must live as long as the application can still run a look.
    auto* log = new LayoutLog(std::move(write));
    log->setParent(qApp);
    qApp->installEventFilter(log);
}

}  // namespace tk
