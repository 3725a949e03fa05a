// The mouse's fire-key panel through the main window, against the virtual
// mouse: shots chosen and edited, every edit in the preset file at once,
// reset, import and export.
#include "ui/shoot_panel.h"

#include <QFile>
#include <QTest>

#include <gtest/gtest.h>

#include "devices.h"
#include "devices/mouse/mouse_blocks.h"
#include "firmware.h"
#include "platform/app_paths.h"
#include "profiles/json_file.h"
#include "ui/file_dialogs.h"
#include "ui/toolkit/paint_manager.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

// Fixture that drives the panel by notifications sent to the main window and checks the outcome in
// three places: the controls' text, the preset files on disk and the virtual mouse's memory.
// LinkMouse() has to run first in each test, as the other helpers use the pointers it sets.
class ShootPanelTest : public MainWindowTest {
  protected:
    void BeforeWindow() override {
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
    }
    // The dialog replacements outlive a test, and their lambdas hold references to locals of the
    // test body. They are dropped here so that no later test can call them.
    void TearDown() override {
        SetOpenFileDialog(FileDialogFn());
        SetSaveFileDialog(FileDialogFn());
        MainWindowTest::TearDown();
    }
    // The mouse linked and its panel started on its folder.
    void LinkMouse() {
        firmware_ = sim::PlugVirtualDevices("mouse", nullptr).mouse;
        mouse_ = window->DeviceOfKind(devices::kKindMouse);
        ASSERT_NE(mouse_, nullptr);
        // Find() searches below mouse_, so the device pointer has to be set before this.
        panel_ = dynamic_cast<CShootControlUI*>(Find("ShootControlItem"));
        ASSERT_NE(panel_, nullptr);
        // The tests read the preset store and its files straight away, so the panel must have
        // finished starting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->IsStarted(); }, 10000));
    }
    tk::Control* Find(const char* name) {
        return tk::PaintManager::FindSubControlByName(mouse_, QString::fromLatin1(name));
    }
    // Hands the window the notification a control would raise, without real mouse or keyboard
    // events. The assertion leaves only this helper, not the calling test.
    void Send(const char* type, const char* control) {
        tk::Control* c = Find(control);
        ASSERT_NE(c, nullptr) << control;
        tk::TNotifyUI msg{QString::fromLatin1(type), c, 0, 0};
        window->Notify(msg);
    }
    // The state is set first and the notification sent by hand afterwards, so the handler finds
    // the option already in its new state.
    void Select(const char* option, bool on = true) {
        dynamic_cast<tk::IOption*>(Find(option))->Selected(on);
        Send("selectchanged", option);
    }
    // An edit is taken over when the field loses the focus, so setting the text alone would change
    // nothing in the preset.
    void Type(const char* edit, const char* text) {
        Find(edit)->SetText(QString::fromLatin1(text));
        Send("killfocus", edit);
    }
    QString Text(const char* name) { return Find(name)->GetText(); }
    std::string PresetFile(int n) const { return panel_->Store()->PresetPath(n).string(); }
    // Loads the file anew on each call, so checks see what was written and not what the panel
    // holds in memory.
    Json::Value Events(int n) const { return profiles::CJsonFile().Load(PresetFile(n))["Events"]; }
    static QByteArray Bytes(const std::string& path) {
        QFile f(QString::fromStdString(path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // The firmware's fields are shared with the code that serves the device, so tests read and
    // change them under its Mutex().
    std::shared_ptr<sim::MouseFirmware> firmware_;
    // Both pointers are borrowed from the window's control tree and are not deleted here.
    devices::CVarkonUSBDevice* mouse_ = nullptr;
    CShootControlUI* panel_ = nullptr;
};

TEST_F(ShootPanelTest, StartsOnTheShippedPresetsAndMovesBetweenShots) {
    LinkMouse();
    // Each preset file starts as the shipped one.
    const std::string shipped = platform::ProgramFolder() + "DefaultData/" + "ShootData_2.Shoot";
    EXPECT_EQ(Bytes(PresetFile(2)), Bytes(shipped));
    EXPECT_EQ(panel_->GetPresetIndex(), 0);
    EXPECT_EQ(panel_->GetShotIndex(), 0);

    struct Step {
        std::function<void()> act;
        int preset;
        int shot;
    };
    // The steps run in order, each starting where the one before ended. Shots run from 0 to 29:
    // asking for 35 is held to 29, "next" stays there, and "prev" then gives 28. Changing the
    // preset keeps the shot.
    const Step steps[] = {
        {[&] { Send("click", "bullet_selected_prev"); }, 0, 0},  // stays at the first
        {[&] { Select("bullet_op_7"); }, 0, 7},
        {[&] { Select("shoot_gun_op_2"); }, 2, 7},  // the same shot of the other preset
        {[&] { panel_->SelectShot(35); }, 2, 29},
        {[&] { Send("click", "bullet_selected_next"); }, 2, 29},
        {[&] { Send("click", "bullet_selected_prev"); }, 2, 28},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(panel_->GetPresetIndex(), s.preset);
        EXPECT_EQ(panel_->GetShotIndex(), s.shot);
        // The label counts from 1, so shot 28 shows as 29.
        EXPECT_EQ(Text("bullet_select_index"), QString::number(s.shot + 1));
    }
    // What shows is the file's shot.
    const shoot::Shot shot = shoot::ReadShot(profiles::CJsonFile().Load(PresetFile(2)), 28);
    EXPECT_EQ(Text("bullet_y_eidt"), QString::number(shot.y));
    EXPECT_EQ(Text("bullet_delay_eidt"), QString::number(shot.delay));

    // Saved to the mouse: its fire-key memory holds the four presets, in
    // one begin/end session.
    Type("bullet_x_eidt", "42");
    // Counted in a lambda so that the lock is released on return. Holding it through the save
    // would keep the firmware from taking its packets.
    const int sessions = [&] {
        std::lock_guard<std::mutex> lock(firmware_->Mutex());
        return firmware_->sessions;
    }();
    Send("click", "shootdate_save_btn");
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            std::lock_guard<std::mutex> lock(firmware_->Mutex());
            return firmware_->sessions > sessions;
        },
        10000));
    // Built from the store after the edit, so the comparison includes the typed 42 and cannot pass
    // on shipped data alone.
    const std::vector<uint8_t> block = devices::mouse::BuildShootBlock(*panel_->Store());
    std::lock_guard<std::mutex> lock(firmware_->Mutex());
    // The mouse's memory may be larger than the block, so only the block's length is compared.
    ASSERT_GE(firmware_->shoot.size(), block.size());
    EXPECT_TRUE(std::equal(block.begin(), block.end(), firmware_->shoot.begin()));
    EXPECT_EQ(firmware_->writesOutsideSession, 0);
}

