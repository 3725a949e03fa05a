/*
 * Turns two logind signals on the system bus into plain callbacks: one for sleep and wake, one for
 * the session lock. Start subscribes to the sleep signal at once, but the lock signal comes from a
 * session object whose path must be asked for first. That part therefore goes on in a reply
 * handler, after Start has returned, and its outcome shows in SessionPath() and not in Start's
 * result.
 */
#include "ui/sleep_watch.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include <unistd.h>

namespace m640::ui {

namespace {

const QString kLogin = QStringLiteral("org.freedesktop.login1");

}  // namespace

CSleepWatch::CSleepWatch(std::function<void(bool awake)> onChange, std::function<void()> onLock)
    : onChange_(std::move(onChange)), onLock_(std::move(onLock)) {}

bool CSleepWatch::Start() {
    const bool listening = QDBusConnection::systemBus().connect(
        kLogin, QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PrepareForSleep"), this,
        SLOT(OnPrepareForSleep(bool)));
    // Without an onLock handler no session is asked for.
    if (listening && onLock_) {
        AskForSession(QStringLiteral("GetSessionByPID"),
                      QVariant::fromValue(static_cast<uint>(::getpid())), false);
    }
    return listening;
}

void CSleepWatch::AskForSession(const QString& method, const QVariant& argument, bool lastTry) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(kLogin, QStringLiteral("/org/freedesktop/login1"),
                                       QStringLiteral("org.freedesktop.login1.Manager"), method);
    call << argument;
    auto* watcher = new QDBusPendingCallWatcher(QDBusConnection::systemBus().asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, lastTry](QDBusPendingCallWatcher* w) {
                // Deferred, because the watcher is still emitting the signal handled here.
                w->deleteLater();
                const QDBusPendingReply<QDBusObjectPath> reply = *w;
                if (!reply.isError()) {
                    ListenToSession(reply.value());
                    return;
                }
                const QString id = qEnvironmentVariable("XDG_SESSION_ID");
                // lastTry ends the chain: the question by process id passes false, the one by
                // session id true, so logind is asked twice at most.
                if (!lastTry && !id.isEmpty()) {
                    AskForSession(QStringLiteral("GetSession"), id, true);
                }
            });
}

void CSleepWatch::ListenToSession(const QDBusObjectPath& path) {
    if (QDBusConnection::systemBus().connect(kLogin, path.path(),
                                             QStringLiteral("org.freedesktop.login1.Session"),
                                             QStringLiteral("Lock"), this, SLOT(OnLock()))) {
        session_ = path;
    }
}

void CSleepWatch::OnPrepareForSleep(bool sleeping) {
    if (onChange_) {
        // The signal carries true before sleep and false after it, the reverse of onChange's
        // "awake".
        onChange_(!sleeping);
    }
}

void CSleepWatch::OnLock() {
    if (onLock_) {
        onLock_();
    }
}

}  // namespace m640::ui
