// Suspend, resume and the screen lock, where logind tells about them on the
// system bus.
#pragma once

#include <QDBusObjectPath>
#include <QObject>

#include <functional>

class QDBusPendingCallWatcher;

namespace m640::ui {

class CSleepWatch : public QObject {
    Q_OBJECT

  public:
    // `onChange` gets false before the system sleeps and true after it
    // wakes; `onLock` is called when this program's login session is about
    // to be locked.
    explicit CSleepWatch(std::function<void(bool awake)> onChange,
                         std::function<void()> onLock = {});
    // Listens from now on; false where there is no system bus to listen to.
    // The session to watch for the lock is asked of logind without waiting
    // for the answer: the one holding this process, or else the one named
    // by $XDG_SESSION_ID (a program started outside its session's process
    // tree).
    bool Start();
    // The session whose lock is listened to, once logind has named it.
    QString SessionPath() const { return session_.path(); }

  private slots:
    void OnPrepareForSleep(bool sleeping);
    void OnLock();

  private:
    void AskForSession(const QString& method, const QVariant& argument, bool lastTry);
    void ListenToSession(const QDBusObjectPath& path);

    std::function<void(bool awake)> onChange_;
    std::function<void()> onLock_;
    QDBusObjectPath session_;
};

}  // namespace m640::ui
