// The key set panel of the keyboard's and the mouse's keys tab as the user
// meets it in the main window: a key clicked on the picture, a function
// chosen, Apply, and what reaches the profile file.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QListView>
#include <QTemporaryDir>
#include <QTest>

#include "devices.h"
#include "devices/device_classes.h"
#include "keys/key_tables.h"
#include "macros/macro_model.h"
#include "profiles/json_file.h"
#include "ui/key_set_panel.h"
#include "ui/main_wnd.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

using devices::CVarkonUSBDevice;
using devices::kKindKeyboard;
using devices::kKindMouse;

class KeySetPanelTest : public MainWindowTest {
  protected:
    void BeforeWindow() override {
        ASSERT_TRUE(tk::ResourceManager::Instance().LoadLanguage(QStringLiteral("lang/en.xml")));
    }

    // The device linked, its profile loaded, on its keys tab.
    CVarkonUSBDevice* Link(devices::DeviceKind kind, const char* name) {
        sim::PlugVirtualDevices(name, nullptr);
        device = window->DeviceOfKind(kind);
        EXPECT_TRUE(
            QTest::qWaitFor([&] { return !device->KeyAssignment()->Keys().empty(); }, 10000));
        device->SetFunctionSwitch(devices::kSwitchKeys);
        panel = dynamic_cast<CKeySetControlUI*>(device->KeyAssignment()->Panel());
        EXPECT_NE(panel, nullptr);
        return device;
    }
    tk::Control* Find(const QString& name) {
        return tk::PaintManager::FindSubControlByName(device, name);
    }
    template <class T>
    T* Find(const char* name) {
        return dynamic_cast<T*>(Find(QString::fromLatin1(name)));
    }
    void Send(const char* type, tk::Control* c, quintptr wParam = 0) {
        ASSERT_NE(c, nullptr);
        tk::TNotifyUI msg{QString::fromLatin1(type), c, wParam, 0};
        window->Notify(msg);
    }
    void Click(const QString& name) { Send("click", Find(name)); }
    void Click(const char* name) { Click(QString::fromLatin1(name)); }
    // Chooses an entry of one of the panel's drop-downs as the user does.
    void Choose(const char* combo, int index) {
        auto* c = Find<tk::CComboUI>(combo);
        ASSERT_NE(c, nullptr) << combo;
        c->SelectItem(index);
        Send("itemselect", c, static_cast<quintptr>(index));
    }
    void ChooseCategory(int category) {
        auto* c = Find<tk::CComboUI>("keyset_function_combo");
        ASSERT_NE(c, nullptr);
        for (int i = 0; i < c->GetCount(); ++i) {
            if (c->GetItemUserData(i).toInt() == category) {
                Choose("keyset_function_combo", i);
                return;
            }
        }
        FAIL() << "no category " << category;
    }
    // The picture key whose default function is `f`.
    int KeyWithDefault(keys::FunctionCode f) {
        const auto& list = device->KeyAssignment()->Keys();
        for (size_t i = 0; i < list.size(); ++i) {
            if (keys::CodeOf(list[i].Default()) == f) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    void ClickKey(int n) { Click(QStringLiteral("key_%1").arg(n)); }
    // "Assignment" of key n in the current profile file.
    uint32_t Stored(int n) {
        const Json::Value doc = profiles::CJsonFile().Load(device->ProfileData()->GetProfilePath());
        return doc["Device"][0]["KeyList"][n]["Assignment"].asUInt();
    }
    tk::CEditUI* Edit(const char* name) { return Find<tk::CEditUI>(name); }

    CVarkonUSBDevice* device = nullptr;
    CKeySetControlUI* panel = nullptr;
};

constexpr keys::FunctionCode kKeyA{keys::KF_KEYBOARD, 0, 0x04};

TEST_F(KeySetPanelTest, AClickedKeyShowsItsFunctionAndApplyStoresTheChoice) {
    Link(kKindKeyboard, "keyboard");
    const int a = KeyWithDefault(kKeyA);
    ASSERT_GE(a, 0);
    EXPECT_FALSE(panel->HasKey());
    EXPECT_FALSE(Find("key_butt_keysave")->IsEnabled());
    ClickKey(a);
    ASSERT_TRUE(panel->HasKey());
    EXPECT_EQ(Find("keyset_key_title")->GetText(), "A");
    EXPECT_EQ(panel->State().category, keys::kCatDefault);
    EXPECT_TRUE(Find("key_butt_keysave")->IsEnabled());

    // Media: "mute" is entry 7.
    ChooseCategory(keys::kCatMedia);
    Choose("keyset_media_combo", 7);
    Click("key_butt_keysave");
    EXPECT_EQ(Stored(a), 0x30E200u);
    auto* button = device->KeyButton(static_cast<size_t>(a));
    EXPECT_EQ(button->GetKeysetHidden(), 0);  // the picture marks a changed key
    EXPECT_TRUE(button->GetUserToolText().contains(QStringLiteral("Mute")));

    // Cancel shows the stored function; Default only shows the default.
    ChooseCategory(keys::kCatSystem);
    Click("key_butt_keycancel");
    EXPECT_EQ(panel->State().category, keys::kCatMedia);
    EXPECT_EQ(panel->State().media, 7);
    Click("key_butt_keydefalut");
    EXPECT_EQ(panel->State().category, keys::kCatDefault);
    EXPECT_EQ(Stored(a), 0x30E200u);
    Click("key_butt_keysave");
    EXPECT_EQ(Stored(a), 0x200004u);
    EXPECT_EQ(button->GetKeysetHidden(), 1);
}

TEST_F(KeySetPanelTest, MacrosOfTheDeviceFolderAreOffered) {
    Link(kKindKeyboard, "keyboard");
    macros::CMacroStore store(device->DeviceDataFolder());
    ASSERT_EQ(store.NewMacro().result, macros::MacroResult::kDone);
    ASSERT_EQ(store.NewMacro().result, macros::MacroResult::kDone);
    device->RefreshPageExtra();  // what the macro editor calls after a change
    auto* list = Find<tk::CComboUI>("keyset_macro_combo");
    ASSERT_EQ(list->GetCount(), 2);
    const int a = KeyWithDefault(kKeyA);
    ClickKey(a);
    ChooseCategory(keys::kCatMacro);
    Choose("keyset_macro_combo", 1);
    Choose("keyset_macro_over_combo", keys::kMacroModeCount);
    EXPECT_TRUE(Find("keyset_macro_cycle_layout")->IsVisible());
    Edit("keyset_macro_cycle_edit")->SetText(QStringLiteral("999"));
    Click("key_butt_keysave");
    // Repeated a counted number of times, the count held to a byte.
    EXPECT_EQ(Stored(a), 0x7101FFu);
    EXPECT_EQ(Edit("keyset_macro_cycle_edit")->GetText(), "255");
    EXPECT_TRUE(device->KeyButton(static_cast<size_t>(a))
                    ->GetUserToolText()
                    .contains(QString::fromStdString(store.List()[1].name)));
}

TEST_F(KeySetPanelTest, KeyNamesComeFromTheScreenKeysOrTheKeyPressed) {
    Link(kKindKeyboard, "keyboard");
    const int a = KeyWithDefault(kKeyA);
    ClickKey(a);
    ChooseCategory(keys::kCatKeyboard);
    EXPECT_EQ(panel->GetModifier(), -1);
    // An on-screen key puts its name into the box.
    tk::Control* screenKey = Find("keyboard_key_3");
    ASSERT_NE(screenKey, nullptr);
    Send("click", screenKey);
    EXPECT_EQ(Edit("keyset_keyboard_text_edit")->GetText(), "D");
    // A key pressed in the box names itself by its X11 key code, whatever
    // the layout would type: evdev 30 is A.
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, 30 + keys::kX11KeycodeOffset, 0, 0,
                    QStringLiteral("q"));
    QApplication::sendEvent(Edit("keyset_keyboard_text_edit")->GetWidget(), &press);
    EXPECT_EQ(Edit("keyset_keyboard_text_edit")->GetText(), "A");
    EXPECT_EQ(panel->GetModifier(), 0);
    // While a macro is recorded a key pressed there is the recording's.
    panel->SetCaptureBlocked(true);
    QKeyEvent other(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier, 17 + keys::kX11KeycodeOffset, 0, 0,
                    QStringLiteral("w"));
    QApplication::sendEvent(Edit("keyset_keyboard_text_edit")->GetWidget(), &other);
    EXPECT_EQ(Edit("keyset_keyboard_text_edit")->GetText(), "A");
    panel->SetCaptureBlocked(false);
    // The screen key picked before counts again when picked again.
    Send("click", screenKey);
    EXPECT_EQ(Edit("keyset_keyboard_text_edit")->GetText(), "D");
    Send("click", Find("keyboard_key_0"));
    EXPECT_EQ(Edit("keyset_keyboard_text_edit")->GetText(), "A");
    panel->SelectModifier(1);  // Ctrl
    Click("key_butt_keysave");
    EXPECT_EQ(Stored(a), 0x200104u);
}

// The key box holds the keyboard only while it has the focus: hiding the
// window to the tray lets go of it.
TEST_F(KeySetPanelTest, TheKeyBoxLetsGoOfTheKeyboardWhenHiddenOrBeforeTheScreenLocks) {
    Link(kKindKeyboard, "keyboard");
    ClickKey(KeyWithDefault(kKeyA));
    ChooseCategory(keys::kCatKeyboard);
    QWidget* box = Edit("keyset_keyboard_text_edit")->GetWidget();
    QFocusEvent in(QEvent::FocusIn);
    QApplication::sendEvent(box, &in);
    EXPECT_EQ(QWidget::keyboardGrabber(), box);
    window->hide();
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    // The session is about to be locked (or the system to sleep): the
    // locker must get the keyboard, though the window stays as it is.
    window->show();
    QApplication::sendEvent(box, &in);
    ASSERT_EQ(QWidget::keyboardGrabber(), box);
    window->LetGoOfInput();
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    // While a macro is recorded the box does not take the keyboard at all.
    window->show();
    panel->SetCaptureBlocked(true);
    QApplication::sendEvent(box, &in);
    EXPECT_EQ(QWidget::keyboardGrabber(), nullptr);
    panel->SetCaptureBlocked(false);
}

TEST_F(KeySetPanelTest, NumbersOutOfRangeAreShownAsTheyAreStored) {
    Link(kKindMouse, "mouse");
    const int forward = KeyWithDefault({keys::KF_MOUSE_BUTTON, 0x10, 0});
    ASSERT_GE(forward, 0);
    ClickKey(forward);
    ChooseCategory(keys::kCatFire);
    Edit("keyset_mousefire_interval_edit")->SetText(QStringLiteral("4"));
    Edit("keyset_mousefire_num_edit")->SetText(QStringLiteral("300"));
    Click("key_butt_keysave");
    EXPECT_EQ(Stored(forward), 0x140AFFu);
    EXPECT_EQ(Edit("keyset_mousefire_interval_edit")->GetText(), "10");
    EXPECT_EQ(Edit("keyset_mousefire_num_edit")->GetText(), "255");
}

TEST_F(KeySetPanelTest, ShowingAKeyNeverChangesWhatItHolds) {
    Link(kKindKeyboard, "keyboard");
    // A usage no key of the table has, a macro beyond the list, a device function.
    for (const keys::FunctionCode f :
         {keys::FunctionCode{keys::KF_KEYBOARD, 0, 0xF0}, keys::FunctionCode{keys::KF_MACRO, 9, 1},
          keys::FunctionCode{keys::KF_DEVICE, 0x1B, 0}}) {
        SCOPED_TRACE(f.type);
        profiles::KeyAssignItem item;
        item.Current() = {5, f.type, f.code1, f.code2, 0x33};
        item.Default() = {5, keys::KF_KEYBOARD, 0, 0x04, 0};
        panel->ShowKey(item, "A");
        EXPECT_EQ(panel->EditItem(), item);
        panel->ShowDefault();
        panel->ShowCurrent();
        EXPECT_EQ(panel->EditItem(), item);
    }
    // A function the panel cannot edit hides the function area.
    EXPECT_FALSE(Find("keyset_layout")->IsVisible());
}

TEST_F(KeySetPanelTest, OnlyTheMouseOffersDpiAndGunPresets) {
    for (const auto& [kind, name, shown] :
         {std::tuple{kKindKeyboard, "keyboard", false}, std::tuple{kKindMouse, "mouse", true}}) {
        SCOPED_TRACE(name);
        Link(kind, name);
        auto* combo = Find<tk::CComboUI>("keyset_function_combo");
        auto* view = qobject_cast<QListView*>(combo->view());
        ASSERT_NE(view, nullptr);
        EXPECT_EQ(combo->GetCount(), keys::kCategoryCount);
        for (int i = 0; i < combo->GetCount(); ++i) {
            const int category = combo->GetItemUserData(i).toInt();
            const bool mouseOnly = category == keys::kCatDpi || category == keys::kCatGun;
            EXPECT_EQ(view->isRowHidden(i), mouseOnly && !shown) << category;
        }
    }
}

TEST_F(KeySetPanelTest, TheOnlyLeftClickOfTheMouseIsNotOpened) {
    Link(kKindMouse, "mouse");
    const int left = KeyWithDefault({keys::KF_MOUSE_BUTTON, 0x01, 0});
    ASSERT_GE(left, 0);
    {
        MessageWatch watch("confirm_btn");
        ClickKey(left);
        EXPECT_TRUE(QTest::qWaitFor([&] { return !watch.texts.isEmpty(); }, 5000));
        EXPECT_EQ(watch.texts, QStringList{QStringLiteral("message_text_6")});
    }
    EXPECT_FALSE(panel->HasKey());
    // Any other key opens.
    ClickKey(left + 1);
    EXPECT_TRUE(panel->HasKey());
}

}  // namespace
}  // namespace m640::ui

