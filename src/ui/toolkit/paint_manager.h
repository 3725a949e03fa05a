// One per window: the root of its control tree, lookup by name, the notification bus and the
// control timers.
#pragma once

#include <optional>

#include <QHash>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include "ui/toolkit/control.h"

class QTimer;

namespace tk {

class PaintManager : public QObject {
    Q_OBJECT

  public:
    // Attaches to a host widget (usually the window); controls below it reach this manager.
    explicit PaintManager(QWidget* host);
    ~PaintManager() override;

    static PaintManager* Of(const QWidget* widget);

    QWidget* GetHost() const { return host_; }
    // The root control; it is placed to fill the host.
    void AttachDialog(Control* root);
    Control* GetRoot() const { return root_; }

    Control* FindControl(const QString& name) const;
    static Control* FindSubControlByName(const Control* parent, const QString& name);
    template <class T>
    T* Find(const QString& name) const {
        return dynamic_cast<T*>(FindControl(name));
    }

    void AddNotifier(INotifyUI* notifier);
    void RemoveNotifier(INotifyUI* notifier);
    void SendNotify(Control* sender, const QString& type, quintptr wParam = 0, qintptr lParam = 0);
    void SendNotify(TNotifyUI& msg);

    // Starts the control's timer; an existing timer with the same id is re-armed with the period.
    bool SetTimer(Control* control, int id, int periodMs);
    bool KillTimer(Control* control, int id);
    void KillTimer(Control* control);
    // The running timer's period, or -1 when no such timer runs.
    int TimerPeriod(const Control* control, int id) const;
    int TimerCount() const { return int(timers_.size()); }

  private:
    using TimerKey = QPair<const Control*, int>;
    QWidget* host_;
    Control* root_ = nullptr;
    QVector<INotifyUI*> notifiers_;
    QHash<TimerKey, QTimer*> timers_;
};

// A control name of a prefix and an element number ("DPI_slider_3"): the
// prefix runs up to and including the last underscore, the number is the
// rest when that is decimal digits only (no sign, blank or letter) and fits
// an int. A name without an underscore has no prefix.
struct ControlName {
    QString prefix;
    std::optional<int> number;
};
ControlName SplitControlName(const QString& name);

// The element number of `name` when it starts with `prefix` (compared
// without case) and the number is below `count`.
std::optional<int> ElementNumber(const QString& name, QLatin1String prefix, int count);

// The nearest widget holding `control` (the control itself included) that is
// a T, or nullptr: the panel a notification's sender sits in.
template <class T>
T* FindAbove(const Control* control) {
    for (QWidget* w = control != nullptr ? control->GetWidget() : nullptr; w != nullptr;
         w = w->parentWidget()) {
        if (auto* found = dynamic_cast<T*>(w)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace tk
