// What logind says on the system bus, from a stand-in logind on a private
// bus: suspend and resume, and the lock of this program's own session (not
// of another one), found by process or else by $XDG_SESSION_ID.
#include "ui/sleep_watch.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QProcess>
#include <QStandardPaths>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace m640::ui {
namespace {

const QString kOurs = QStringLiteral("/org/freedesktop/login1/session/_32");
const QString kOther = QStringLiteral("/org/freedesktop/login1/session/_7");

// Answers which session holds a process, or by id; names the session the
// test says, or none.
class FakeLogin : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

  public:
    QString byPid;  // empty: "no session holds that process"
    QString byId;   // the session of id "c2"

  public slots:
    QDBusObjectPath GetSessionByPID(uint) {
        if (byPid.isEmpty()) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSessionForPID"),
                           QStringLiteral("no session"));
            return {};
        }
        return QDBusObjectPath(byPid);
    }
    QDBusObjectPath GetSession(const QString& id) {
        if (id != QLatin1String("c2") || byId.isEmpty()) {
            sendErrorReply(QStringLiteral("org.freedesktop.login1.NoSuchSession"),
                           QStringLiteral("no such session"));
            return {};
        }
        return QDBusObjectPath(byId);
    }
};

// The private bus, started once; the program's "system bus" is this one.
QProcess* g_bus = nullptr;

class SleepWatchTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (g_bus == nullptr) {
            GTEST_SKIP() << "no dbus-daemon to run a private bus";
        }
        login_ = QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"),
                                               QStringLiteral("fake-login"));
        ASSERT_TRUE(login_.isConnected());
        ASSERT_TRUE(login_.registerObject(QStringLiteral("/org/freedesktop/login1"), &fake_,
                                          QDBusConnection::ExportAllSlots));
        ASSERT_TRUE(login_.registerService(QStringLiteral("org.freedesktop.login1")));
    }
    void TearDown() override {
        if (g_bus != nullptr) {
            login_.unregisterService(QStringLiteral("org.freedesktop.login1"));
            login_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
            QDBusConnection::disconnectFromBus(QStringLiteral("fake-login"));
        }
        qunsetenv("XDG_SESSION_ID");
    }
    void Send(const QString& path, const char* interface, const char* name,
              const QVariantList& args = {}) {
        QDBusMessage signal =
            QDBusMessage::createSignal(path, QLatin1String(interface), QLatin1String(name));
        signal.setArguments(args);
        ASSERT_TRUE(login_.send(signal));
    }
    void LockSession(const QString& path) { Send(path, "org.freedesktop.login1.Session", "Lock"); }

    QDBusConnection login_{QString()};
    FakeLogin fake_;
};

TEST_F(SleepWatchTest, SleepAndWakeAreTold) {
    std::vector<bool> told;
    CSleepWatch watch([&](bool awake) { told.push_back(awake); });
    ASSERT_TRUE(watch.Start());
    // Each signal once the one before was heard, as the system sends them
    // (the machine sleeps between): two signals sent back to back were once
    // heard in the other order on a loaded machine.
    Send(QStringLiteral("/org/freedesktop/login1"), "org.freedesktop.login1.Manager",
         "PrepareForSleep", {true});
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.size() == 1; }, 5000));
    Send(QStringLiteral("/org/freedesktop/login1"), "org.freedesktop.login1.Manager",
         "PrepareForSleep", {false});
    EXPECT_TRUE(QTest::qWaitFor([&] { return told.size() == 2; }, 5000));
    EXPECT_EQ(told, (std::vector<bool>{false, true}));
}

TEST_F(SleepWatchTest, OnlyTheLockOfOurOwnSessionIsHeard) {
    const struct {
        const char* what;
        QString byPid;
        QString byId;
        const char* sessionId;
        QString heard;  // the session whose lock is heard; empty: none
    } cases[] = {
        {"the session holding the process", kOurs, QString(), nullptr, kOurs},
        {"started outside its session: the one named by XDG_SESSION_ID", QString(), kOurs, "c2",
         kOurs},
        {"no session at all: nothing to lock", QString(), QString(), nullptr, QString()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fake_.byPid = c.byPid;
        fake_.byId = c.byId;
        if (c.sessionId != nullptr) {
            qputenv("XDG_SESSION_ID", c.sessionId);
        } else {
            qunsetenv("XDG_SESSION_ID");
        }
        int locks = 0;
        CSleepWatch watch([](bool) {}, [&] { ++locks; });
        ASSERT_TRUE(watch.Start());
        if (c.heard.isEmpty()) {
            QTest::qWait(300);  // logind's answers come and go
            EXPECT_TRUE(watch.SessionPath().isEmpty());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return !watch.SessionPath().isEmpty(); }, 5000));
        EXPECT_EQ(watch.SessionPath(), c.heard);
        LockSession(kOther);
        LockSession(kOurs);
        EXPECT_TRUE(QTest::qWaitFor([&] { return locks > 0; }, 5000));
        QTest::qWait(100);
        EXPECT_EQ(locks, 1) << "another session's lock is not ours";
    }
}

}  // namespace
}  // namespace m640::ui

// A private bus stands in for the system bus before anything connects to it.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    QProcess bus;
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (!daemon.isEmpty()) {
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"),
                           QStringLiteral("--print-address")});
        if (bus.waitForStarted(5000) && bus.waitForReadyRead(5000)) {
            const QByteArray address = bus.readLine().trimmed();
            if (!address.isEmpty()) {
                qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
                m640::ui::g_bus = &bus;
            }
        }
    }
    const int rc = RUN_ALL_TESTS();
    if (bus.state() != QProcess::NotRunning) {
        bus.kill();
        bus.waitForFinished(5000);
    }
    return rc;
}

#include "sleep_watch_test.moc"
