// Process entry: private fonts, one instance per user, the skin, the main
// window and its loop; everything undone in reverse order at the end.
#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QMetaObject>

#include <thread>

#include "devices.h"
#include "devices/device_tables.h"
#include "devices/headset/conf_lib.h"
#include "devices/headset/headset_identity.h"
#include "devlink/device_identity.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/debug_log.h"
#include "platform/message_socket.h"
#include "ui/app_setup.h"
#include "ui/main_wnd.h"
#include "ui/toolkit/layout_log.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"

Q_LOGGING_CATEGORY(lcDevLink, "m640.devlink")

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 572;

}  // namespace

int main(int argc, char** argv) {
    // Where the start-up time goes, in the debug log (bench/startup.sh).
    QElapsedTimer sinceStart;
    sinceStart.start();
    const auto mark = [&sinceStart](const char* step) {
        m640::debuglog::Write(m640::debuglog::kDevLink,
                              std::string("start-up: ") + step + " done at " +
                                  std::to_string(sinceStart.elapsed()) + " ms");
    };
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("M640-ARC-ONE"));
    QApplication::setQuitOnLastWindowClosed(false);  // the tray keeps the program
    m640::debuglog::SetSink([](std::string_view category, std::string_view text) {
        const QString line = QString::fromUtf8(text.data(), static_cast<int>(text.size()));
        if (category == m640::debuglog::kWarning) {
            qWarning().noquote() << "M640-ARC-ONE:" << line;
        } else {
            qCDebug(lcDevLink).noquote() << line;
        }
    });
    if (m640::debuglog::Enabled()) {
        QLoggingCategory::setFilterRules(QStringLiteral("m640.devlink.debug=true"));
        // Where the named controls are, for the scripts that click them.
        tk::StartLayoutLog([](const QString& line) {
            m640::debuglog::Write(m640::debuglog::kDevLink, line.toStdString());
        });
    }
    mark("application");
    const QString programFolder = QString::fromStdString(m640::platform::ProgramFolder());
    m640::ui::LoadPrivateFonts(programFolder);
    mark("fonts");

    // One instance per user: a later start brings the first one forward.
    m640::platform::MessageServer server;
    switch (server.ClaimInstance()) {
        case m640::platform::MessageServer::Claim::AlreadyRunning:
            m640::platform::SendMessageToInstance(
                {std::string(m640::platform::kInstanceMessage), 0, 1, {}});
            return 0;
        case m640::platform::MessageServer::Claim::Failed:
            qWarning("M640-ARC-ONE: cannot set up the message socket; running without it");
            break;
        case m640::platform::MessageServer::Claim::Primary:
            break;
    }

    // What saves killed mid-write left behind (only the first instance gets
    // here, so no save of ours is under way).
    if (const int stale =
            m640::platform::RemoveStaleTemporaryFiles(m640::platform::AppDataFolder());
        stale > 0) {
        m640::debuglog::Write(m640::debuglog::kDevLink,
                              "removed " + std::to_string(stale) + " stale temporary files");
    }

    if (!m640::ui::LoadSkin(programFolder)) {
        qWarning("M640-ARC-ONE: the skin in %s/skin could not be read", qPrintable(programFolder));
    }
    mark("skin");
    // Also what `m640ctl virtual` plugs in and out later, from the server's
    // thread only.
    auto virtualDevices = m640::sim::PlugVirtualDevicesFromEnvironment();
    // Before the window's scan starts and its pages are built.
    m640::devices::headset::ApplyHeadsetIdentity(virtualDevices.headset != nullptr);
    {
        // The headset's sound: the virtual headset's, or its card's.
        const auto [vendorId, productId] = m640::devlink::HeadsetIdentity();
        m640::devices::headset::SetHeadsetAudioSetup(m640::devices::headset::MakeHeadsetAudioSetup(
            virtualDevices.headset != nullptr, m640::sim::VirtualStateFolder(), vendorId,
            productId));
    }
    m640::ui::ApplyLanguage(m640::ui::StartLanguageIndex());
    mark("language");

    auto* window = new m640::ui::CMainWnd();
    window->SetPagesAfterFirstPaint(true);
    if (!window->Create(nullptr, QStringLiteral("M640-ARC-ONE"), 0, 0, kWidth, kHeight)) {
        qCritical("M640-ARC-ONE: the main window layout could not be built");
        delete window;
        return 0;
    }
    mark("window");
    window->CenterWindow();
    window->show();
    mark("show");

    QPointer<m640::ui::CMainWnd> target = window;
    server.Start([target, &virtualDevices](
                     const m640::platform::Message& m) -> std::optional<m640::platform::Reply> {
        if (m.name == m640::platform::kVirtualDeviceMessage) {
            // The virtual bus joins the HID bus on first use, so a start
            // without virtual devices takes them too.
            return m640::sim::AnswerVirtualDeviceMessage(m, m640::sim::VirtualHidBus::Instance(),
                                                         virtualDevices);
        }
        if (m.name == m640::platform::kDeviceListRequestMessage) {
            return m640::platform::Reply{5, m640::devices::BuildDeviceListRecord({2, 3, 0, 2})};
        }
        const unsigned number = m640::ui::MessageNumberOf(m.name);
        if (number != 0 && target) {
            target->PostMessage(number, static_cast<quintptr>(m.wParam),
                                static_cast<qintptr>(m.lParam));
        }
        return std::nullopt;
    });

    // Other programs of the user learn that the program is there (and takes
    // the lighting): a broadcast on Linux reaches every per-user socket that
    // listens the way ours does (docs/messages.md). Off the window's thread,
    // so that a slow peer never holds up the first paint.
    std::thread announce([] {
        (void)m640::platform::BroadcastMessage(
            {std::string(m640::platform::kAnnounceMessage), 1, 1, {}},
            m640::platform::MessageFolder());
    });

    const int rc = QApplication::exec();
    announce.join();
    server.Stop();
    window->Shutdown();
    delete window;
    tk::ResourceManager::Instance().RemovePrivateFonts();
    (void)rc;
    return 0;
}
