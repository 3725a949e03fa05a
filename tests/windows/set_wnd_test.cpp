// The settings window and the firmware updates through the main window,
// against the virtual keyboard and updater scripts of the test's own: the
// list of what can be updated, updaters run only from the program's
// "UpdateData" folder with their fixed arguments and no shell, their
// progress and outcome, a window that stays open while one runs, and the
// offer to update an old keyboard firmware.
#include "ui/set_wnd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "app/language.h"
#include "devices.h"
#include "devices/keyboard/keyboard_device.h"
#include "ui/app_setup.h"
#include "ui/toolkit/paint_manager.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using app::UpdateState;
using app::UpdateStatus;

// Fixture with a temporary program folder of its own, so the updaters are the scripts a test
// writes there. A test links the keyboard, installs scripts and then calls Open(), in that order:
// the list of entries is built inside Open(), from the linked devices and the folder set by
// LinkKeyboard().
class SetWndTest : public MainWindowTest {
  protected:
    void BeforeWindow() override {
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
        ASSERT_TRUE(programFolder_.isValid());
        // The script writer opens its file with std::ofstream, which creates no folders, so this
        // one must exist beforehand.
        QDir(programFolder_.path()).mkpath(QStringLiteral("UpdateData"));
    }
    // Ends in a slash, so callers append file names directly.
    std::string Folder() const { return programFolder_.path().toStdString() + "/"; }
    // The record lies beside the scripts. Every script of a test writes to this same file, so it
    // shows the last one that ran.
    std::string Recorded() const { return Folder() + "UpdateData/args.txt"; }
    // An updater that writes its arguments and working folder, says how far
    // it is, waits `seconds` and ends with `code`.
    void InstallUpdater(const char* name, int code, double seconds = 0.0,
                        const char* interpreter = "/bin/sh") {
        const std::string path = Folder() + "UpdateData/" + name;
        std::ofstream out(path);
        // The first redirect truncates the record, so a second run replaces the first. printf puts
        // each argument on a line of its own, and pwd then adds the working folder as the last
        // line. The progress line goes to standard output, where the window picks up the 40.
        out << "#!" << interpreter << "\n"
            << "printf '%s\\n' \"$@\" > '" << Recorded() << "'\n"
            << "pwd >> '" << Recorded() << "'\n"
            << "echo 'progress 40'\n"
            << "sleep " << seconds << "\n"
            << "exit " << code << "\n";
        // Closed before anything can run it: the text must be on disk in full, and Linux can
        // refuse to execute a file that is still open for writing.
        out.close();
        QFile::setPermissions(QString::fromStdString(path),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // A record that does not exist yet reads as an empty string, so tests may poll this before the
    // script has run.
    std::string ReadRecorded() const {
        std::ifstream in(Recorded());
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void LinkKeyboard(const char* links = "keyboard") {
        sim::PlugVirtualDevices(links, nullptr);
        // qWaitFor keeps the event loop turning while the link comes up. The device may not exist
        // on the first rounds, hence the null check.
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                devices::CVarkonUSBDevice* d = window->DeviceOfKind(devices::kKindKeyboard);
                return d != nullptr && d->commandTransport.IsConnected();
            },
            10000));
        // Must come before Open(), whose BuildUpdateList() call looks for updaters.
        window->SetUpdaterFolder(Folder());
    }
    // The window as the main window opens it, but not modal.
    std::unique_ptr<CSetWnd> Open() {
        auto w = std::make_unique<CSetWnd>();
        EXPECT_TRUE(w->Create(window.get(), QStringLiteral("SetWnd"), 0, 0, 630, 500));
        // A fixed day keeps the check date predictable. tm_year counts from 1900 and tm_mon from
        // 0, so 126, 11 and 14 read as 2026-12-14.
        std::tm today{};
        today.tm_year = 2026 - 1900;
        today.tm_mon = 11;
        today.tm_mday = 14;
        w->SetEntries(window->BuildUpdateList(), Folder() + "updatetime.config", today);
        w->show();
        return w;
    }
    // Returns a pointer into the window's own entries, or null when no row has that kind. Tests
    // keep it across StartUpdates() to watch state and progress change, so it must not outlive the
    // window.
    const app::UpdateEntry* Entry(const CSetWnd& w, app::UpdaterKind kind) {
        for (const auto& e : w.Entries()) {
            if (e.row.updater == kind) {
                return &e;
            }
        }
        return nullptr;
    }

    // Deletes the folder with its scripts and record when the fixture goes, so nothing carries
    // over to the next test.
    QTemporaryDir programFolder_;
};

