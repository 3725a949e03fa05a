#include "ui/sleep_watch.h"

#include <QDBusConnection>

namespace m640::ui {

CSleepWatch::CSleepWatch(std::function<void(bool awake)> onChange)
    : onChange_(std::move(onChange)) {}

bool CSleepWatch::Start() {
    return QDBusConnection::systemBus().connect(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(OnPrepareForSleep(bool)));
}

void CSleepWatch::OnPrepareForSleep(bool sleeping) {
    if (onChange_) {
        onChange_(!sleeping);
    }
}

}  // namespace m640::ui
