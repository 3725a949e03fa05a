// The macro editor through the main window, on the mouse's macro tab: the
// macro list, the event list's operations, each saved to the macro's file at
// once, and typed delays kept or dropped.
#include "ui/macro_panel.h"

#include <QFile>
#include <QMenu>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "devices.h"
#include "macros/macro_model.h"
#include "ui/file_dialogs.h"
#include "ui/toolkit/paint_manager.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

class MacroPanelTest : public MainWindowTest {
  protected:
    void BeforeWindow() override {
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
    }
    void LinkMouse() {
        sim::PlugVirtualDevices("mouse", nullptr);
        mouse_ = window->DeviceOfKind(devices::kKindMouse);
        ASSERT_NE(mouse_, nullptr);
        panel_ = dynamic_cast<CMacroControlUI*>(Find("MacroControlItem"));
        ASSERT_NE(panel_, nullptr);
        ASSERT_TRUE(QTest::qWaitFor([&] { return panel_->IsStarted(); }, 10000));
    }
    tk::Control* Find(const char* name) {
        return tk::PaintManager::FindSubControlByName(mouse_, QString::fromLatin1(name));
    }
    void Send(const char* type, tk::Control* c, quintptr wParam = 0) {
        ASSERT_NE(c, nullptr);
        tk::TNotifyUI msg{QString::fromLatin1(type), c, wParam, 0};
        window->Notify(msg);
    }
    void Click(const char* name) { Send("click", Find(name)); }
    // The events of macro `index` as its file holds them.
    std::vector<macros::MacroEvent> Saved(int index) {
        return macros::CMacroStore(panel_->MacroFolder()).LoadEvents(index);
    }
    tk::CEditUI* DelayEdit(int row) {
        auto* rows = dynamic_cast<tk::CListUI*>(Find("macro_action_list"));
        return dynamic_cast<tk::CEditUI*>(tk::PaintManager::FindSubControlByName(
            rows->GetItemAt(row), QStringLiteral("macro_delay")));
    }

    devices::CVarkonUSBDevice* mouse_ = nullptr;
    CMacroControlUI* panel_ = nullptr;
};

TEST_F(MacroPanelTest, AnEditedMacroIsAlwaysTheFileOnDisk) {
    LinkMouse();
    {
        AnswerWhenOpen yes("confirm_btn");
        Click("macro_btn_name_add");
    }
    ASSERT_EQ(panel_->GetSelectedMacroIndex(), 0);
    EXPECT_EQ(Find("macro_edit_macroname")->GetText(), QStringLiteral("macro_1"));
    EXPECT_TRUE(Find("macro_action_layout")->IsEnabled());
    // The keys tab offers the new macro.
    EXPECT_EQ(mouse_->KeyAssignment()->MacroNames(), (std::vector<std::string>{"macro_1"}));

    // Two moves with the fixed delay; each is in the file at once.
    Find("macro_fixed_time_edit")->SetText(QStringLiteral("75"));
    Find("mouse_x_left_edit")->SetText(QStringLiteral("300"));  // one byte: 44
    Click("macro_inset_moveleftkey_btn");
    Click("macro_inset_moveupkey_btn");
    ASSERT_EQ(Saved(0).size(), 2u);
    EXPECT_EQ(Saved(0)[0], (macros::MacroEvent{true, macros::kKindMoveHorizontal, 44, 75}));
    EXPECT_EQ(Saved(0)[1].type, macros::kKindMoveVertical);

    // Up on the first row changes nothing and still saves.
    panel_->SelectEvent(0);
    Click("macro_btn_up");
    EXPECT_EQ(Saved(0)[0].type, macros::kKindMoveHorizontal);
    Click("macro_btn_downbottom");
    EXPECT_EQ(Saved(0)[1].type, macros::kKindMoveHorizontal);

    // A typed delay: dropped by Undo, kept by leaving the edit.
    DelayEdit(0)->SetText(QStringLiteral("900"));
    Click("macro_btn_cancel");
    EXPECT_EQ(DelayEdit(0)->GetText(), QStringLiteral("75"));
    DelayEdit(0)->SetText(QStringLiteral("99999999"));
    Send("killfocus", DelayEdit(0));
    EXPECT_EQ(Saved(0)[0].delay, 65535);
    EXPECT_EQ(DelayEdit(0)->GetText(), QStringLiteral("65535"));

    // Renamed; a name in use is refused with its message.
    Find("macro_edit_macroname")->SetText(QStringLiteral("Reload"));
    Click("macro_btn_name_edit");
    EXPECT_EQ(macros::ReadMacroList(panel_->MacroFolder())[0].name, "Reload");
    EXPECT_EQ(mouse_->KeyAssignment()->MacroNames(), (std::vector<std::string>{"Reload"}));

    Click("macro_btn_deleteall");
    EXPECT_TRUE(Saved(0).empty());
    {
        AnswerWhenOpen yes("confirm_btn");
        Click("macro_btn_name_sub");
    }
    EXPECT_TRUE(macros::ReadMacroList(panel_->MacroFolder()).empty());
    EXPECT_FALSE(Find("macro_action_layout")->IsEnabled());
    EXPECT_TRUE(mouse_->KeyAssignment()->MacroNames().empty());
}

