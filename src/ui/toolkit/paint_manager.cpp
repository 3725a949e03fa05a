/*
 * Ties a host widget to the controls inside it: it places the root control, finds controls by
 * name, passes notifications to registered listeners and runs timers per control and id. Code
 * inside the window reaches its manager through Of, which climbs the parent chain. Listeners and
 * controls are held as plain pointers and not owned, while the timers are owned here. The free
 * functions at the end take numbered control names apart.
 */
#include "ui/toolkit/paint_manager.h"

#include <QLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tk {

// The host becomes the QObject parent, which frees the manager with it and lets Of find it among
// the host's direct children.
PaintManager::PaintManager(QWidget* host) : QObject(host), host_(host) {
    setObjectName(QStringLiteral("tk_paint_manager"));
}

// The timers are created without a parent, so they have to be deleted here.
PaintManager::~PaintManager() {
    qDeleteAll(timers_);
}

// The search starts at the widget itself and the nearest host wins when hosts are nested. A null
// widget gives null.
PaintManager* PaintManager::Of(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (auto* pm = w->findChild<PaintManager*>(QString(), Qt::FindDirectChildrenOnly)) {
            return pm;
        }
    }
    return nullptr;
}

void PaintManager::AttachDialog(Control* root) {
    root_ = root;
    if (root == nullptr) {
        return;
    }
    if (host_->layout() == nullptr) {
        auto* layout = new QVBoxLayout(host_);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(0);
    }
    host_->layout()->addWidget(root->GetWidget());
    // OnAttach runs only once the root sits in the host, so a control can already reach this
    // manager through its parents. The list of descendants is fixed before their calls begin, so
    // their OnAttach must not delete other widgets of the tree.
    root->OnAttach();
    for (QWidget* w : root->GetWidget()->findChildren<QWidget*>()) {
        if (Control* c = Control::FromWidget(w)) {
            c->OnAttach();
        }
    }
}

Control* PaintManager::FindControl(const QString& name) const {
    if (name.isEmpty()) {
        return nullptr;
    }
    // Names are matched exactly against object names; when several widgets share one, the first
    // that is a control is returned.
    for (QWidget* w : host_->findChildren<QWidget*>(name)) {
        if (Control* c = Control::FromWidget(w)) {
            return c;
        }
    }
    return nullptr;
}

// Only widgets below parent are searched; parent itself does not match.
Control* PaintManager::FindSubControlByName(const Control* parent, const QString& name) {
    if (parent == nullptr || name.isEmpty()) {
        return nullptr;
    }
    for (QWidget* w : parent->GetWidget()->findChildren<QWidget*>(name)) {
        if (Control* c = Control::FromWidget(w)) {
            return c;
        }
    }
    return nullptr;
}

void PaintManager::AddNotifier(INotifyUI* notifier) {
    if (notifier != nullptr && !notifiers_.contains(notifier)) {
        notifiers_.push_back(notifier);
    }
}

// A notifier has to be removed before it is destroyed, since the list keeps a bare pointer.
void PaintManager::RemoveNotifier(INotifyUI* notifier) {
    notifiers_.removeAll(notifier);
}

void PaintManager::SendNotify(Control* sender, const QString& type, quintptr wParam,
                              qintptr lParam) {
    TNotifyUI msg{type, sender, wParam, lParam};
    SendNotify(msg);
}

void PaintManager::SendNotify(TNotifyUI& msg) {
    // A notifier may remove itself (or others) while being told; work on a copy.
    const QVector<INotifyUI*> notifiers = notifiers_;
    for (INotifyUI* n : notifiers) {
        // A notifier removed earlier in this round is skipped; one added during it is first told
        // about the next message.
        if (notifiers_.contains(n)) {
            n->Notify(msg);
        }
    }
}

bool PaintManager::SetTimer(Control* control, int id, int periodMs) {
    if (control == nullptr || periodMs < 0) {
        return false;
    }
    const TimerKey key(control, id);
    // Setting an id that already has a timer restarts that timer with the new period, so its
    // connections are made only once.
    QTimer* timer = timers_.value(key);
    if (timer == nullptr) {
        timer = new QTimer;
        timers_.insert(key, timer);
        QWidget* widget = control->GetWidget();
        QObject::connect(timer, &QTimer::timeout, widget, [control, id] { control->OnTimer(id); });
        // Timers die with their control.
        QObject::connect(widget, &QObject::destroyed, this,
                         [this, control] { KillTimer(control); });
    }
    timer->start(periodMs);
    return true;
}

bool PaintManager::KillTimer(Control* control, int id) {
    QTimer* timer = timers_.take(TimerKey(control, id));
    delete timer;
    return timer != nullptr;
}

// When this runs from the destroyed signal, the control is already being torn down, so it is only
// compared as a key and not dereferenced.
void PaintManager::KillTimer(Control* control) {
    for (auto it = timers_.begin(); it != timers_.end();) {
        if (it.key().first == control) {
            delete it.value();
            it = timers_.erase(it);
        } else {
            ++it;
        }
    }
}

// -1 means no running timer, since 0 is a period SetTimer accepts.
int PaintManager::TimerPeriod(const Control* control, int id) const {
    const QTimer* timer = timers_.value(TimerKey(control, id));
    return timer != nullptr && timer->isActive() ? timer->interval() : -1;
}

// The prefix keeps its underscore: "key_row_12" splits into "key_row_" and 12, "key_row" into
// "key_" without a number. A name without an underscore leaves both parts unset.
ControlName SplitControlName(const QString& name) {
    ControlName out;
    const qsizetype underscore = name.lastIndexOf(QLatin1Char('_'));
    if (underscore < 0) {
        return out;
    }
    out.prefix = name.left(underscore + 1);
    const QStringView rest = QStringView(name).mid(underscore + 1);
    if (rest.isEmpty() || rest.size() > 9) {
        return out;  // nine digits always fit an int
    }
    int value = 0;
    for (const QChar c : rest) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return out;
        }
        value = value * 10 + (c.unicode() - '0');
    }
    out.number = value;
    return out;
}

// prefix has to include the final underscore. With prefix "key_" and count 5, "KEY_4" gives 4
// while "key_5" gives nothing, as accepted numbers run from 0 to count - 1.
std::optional<int> ElementNumber(const QString& name, QLatin1String prefix, int count) {
    const ControlName split = SplitControlName(name);
    if (split.prefix.compare(prefix, Qt::CaseInsensitive) != 0 || !split.number ||
        *split.number >= count) {
        return std::nullopt;
    }
    return split.number;
}

}  // namespace tk
