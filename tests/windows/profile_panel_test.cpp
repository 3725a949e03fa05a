// The profile panel of a device page as the user meets it in the main window:
// its buttons, name box, drop-down, file dialogs and messages, against a
// virtual keyboard.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

#include "devices.h"
#include "profiles/json_file.h"
#include "profiles/profile_commands.h"
#include "ui/app_setup.h"
#include "ui/device_profile.h"
#include "ui/file_dialogs.h"
#include "ui/main_wnd.h"
#include "ui/message_windows.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using devices::kKindKeyboard;
using devices::kKindMouse;

// Most tests link a virtual keyboard, press the panel's buttons and then look at three places that
// must agree: the drop-down, the panel's selection and the list file on disk. The selection
// changes at once, but the device takes the profile only in a delayed switch, which FinishSwitch
// waits for.
class ProfilePanelTest : public MainWindowTest {
  protected:
    void BeforeWindow() override {
        // The dialog filters are compared with their English texts, so the language must be loaded
        // before the window is built.
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
        // The export test expects the dialog to start in the home folder; a folder remembered from
        // an earlier test would change that.
        ForgetLastDialogFolder();
    }
    void TearDown() override {
        MainWindowTest::TearDown();
        // The dialog functions capture locals of the test by reference, and those are gone by now.
        // Empty functions take their place so that no later call can reach them.
        SetOpenFileDialog(FileDialogFn());
        SetSaveFileDialog(FileDialogFn());
    }

    bool WaitFor(const std::function<bool()>& condition, int ms = 10000) {
        // Events are processed during the wait, so timers and device signals go on running.
        return QTest::qWaitFor(condition, ms);
    }
    // The path ends with a slash, so file names can be appended directly.
    QString Folder(const char* device) const {
        return dataHome.path() + QStringLiteral("/M640-ARC-ONE/") + QLatin1String(device) +
               QLatin1Char('/');
    }
    // The keyboard, linked, and its profile panel.
    CDeviceProfileUI* LinkKeyboard() {
        sim::PlugVirtualDevices("keyboard", nullptr);
        devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
        // This helper returns a value, so it can't use ASSERT. Failures are recorded and the panel
        // may come back null, which each caller checks before going on.
        EXPECT_TRUE(WaitFor([&] { return keyboard->commandTransport.IsConnected(); }));
        auto* panel = dynamic_cast<CDeviceProfileUI*>(keyboard->profilePanel);
        EXPECT_NE(panel, nullptr);
        EXPECT_TRUE(panel != nullptr && panel->ProfilesStarted());
        return panel;
    }
    tk::Control* Find(const char* name) {
        // The search stays within the keyboard's page, so controls of other device pages are not
        // found.
        return tk::PaintManager::FindSubControlByName(window->DeviceOfKind(kKindKeyboard),
                                                      QString::fromLatin1(name));
    }
    void Click(const char* name) {
        tk::Control* c = Find(name);
        ASSERT_NE(c, nullptr) << name;
        // The click is sent to the window as a notification, not as a mouse event, so the button
        // needn't be on screen. A message box opens inside this call, which is why a MessageWatch
        // has to exist before it.
        tk::TNotifyUI click{QStringLiteral("click"), c, 0, 0};
        window->Notify(click);
    }
    tk::CEditUI* NameEdit() { return dynamic_cast<tk::CEditUI*>(Find("device_profile_name_edit")); }
    int StoredSelection(CDeviceProfileUI* panel) {
        // The file is loaded anew each time, so this checks what was saved and not what the panel
        // remembers.
        return profiles::CJsonFile()
            .Load(panel->List().GetProfileFolder() + profiles::kProfileListName)["profileselect"]
            .asInt();
    }
    // Waits out a profile switch; it must have been started.
    void FinishSwitch() {
        // Checked first because the wait below would succeed at once if no switch had been
        // started.
        ASSERT_TRUE(window->ProfileSwitchPending());
        ASSERT_TRUE(WaitFor([&] { return !window->ProfileSwitchPending(); }, 3000));
    }
};

TEST_F(ProfilePanelTest, TheFactoryMakesThePanel) {
    tk::Control* c =
        tk::ControlFactory::Instance().CreateControl(QStringLiteral("CDeviceProfileUI"));
    ASSERT_NE(c, nullptr);
    EXPECT_NE(c->GetInterface(QStringLiteral("DeviceProfile")), nullptr);
    // The control was made without a parent, so nothing else deletes it; it goes through its
    // widget.
    delete c->GetWidget();
}