// No script is installed here: the linked keyboard is still listed with its version, but has
// nothing to run, and the update button stays hidden.
TEST_F(SetWndTest, TheListSaysWhatCanBeUpdatedAndTheCheckIsDated) {
    LinkKeyboard();
    auto w = Open();
    const app::UpdateEntry* keyboard = Entry(*w, app::UpdaterKind::kKeyboard);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->state, UpdateState::kNoUpdater);  // said plainly
    EXPECT_EQ(app::UpdateVersionText(keyboard->row), "V0205");
    const app::UpdateEntry* program = Entry(*w, app::UpdaterKind::kApplication);
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(app::UpdateItemName(program->row), "AP");
    EXPECT_EQ(Entry(*w, app::UpdaterKind::kMouse), nullptr);  // not linked
    EXPECT_EQ(w->Status(), UpdateStatus::kNothing);           // no updater at all
    EXPECT_EQ(w->LastCheck(), "2026-12-14");
    EXPECT_FALSE(w->FindControl(QStringLiteral("update_fw_and_ap"))->IsVisible());
    EXPECT_TRUE(w->MayClose());
}

TEST_F(SetWndTest, AnUpdaterRunsFromUpdateDataWithItsFixedArgumentsAndTheWindowWaitsForIt) {
    LinkKeyboard();
    // The script sleeps for a second after reporting 40, which leaves time to see the running
    // state, try the close button and read the progress before it exits.
    InstallUpdater("keyboard-updater", 0, 1.0);
    auto w = Open();
    const app::UpdateEntry* keyboard = Entry(*w, app::UpdaterKind::kKeyboard);
    ASSERT_NE(keyboard, nullptr);
    EXPECT_EQ(keyboard->state, UpdateState::kNeedUpdate);
    EXPECT_TRUE(keyboard->checked);
    EXPECT_EQ(w->Status(), UpdateStatus::kAvailable);
    EXPECT_TRUE(w->FindControl(QStringLiteral("update_fw_and_ap"))->IsVisible());

    // Returns while the script is still running; the checks that follow depend on that.
    w->StartUpdates();
    EXPECT_EQ(keyboard->state, UpdateState::kUpdating);
    EXPECT_FALSE(w->MayClose());
    // The close button does nothing meanwhile.
    tk::TNotifyUI close{QStringLiteral("click"), w->FindControl(QStringLiteral("closebtn")), 0, 0};
    w->Notify(close);
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(QTest::qWaitFor([&] { return keyboard->progress == 40; }, 5000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return keyboard->state == UpdateState::kUpdated; }, 10000));
    // The shell's "$@" leaves out the program's own path, so the updater's name here is a real
    // argument. The version is the listed V0205 without its V. The folder is made canonical
    // because the temporary path may contain symbolic links that pwd shows resolved.
    EXPECT_EQ(
        ReadRecorded(),
        "--update\nkeyboard-updater\n--found-version\n0205\n" +
            QDir(QString::fromStdString(Folder() + "UpdateData")).canonicalPath().toStdString() +
            "\n");
    EXPECT_EQ(w->Status(), UpdateStatus::kUpToDate);
    EXPECT_TRUE(w->MayClose());
}

// Two ways to fail: the keyboard's script runs and exits with 3, while the program's cannot be
// executed at all. Only the second needs a message box.
TEST_F(SetWndTest, AFailedOrUnstartableUpdaterIsSaidAndOfferedAgain) {
    LinkKeyboard();
    InstallUpdater("keyboard-updater", 3);
    // An updater that cannot be started: its interpreter is missing.
    InstallUpdater("program-updater", 0, 0.0, "/nonexistent/interpreter");
    auto w = Open();
    // Set up before StartUpdates(), so that the box is answered whenever it opens.
    AnswerWhenOpen ok("confirm_btn");
    w->StartUpdates();
    const app::UpdateEntry* keyboard = Entry(*w, app::UpdaterKind::kKeyboard);
    const app::UpdateEntry* program = Entry(*w, app::UpdaterKind::kApplication);
    // Only the program's row is waited for. The keyboard's must have failed by then, so the test
    // also relies on the keyboard's updater finishing first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return program->state == UpdateState::kFailed; }, 10000));
    EXPECT_EQ(keyboard->state, UpdateState::kFailed);
    EXPECT_TRUE(ok.Answered());  // the updater that could not start was said
    // Both are offered again.
    EXPECT_TRUE(keyboard->checked);
    EXPECT_TRUE(program->checked);
    EXPECT_EQ(w->Status(), UpdateStatus::kAvailable);
    EXPECT_TRUE(w->MayClose());
}

TEST_F(SetWndTest, PickingALanguageSwitchesTheWholeInterface) {
    auto w = Open();
    auto* combo = w->Find<tk::CComboUI>(QStringLiteral("Language_combox_info"));
    ASSERT_NE(combo, nullptr);
    ASSERT_GT(combo->GetCount(), 1);
    const auto list = app::ReadLanguageList(
        (QCoreApplication::applicationDirPath() + "/DefaultData/Language.config").toStdString());
    // Looked up by file name, so the order in Language.config may change. The position in that
    // list is then used as the combo's index, so both must keep the same order.
    int chinese = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].file.find("zh_CN") != std::string::npos) {
            chinese = static_cast<int>(i);
        }
    }
    ASSERT_GE(chinese, 0);
    combo->SelectItem(chinese, false);
    tk::TNotifyUI pick{QStringLiteral("itemselect"), combo, static_cast<quintptr>(chinese), 0};
    w->Notify(pick);
    // The switch may finish after Notify() returns, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return CurrentLanguage() == chinese; }, 5000));
    // Reads the text property of the widget itself in the window that is already open: the new
    // language has to reach existing controls, not just windows created later.
    EXPECT_EQ(w->FindControl(QStringLiteral("laterbtn"))->GetWidget()->property("text").toString(),
              QStringLiteral("关闭"));
}