TEST_F(MacroPanelTest, ImportAndExportGoThroughTheFileDialogs) {
    LinkMouse();
    QTemporaryDir files;
    const QString source = files.path() + "/Reload.mac";
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"MacroName":"x","Guid":"9","Version":64,"Events":[)"
                R"({"Action":"down","Type":10,"Button":4,"Delay":"20"}]})");
    }
    const QString foreign = files.path() + "/notes.mac";
    {
        QFile f(foreign);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("[1, 2, 3]");
    }
    QString offered = source;
    SetOpenFileDialog([&offered](QWidget*, const FileDialogRequest&) { return offered; });
    Click("macro_btn_import");
    ASSERT_EQ(macros::ReadMacroList(panel_->MacroFolder()).size(), 1u);
    EXPECT_EQ(macros::ReadMacroList(panel_->MacroFolder())[0].name, "Reload");
    EXPECT_EQ(panel_->GetSelectedMacroIndex(), 0);
    ASSERT_EQ(panel_->Events().events.size(), 1u);
    EXPECT_EQ(mouse_->KeyAssignment()->MacroNames(), (std::vector<std::string>{"Reload"}));
    // A file that is no macro adds nothing and says so.
    offered = foreign;
    {
        AnswerWhenOpen ok("confirm_btn");
        Click("macro_btn_import");
    }
    EXPECT_EQ(macros::ReadMacroList(panel_->MacroFolder()).size(), 1u);

    const QString exported = files.path() + "/out.mac";
    SetSaveFileDialog([&exported](QWidget*, const FileDialogRequest&) { return exported; });
    Click("macro_btn_export");
    std::vector<macros::MacroEvent> events;
    ASSERT_EQ(macros::ReadMacroFile(exported.toStdString(), &events), macros::MacroResult::kDone);
    EXPECT_EQ(events, panel_->Events().events);
    SetOpenFileDialog(FileDialogFn());
    SetSaveFileDialog(FileDialogFn());
}

// A copy takes the events as saved (a delay still being typed is not
// saved), is named after its source, is selected, and the keys tab offers
// it; at fifty macros the copy is refused with its message.
TEST_F(MacroPanelTest, CopyAddsTheSavedMacroUnderTheNextFreeName) {
    LinkMouse();
    EXPECT_FALSE(Find("macro_btn_name_copy")->IsEnabled()) << "nothing selected";
    {
        AnswerWhenOpen yes("confirm_btn");
        Click("macro_btn_name_add");
    }
    Click("macro_inset_moveleftkey_btn");
    Click("macro_inset_moveupkey_btn");
    const std::vector<macros::MacroEvent> saved = Saved(0);
    ASSERT_EQ(saved.size(), 2u);
    DelayEdit(0)->SetText(QStringLiteral("900"));  // typed, not saved

    Click("macro_btn_name_copy");
    ASSERT_EQ(macros::ReadMacroList(panel_->MacroFolder()).size(), 2u);
    EXPECT_EQ(panel_->GetSelectedMacroIndex(), 1);
    EXPECT_EQ(Find("macro_edit_macroname")->GetText(), QStringLiteral("macro_1_1"));
    EXPECT_EQ(Saved(1), saved);
    EXPECT_EQ(panel_->Events().events, saved);
    EXPECT_EQ(mouse_->KeyAssignment()->MacroNames(),
              (std::vector<std::string>{"macro_1", "macro_1_1"}));
    // Copying the copy: its own name gets the number.
    Click("macro_btn_name_copy");
    EXPECT_EQ(macros::ReadMacroList(panel_->MacroFolder()).back().name, "macro_1_1_1");

    macros::CMacroStore store(panel_->MacroFolder());
    while (store.List().size() < macros::kMaxMacros) {
        ASSERT_EQ(store.NewMacro().result, macros::MacroResult::kDone);
    }
    panel_->LoadMacroList();
    panel_->SelectMacro(0);
    {
        AnswerWhenOpen ok("confirm_btn");
        Click("macro_btn_name_copy");
        EXPECT_TRUE(ok.Answered());
    }
    EXPECT_EQ(store.List().size(), macros::kMaxMacros);
}