TEST_F(ProfilePanelTest, ProfileFoldersAreMadeAtTheFirstLink) {
    // Pages exist from the start; their folders do not.
    EXPECT_FALSE(QDir(Folder("keyboard")).exists());
    EXPECT_FALSE(QDir(Folder("mouse")).exists());
    CDeviceProfileUI* panel = LinkKeyboard();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(QFile::exists(Folder("keyboard") + QStringLiteral("ProfileList.ini")));
    EXPECT_TRUE(QFile::exists(panel->GetCurrentProfilePath().c_str()));
    EXPECT_EQ(panel->Combo()->GetCount(), 1);
    // Checked again after the link: linking the keyboard makes the keyboard's folder only.
    EXPECT_FALSE(QDir(Folder("mouse")).exists());
}

TEST_F(ProfilePanelTest, NewShowsTheProfileNowSelected) {
    CDeviceProfileUI* panel = LinkKeyboard();
    ASSERT_NE(panel, nullptr);
    {
        // The watch presses confirm in the question that the click raises. The inner block ends it
        // right afterwards, so it can't answer any later message.
        MessageWatch confirm("confirm_btn");
        Click("device_add_btn");
        EXPECT_EQ(confirm.texts, QStringList{QStringLiteral("message_text_27")});
    }
    ASSERT_EQ(panel->Combo()->GetCount(), 2);
    // The drop-down, the panel and the file must all name the new profile already here, before the
    // delayed switch has run.
    EXPECT_EQ(panel->Combo()->GetCurSel(), 1);
    EXPECT_EQ(panel->GetSelectedIndex(), 1);
    EXPECT_EQ(StoredSelection(panel), 1);
    EXPECT_EQ(NameEdit()->GetText(), "profile2");
    FinishSwitch();
    EXPECT_EQ(panel->GetSelectedIndex(), 1);
    EXPECT_EQ(panel->GetCurrentProfilePath(), panel->List().GetProfilePathAt(1));
}

TEST_F(ProfilePanelTest, DeletingTheSelectedProfileSwitchesToItsNeighbour) {
    // The neighbour is an index in the list after the deletion. Deleting A at 0 moves B into 0;
    // deleting B at 1 selects A at 0; deleting C at 2 selects B at 1.
    const struct {
        int selected;
        int neighbour;
        QStringList remaining;
    } cases[] = {
        {0, 0, {"B", "C"}},
        {1, 0, {"A", "C"}},
        {2, 1, {"A", "B"}},
    };
    CDeviceProfileUI* panel = LinkKeyboard();
    ASSERT_NE(panel, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selected);
        // Three profiles A, B, C; the device on the one to delete.
        while (panel->List().Names().size() > 1) {
            // The round before leaves two profiles, so the list is first cut down to one. The last
            // one can't be deleted, hence the loop's limit.
            ASSERT_EQ(panel->List().DeleteProfile(), profiles::ProfileResult::kDone);
        }
        for (int i = 1; i < 3; ++i) {
            ASSERT_EQ(panel->List().NewProfile(), profiles::ProfileResult::kDone);
        }
        for (int i = 0; i < 3; ++i) {
            // Renaming works on the selected profile, so each one is selected before it gets its
            // letter: 0 becomes A, 1 becomes B, 2 becomes C.
            ASSERT_TRUE(panel->SelectProfile(i, false));
            ASSERT_EQ(panel->List().RenameProfile(std::string(1, char('A' + i))),
                      profiles::ProfileResult::kDone);
        }
        // Making the profiles starts switches as well. They have to be over, or FinishSwitch below
        // could wait for one of them instead of the switch that the deletion starts.
        ASSERT_TRUE(WaitFor([&] { return !window->ProfileSwitchPending(); }, 3000));
        ASSERT_TRUE(panel->SelectProfile(c.selected, false));
        const std::string deleted = panel->GetCurrentProfilePath();
        // Taken before the deletion, while the old indexes hold: the neighbour of 0 is still at 1,
        // that of 2 is at 1 too. Comparing paths later proves that the same profile was chosen,
        // not just the same index.
        const std::string neighbour =
            panel->List().GetProfilePathAt(c.selected == 0 ? 1 : c.selected - 1);

        {
            MessageWatch confirm("confirm_btn");
            Click("device_sub_btn");
            EXPECT_EQ(confirm.texts, QStringList{QStringLiteral("message_text_30")});
        }
        QStringList shown;
        for (int i = 0; i < panel->Combo()->GetCount(); ++i) {
            shown << panel->Combo()->GetItemText(i);
        }
        EXPECT_EQ(shown, c.remaining);
        EXPECT_EQ(panel->Combo()->GetCurSel(), c.neighbour);
        FinishSwitch();
        EXPECT_EQ(panel->GetSelectedIndex(), c.neighbour);
        EXPECT_EQ(panel->GetCurrentProfilePath(), neighbour);
        EXPECT_EQ(StoredSelection(panel), c.neighbour);
        EXPECT_FALSE(QFile::exists(QString::fromStdString(deleted)));
        EXPECT_EQ(NameEdit()->GetText(), c.remaining[c.neighbour]);
    }
}