TEST_F(ShootPanelTest, SavingToAMouseThatRefusesSaysSo) {
    LinkMouse();
    {
        std::lock_guard<std::mutex> lock(firmware_->Mutex());
        firmware_->faults.statusOnPacket = 3;  // a packet of the block, after the begin
    }
    // Watching starts before the click, so a box that opens at once is not missed.
    MessageWatch answer("confirm_btn");
    Send("click", "shootdate_save_btn");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !answer.texts.isEmpty(); }, 10000));
    // The text compared is the message's key, not its translation.
    EXPECT_EQ(answer.texts[0], QStringLiteral("shoot_save_failed"));
    // The session was ended all the same.
    std::lock_guard<std::mutex> lock(firmware_->Mutex());
    EXPECT_FALSE(firmware_->sessionOpen);
}

TEST_F(ShootPanelTest, EveryEditIsInThePresetFileAtOnceAndHeldToWhatTheMousePlays) {
    LinkMouse();
    // The file holds 180 events for 30 shots, six per shot, so shot 2 starts at event 2 * 6 = 12
    // and its horizontal move is event 14.
    Select("bullet_op_2");
    Select("bullet_x_check");  // left, kept without waiting for an edit
    Json::Value e = Events(0);
    EXPECT_EQ(e[14]["Action"].asString(), "down");
    EXPECT_EQ(Text("bullet_x_check"), QStringLiteral("mouse_move_to_left_text"));

    Type("bullet_x_eidt", "3");
    Type("bullet_y_eidt", "12");
    Type("bullet_delay_eidt", "90");
    e = Events(0);
    ASSERT_EQ(e.size(), 180u);
    // Columns are Action, Type, Button and Delay for events 12 to 17. The typed x of 3 lands in
    // the Button of event 14, whose "down" means left. The y of 12 and the delay of 90 land in
    // event 15.
    const char* expected[6][4] = {{"down", "1", "1", "10"}, {"up", "1", "1", "0"},
                                  {"down", "4", "3", "5"},  {"up", "5", "12", "90"},
                                  {"down", "4", "0", "0"},  {"up", "5", "0", "0"}};
    for (int i = 0; i < 6; ++i) {
        const Json::Value& ev = e[12 + i];
        SCOPED_TRACE(i);
        EXPECT_EQ(ev["Action"].asString(), expected[i][0]);
        EXPECT_EQ(ev["Type"].asString(), expected[i][1]);
        EXPECT_EQ(ev["Button"].asString(), expected[i][2]);
        // asString() would also accept a delay stored as text, so the number type is checked
        // separately.
        EXPECT_TRUE(ev["Delay"].isIntegral());
        EXPECT_EQ(ev["Delay"].asString(), expected[i][3]);
    }
    // Past what the mouse plays, or no number: held, and shown held.
    Type("bullet_x_eidt", "300");
    Type("bullet_delay_eidt", "abc");
    EXPECT_EQ(Text("bullet_x_eidt"), QStringLiteral("255"));
    EXPECT_EQ(Text("bullet_delay_eidt"), QStringLiteral("0"));
    e = Events(0);
    EXPECT_EQ(e[14]["Button"].asInt(), 255);
    EXPECT_EQ(e[15]["Delay"].asInt(), 0);
    // The other shots are the shipped ones still.
    const Json::Value shipped =
        profiles::CJsonFile().Load(platform::ProgramFolder() + "DefaultData/ShootData_0.Shoot");
    // Event 6 is the first event of shot 1, the neighbour just before the edited shot.
    EXPECT_EQ(e[6], shipped["Events"][6]);

    // Reset brings the shipped preset back and shows it.
    Send("click", "shootdate_reset_btn");
    EXPECT_EQ(Events(0), shipped["Events"]);
    // Shot 2 is still selected after the reset, so the field must show that shot's shipped x.
    EXPECT_EQ(Text("bullet_x_eidt"), QString::number(shoot::ReadShot(shipped, 2).x));
}