// The version is the link's own, as its USB device tells it: a keyboard of
// current firmware is not offered an update at its connection and is listed
// with its version; one of old firmware is offered one. Each case with a
// window of its own, so that what the window knows is this link's.
struct VersionCase {
    const char* link;
    uint16_t version;
    bool offered;
};

class KeyboardVersionTest : public SetWndTest, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(KeyboardVersionTest, AnUpdateIsOfferedOnlyWhenTheLinkTellsAnOldVersion) {
    const VersionCase& c = GetParam();
    sim::VirtualHidBus::Instance().SetVersion(c.link, c.version);
    {
        AnswerWhenOpen no("cancel_btn");
        LinkKeyboard(c.link);
        auto* keyboard = dynamic_cast<devices::CVarkonKeyboardDevice*>(
            window->DeviceOfKind(devices::kKindKeyboard));
        ASSERT_NE(keyboard, nullptr);
        // What the activation read reaches the window after its offer.
        ASSERT_TRUE(QTest::qWaitFor([&] { return keyboard->Known().KeyCount() != 0; }, 10000));
        EXPECT_EQ(no.Answered(), c.offered);
    }
    auto w = Open();
    const bool receiver = c.link == std::string_view(sim::kKeyboardReceiverNode);
    const app::UpdateEntry* entry =
        Entry(*w, receiver ? app::UpdaterKind::kReceiver : app::UpdaterKind::kKeyboard);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->row.version, c.version);
}

INSTANTIATE_TEST_SUITE_P(Links, KeyboardVersionTest,
                         ::testing::Values(VersionCase{sim::kKeyboardNode, 0x0205, false},
                                           VersionCase{sim::kKeyboardNode, 0x0204, true},
                                           VersionCase{sim::kKeyboardReceiverNode, 0x0104, false},
                                           VersionCase{sim::kKeyboardReceiverNode, 0x0103, true}));

TEST_F(SetWndTest, AnOldKeyboardFirmwareIsOfferedOncePerConnectionAndDecliningKeepsTheProgram) {
    LinkKeyboard("keyboard24g");
    InstallUpdater("receiver-updater", 0);
    bool quit = false;
    window->SetEndLoop([&quit] { quit = true; });
    {
        // The block limits how long this answerer lives, so it cannot answer a box meant for a
        // later step.
        AnswerWhenOpen no("cancel_btn");
        window->OnFirmwareOutdated(0x511C, 0x0103);
        EXPECT_TRUE(no.Answered());
    }
    EXPECT_FALSE(quit);
    EXPECT_TRUE(window->isVisible());
    {
        // Asked once per connection: no box this time.
        AnswerWhenOpen unexpected("cancel_btn");
        window->OnFirmwareOutdated(0x511C, 0x0103);
        // Gives a box that opens late the chance to show up before the check.
        QTest::qWait(100);
        EXPECT_FALSE(unexpected.Answered());
    }
    // Current firmware is never offered.
    window->OnFirmwareOutdated(0x511C, 0x0104);
    // A new connection is asked again; accepted, the receiver's updater runs.
    sim::VirtualHidBus::Instance().UnplugAll();
    // The old link must be seen to drop first. Otherwise the wait in LinkKeyboard() could be met
    // by the old connection, and the keyboard would not count as newly connected.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return !window->DeviceOfKind(devices::kKindKeyboard)->commandTransport.IsConnected();
        },
        10000));
    LinkKeyboard("keyboard24g");
    {
        AnswerWhenOpen yes("confirm_btn");
        window->OnFirmwareOutdated(0x511C, 0x0103);
        EXPECT_TRUE(yes.Answered());
    }
    // The redirect creates the file before printf fills it, so its existence only shows that the
    // script started.
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return QFile::exists(QString::fromStdString(Recorded())); }, 5000));
    const std::string expected = "--update\nreceiver-updater\n--found-version\n0103\n";
    // Longer than the expected text means the working folder has begun to arrive, so the four
    // argument lines before it are complete. Only that leading part is compared; the version
    // 0x0103 arrives as "0103".
    ASSERT_TRUE(QTest::qWaitFor([&] { return ReadRecorded().size() > expected.size(); }, 5000));
    EXPECT_EQ(ReadRecorded().substr(0, expected.size()), expected);
}

}  // namespace
}  // namespace m640::ui