TEST_F(ProfilePanelTest, TheOnlyProfileIsKeptAndTheUserToldWhy) {
    CDeviceProfileUI* panel = LinkKeyboard();
    ASSERT_NE(panel, nullptr);
    MessageWatch watch;  // Escape
    Click("device_sub_btn");
    EXPECT_EQ(watch.texts, QStringList{QString::fromLatin1(profiles::kMessageOnlyProfile)});
    EXPECT_EQ(panel->Combo()->GetCount(), 1);
    // A refused deletion leaves the selection alone, so no switch may be started.
    EXPECT_FALSE(window->ProfileSwitchPending());
}

TEST_F(ProfilePanelTest, EnterInTheNameBoxRenamesAndLongNamesAreRefused) {
    CDeviceProfileUI* panel = LinkKeyboard();
    ASSERT_NE(panel, nullptr);
    panel->ShowMenu(true);
    tk::CEditUI* edit = NameEdit();
    ASSERT_NE(edit, nullptr);
    // Setting the text doesn't rename anything yet; the Return key does.
    edit->setText(QStringLiteral("Arena"));
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(panel->Combo()->GetItemText(0), "Arena");

    // Eight characters over the limit. The box takes them all, and the length is checked only when
    // Return is pressed.
    const QString tooLong(static_cast<int>(profiles::kMaxProfileNameLength) + 8, QLatin1Char('n'));
    edit->clear();
    QTest::keyClicks(edit, tooLong);
    EXPECT_EQ(edit->GetText(), tooLong) << "typing is not cut short";
    MessageWatch watch;
    QTest::keyClick(edit, Qt::Key_Return);
    EXPECT_EQ(watch.texts, QStringList{QString::fromLatin1(profiles::kMessageNameTooLong)});
    // The refused name must not replace the earlier one in the list.
    EXPECT_EQ(panel->Combo()->GetItemText(0), "Arena");
}

TEST_F(ProfilePanelTest, ProfileNamesShowAsTyped) {
    CDeviceProfileUI* panel = LinkKeyboard();
    ASSERT_NE(panel, nullptr);
    // A name that is also a text identifier.
    ASSERT_EQ(panel->List().RenameProfile("message_text_5"), profiles::ProfileResult::kDone);
    tk::CComboUI* combo = panel->Combo();
    // Qt's own accessors are used here because they give the text on display, where an identifier
    // turned into its translation would show up.
    EXPECT_EQ(combo->itemText(0), "message_text_5");
    EXPECT_EQ(combo->toolTip(), "message_text_5");
    EXPECT_EQ(NameEdit()->text(), "message_text_5");
    EXPECT_EQ(NameEdit()->toolTip(), "message_text_5");
    // A change of language leaves it alone.
    combo->ReloadText();
    NameEdit()->ReloadText();
    EXPECT_EQ(combo->itemText(0), "message_text_5");
    EXPECT_EQ(combo->toolTip(), "message_text_5");
    EXPECT_EQ(NameEdit()->toolTip(), "message_text_5");
}