TEST_F(ShootPanelTest, ImportRefusesWhatIsNoPresetAndExportWritesOne) {
    LinkMouse();
    QTemporaryDir dir;
    const QString foreign = dir.filePath(QStringLiteral("macro.shoot"));
    Json::Value macro;
    macro["MacroName"] = "not a preset";
    // The events have the same four fields as a preset's, so the file is valid JSON with a
    // plausible shape. It has only 4 events, though, where a preset has 180.
    for (int i = 0; i < 4; ++i) {
        Json::Value ev;
        ev["Action"] = "down";
        ev["Type"] = 10;
        ev["Button"] = 4;
        ev["Delay"] = "10";
        macro["Events"].append(ev);
    }
    ASSERT_TRUE(profiles::CJsonFile().Save(foreign.toStdString(), macro));
    // Taken before the import, to show that a refused file leaves the preset untouched to the
    // byte.
    const QByteArray before = Bytes(PresetFile(0));

    QString picked = foreign;
    // Captures picked by reference, so later assignments to it change what the next dialog
    // returns.
    SetOpenFileDialog([&](QWidget*, const FileDialogRequest&) { return picked; });
    {
        MessageWatch answer("confirm_btn");
        Send("click", "shootdate_import_btn");
        ASSERT_EQ(answer.texts.size(), 1);
        EXPECT_EQ(answer.texts[0], QStringLiteral("shoot_import_foreign"));
    }
    EXPECT_EQ(Bytes(PresetFile(0)), before);

    // A preset of another mouse comes in whole, here into preset 1.
    Select("shoot_gun_op_1");
    const QString exported = dir.filePath(QStringLiteral("mine.Shoot"));
    SetSaveFileDialog([&](QWidget*, const FileDialogRequest&) { return exported; });
    Select("bullet_op_4");
    Type("bullet_y_eidt", "77");
    // Preset 1 is exported with shot 4 changed to y 77, a mark that is looked for after the import
    // into preset 3.
    Send("click", "shootdate_export_btn");
    EXPECT_EQ(shoot::ReadShot(profiles::CJsonFile().Load(exported.toStdString()), 4).y, 77);

    Select("shoot_gun_op_3");
    picked = exported;
    Send("click", "shootdate_import_btn");
    EXPECT_EQ(shoot::ReadShot(profiles::CJsonFile().Load(PresetFile(3)), 4).y, 77);
    Select("bullet_op_4");
    EXPECT_EQ(Text("bullet_y_eidt"), QStringLiteral("77"));
    // A cancelled dialog does nothing.
    picked.clear();
    Send("click", "shootdate_import_btn");
    // The empty path stands for a cancelled dialog, so preset 3 must still hold the imported 77.
    EXPECT_EQ(shoot::ReadShot(profiles::CJsonFile().Load(PresetFile(3)), 4).y, 77);
}

}  // namespace
}  // namespace m640::ui