namespace m640::ui {
namespace {

// Every text the panel can show has a text in both languages: a missing one
// shows the user its identifier.
TEST(KeySetPanelTexts, EveryTextOfThePanelExistsInBothLanguages) {
    LoadSkinForTests();
    auto& res = tk::ResourceManager::Instance();
    CKeySetControlUI panel;
    panel.DoInit();
    QStringList ids;
    const auto isId = [](const QString& t) {
        return t.contains(QLatin1Char('_')) && !t.contains(QLatin1Char(' '));
    };
    for (QWidget* w : panel.findChildren<QWidget*>()) {
        tk::Control* c = tk::Control::FromWidget(w);
        if (c == nullptr) {
            continue;
        }
        for (const QString& t : {c->GetText(), c->GetToolTip()}) {
            if (isId(t)) {
                ids << t;
            }
        }
        if (c->GetName().startsWith(QLatin1String("keyboard_key_"))) {
            ids << c->GetUserData();  // the on-screen key's name
        }
        if (auto* combo = dynamic_cast<tk::CComboUI*>(c)) {
            for (int i = 0; i < combo->GetCount(); ++i) {
                ids << combo->GetItemText(i);
            }
        }
    }
    ids << QStringLiteral("keyset_no_key") << QStringLiteral("Key_Set")
        << QStringLiteral("keyset_save_failed");
    ASSERT_GT(ids.size(), 150);
    for (const char* lang : {"lang/en.xml", "lang/zh_CN.xml"}) {
        SCOPED_TRACE(lang);
        res.ClearTexts();
        ASSERT_TRUE(res.LoadLanguage(QString::fromLatin1(lang)));
        for (const QString& id : ids) {
            EXPECT_TRUE(res.HasText(id)) << id.toStdString();
        }
    }
    res.ClearTexts();
}

}  // namespace
}  // namespace m640::ui