TEST_F(ProfilePanelTest, ExportAndImportDialogs) {
    CDeviceProfileUI* panel = LinkKeyboard();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->List().RenameProfile("Arena"), profiles::ProfileResult::kDone);
    QTemporaryDir target;
    ASSERT_TRUE(target.isValid());
    const QStringList filters{QStringLiteral("Profile files (*.json)"),
                              QStringLiteral("All files (*)")};

    // Export: from the home folder, the profile's name proposed; typed
    // without an extension.
    FileDialogRequest asked;
    // Stands in for the real dialog: it keeps the request for the checks below and answers as if
    // the user had typed a name.
    SetSaveFileDialog([&](QWidget*, const FileDialogRequest& r) {
        asked = r;
        return target.path() + QStringLiteral("/mine");
    });
    Click("device_export_btn");
    EXPECT_EQ(asked.folder, QDir::homePath());
    EXPECT_EQ(asked.fileName, "Arena.json");
    EXPECT_EQ(asked.filters, filters);
    EXPECT_EQ(asked.StartPath(), QDir::homePath() + QStringLiteral("/Arena.json"));
    // The answer was "mine" with no extension, so the export has to add ".json" itself.
    const QString exported = target.path() + QStringLiteral("/mine.json");
    ASSERT_TRUE(QFile::exists(exported));

    // Import: where the export went. The file shows under the profile filter
    // and comes back as a profile of its own.
    SetOpenFileDialog([&](QWidget*, const FileDialogRequest& r) {
        asked = r;
        return exported;
    });
    Click("device_import_btn");
    // The export's folder is remembered and used for the import as well, in place of the home
    // folder.
    EXPECT_EQ(asked.folder, target.path());
    EXPECT_TRUE(asked.fileName.isEmpty());
    EXPECT_EQ(asked.filters, filters);
    ASSERT_EQ(panel->Combo()->GetCount(), 2);
    // The new profile is named after the file, "mine", and not after the exported profile,
    // "Arena".
    EXPECT_EQ(panel->Combo()->GetItemText(1), "mine");

    // A file that is no profile: said so, nothing added.
    const QString picture = target.path() + QStringLiteral("/picture.png");
    {
        QFile f(picture);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("\x89PNG\r\n\x1a\n");
    }
    // The filters don't bind this function, so the picture gets as far as the import, which has to
    // refuse it.
    SetOpenFileDialog([&](QWidget*, const FileDialogRequest&) { return picture; });
    MessageWatch watch;
    Click("device_import_btn");
    EXPECT_EQ(watch.texts, QStringList{QString::fromLatin1(profiles::kMessageNotAProfile)});
    EXPECT_EQ(panel->Combo()->GetCount(), 2);
}

TEST_F(ProfilePanelTest, ASwitchThatLoadedShowsNoMessage) {
    CDeviceProfileUI* panel = LinkKeyboard();
    ASSERT_NE(panel, nullptr);
    // Making a profile through the list also starts a delayed switch, with no click and no
    // question, so a message seen below could come only from the switches.
    ASSERT_EQ(panel->List().NewProfile(), profiles::ProfileResult::kDone);
    MessageWatch watch;
    FinishSwitch();
    // Choosing the first entry again starts a second switch, this time back to a profile that was
    // loaded before.
    panel->Combo()->SelectItem(0, true);
    FinishSwitch();
    EXPECT_EQ(panel->GetSelectedIndex(), 0);
    EXPECT_TRUE(watch.texts.isEmpty());
}

TEST_F(ProfilePanelTest, ASwitchForAKeyboardThatWentMeanwhileOnlyChangesTheSelection) {
    CDeviceProfileUI* panel = LinkKeyboard();
    ASSERT_NE(panel, nullptr);
    {
        MessageWatch confirm("confirm_btn");
        Click("device_add_btn");
    }
    devices::CVarkonUSBDevice* keyboard = window->DeviceOfKind(kKindKeyboard);
    ASSERT_TRUE(keyboard->WaitForDevice(10000));
    // Read only after the device has caught up, as this path is compared again once the keyboard
    // is gone.
    const std::string loaded = keyboard->ProfileData()->GetProfilePath();
    // The keyboard goes before the delayed switch runs.
    sim::VirtualHidBus::Instance().UnplugAll();
    // The loss must be noticed while the switch is still waiting, since FinishSwitch first demands
    // a pending one.
    ASSERT_TRUE(WaitFor([&] { return !keyboard->commandTransport.IsConnected(); }));
    FinishSwitch();
    // The switch still runs to its end: the panel keeps the new profile at 1, while the keyboard's
    // data stays with the path loaded before.
    EXPECT_EQ(panel->GetSelectedIndex(), 1);
    EXPECT_EQ(keyboard->ProfileData()->GetProfilePath(), loaded) << "a gone keyboard was switched";
}

}  // namespace
}  // namespace m640::ui