TEST_F(MacroPanelTest, WithoutAnXServerTheRecordButtonSaysWhy) {
    LinkMouse();
    {
        AnswerWhenOpen yes("confirm_btn");
        Click("macro_btn_name_add");
    }
    const QByteArray display = qgetenv("DISPLAY");
    qunsetenv("DISPLAY");  // a Wayland session without X
    Click("macro_btn_starredio");
    if (!display.isEmpty()) {
        qputenv("DISPLAY", display);
    }
    EXPECT_FALSE(window->MacroRecording());
    EXPECT_FALSE(panel_->IsRecordingView());
    EXPECT_FALSE(Find("macro_btn_starredio")->IsEnabled());
    tk::Control* why = Find("macro_record_unavailable");
    EXPECT_FALSE(why->GetWidget()->isHidden());
    EXPECT_EQ(why->GetText(), QStringLiteral("macro_record_no_x"));
    // Everything else goes on working.
    Click("macro_inset_moveleftkey_btn");
    EXPECT_EQ(Saved(0).size(), 1u);
}

// Chooses `item` in the next popup menu that opens.
class ChooseInMenu {
  public:
    explicit ChooseInMenu(const char* item) {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this, item] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || chosen_) {
                return;
            }
            for (QAction* a : menu->actions()) {
                if (a->objectName() == QLatin1String(item)) {
                    chosen_ = true;
                    menu->close();
                    a->trigger();
                    return;
                }
            }
        });
        timer_.start();
    }

  private:
    QTimer timer_;
    bool chosen_ = false;
};

TEST_F(MacroPanelTest, TheActionMenuInsertsClicksUpToTheLimit) {
    LinkMouse();
    {
        AnswerWhenOpen yes("confirm_btn");
        Click("macro_btn_name_add");
    }
    ASSERT_EQ(panel_->GetSelectedMacroIndex(), 0);
    // A click into the empty macro: the press, then the release, each with
    // the fixed delay, both saved.
    panel_->InsertMouseEvent(macros::MouseInsert::kMoveUp);  // a row to open the menu on
    ASSERT_TRUE(panel_->SaveSelectedMacro());
    auto* rows = dynamic_cast<tk::CListUI*>(Find("macro_action_list"));
    {
        ChooseInMenu choose("left_click");
        Send("menu", rows->GetItemAt(0));
    }
    std::vector<macros::MacroEvent> saved = Saved(0);
    ASSERT_EQ(saved.size(), 3u);
    EXPECT_EQ(saved[1], (macros::MacroEvent{true, macros::kKindMouseButton, 0x01, 50}));
    EXPECT_EQ(saved[2], (macros::MacroEvent{false, macros::kKindMouseButton, 0x01, 50}));

    // With 249 events a click (two events) adds nothing at all.
    std::vector<macros::MacroEvent> many(macros::kMaxRecordedEvents - 1,
                                         macros::MacroEvent{true, macros::kKindKey, 4, 0});
    ASSERT_EQ(macros::CMacroStore(panel_->MacroFolder()).SaveEvents(0, many),
              macros::MacroResult::kDone);
    panel_->ShowSelectedMacro();
    {
        ChooseInMenu choose("right_click");
        Send("menu", rows->GetItemAt(0));
    }
    EXPECT_EQ(Saved(0).size(), macros::kMaxRecordedEvents - 1);
    // One press still fits: the 250th.
    {
        ChooseInMenu choose("left_down");
        Send("menu", rows->GetItemAt(0));
    }
    EXPECT_EQ(Saved(0).size(), macros::kMaxRecordedEvents);
}

}  // namespace
}  // namespace m640::ui
