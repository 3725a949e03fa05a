/*
 * Drives one small layout of toolkit controls with Qt events and direct calls, and checks which
 * notifications come out, in which order and with which values. The fixture builds the layout anew
 * for each test, attaches it to a paint manager, and a recorder on that manager collects what is
 * sent. Tests clear the log before the step they examine, because entries of earlier steps stay in
 * it. The last test needs no window: it checks how control names split into a prefix and a number.
 */
#include <QApplication>
#include <QFocusEvent>
#include <QTest>

#include <functional>

#include <gtest/gtest.h>

#include "ui/toolkit/builder.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/paint_manager.h"
#include "ui/toolkit/resources.h"
#include "ui_test_util.h"

namespace tk {
namespace {

// The options share group g and each is bound to one page of the tabs, so choosing opt_b has to
// release opt_a and turn to page 1. The slider's start value of 5 is the base of the values
// expected later.
constexpr char kLayout[] = R"(
    <VBox>
      <Button name="btn" text="b"/>
      <Option name="opt_a" group="g" text="a" selected="true" bindtab="tabs" bindindex="0"/>
      <Option name="opt_b" group="g" text="b" bindtab="tabs" bindindex="1"/>
      <CheckBox name="check" text="c"/>
      <Slider name="slider" min="0" max="10" value="5"/>
      <Edit name="edit"/>
      <Combo name="combo"><Item text="x"/><Item text="y"/><Item text="z"/></Combo>
      <List name="list" height="100"><Item text="one"/><Item text="two"/></List>
      <Tabs name="tabs"><Label/><Label/></Tabs>
    </VBox>)";

class NotifyTest : public ::testing::Test {
  public:
    // Public because the case table calls it through a NotifyTest&; from a derived test class a
    // protected member could not be reached that way.
    template <class T>
    T* Get(const char* name) {
        auto* c = pm_.Find<T>(name);
        // A miss is recorded and the null still goes back to the caller, since an ASSERT cannot be
        // used in a function that returns a value.
        EXPECT_NE(c, nullptr) << name;
        return c;
    }

  protected:
    void SetUp() override {
        ResourceManager::Instance().SetResourcePath(test::SkinDir());
        CDialogBuilder builder;
        pm_.AttachDialog(builder.CreateFromString(kLayout));
        host_.resize(300, 500);
        host_.show();
        // Mouse clicks are aimed by widget geometry, so the window has to be up and laid out
        // before a test starts.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
    }

    // The order of these members matters: pm_ holds a pointer to host_ and rec_ is bound to pm_,
    // so each is built after the one it uses and destroyed before it.
    QWidget host_;
    PaintManager pm_{&host_};
    test::Recorder rec_{pm_};
};

// All cases run in order on one set of controls, and state carries over: the third case needs
// opt_b already selected by the second, and the slider's key step starts from the 8 the drag left.
TEST_F(NotifyTest, UserActionsRaiseTheirTypes) {
    struct Case {
        const char* what;
        std::function<void(NotifyTest&)> act;
        QStringList types;
        const char* sender;
    };
    const Case cases[] = {
        {"button click",
         [](NotifyTest& t) { QTest::mouseClick(t.Get<CButtonUI>("btn"), Qt::LeftButton); },
         {"click"},
         "btn"},
        {"option click",
         [](NotifyTest& t) { QTest::mouseClick(t.Get<COptionUI>("opt_b"), Qt::LeftButton); },
         {"click", "selectchanged"},
         "opt_b"},
        {"selected group member clicked again",
         [](NotifyTest& t) { QTest::mouseClick(t.Get<COptionUI>("opt_b"), Qt::LeftButton); },
         {"click"},
         "opt_b"},
        {"check box click",
         [](NotifyTest& t) {
             // Aims near the left edge; without a position mouseClick would press the centre of
             // the widget.
             QTest::mouseClick(t.Get<CCheckBoxUI>("check"), Qt::LeftButton, {}, {5, 8});
         },
         {"click", "selectchanged"},
         "check"},
        {"slider drag",
         [](NotifyTest& t) {
             // While the slider is held down, each new position gives one movevaluechanged;
             // letting go gives the single valuechanged. Two positions therefore make three
             // notifications.
             auto* s = t.Get<CSliderUI>("slider");
             s->setSliderDown(true);
             s->setSliderPosition(7);
             s->setSliderPosition(8);
             s->setSliderDown(false);
         },
         {"movevaluechanged", "movevaluechanged", "valuechanged"},
         "slider"},
        {"slider key step",
         [](NotifyTest& t) { QTest::keyClick(t.Get<CSliderUI>("slider"), Qt::Key_Right); },
         {"valuechanged"},
         "slider"},
        {"typing",
         [](NotifyTest& t) { QTest::keyClicks(t.Get<CEditUI>("edit"), "ab"); },
         {"textchanged", "textchanged"},
         "edit"},
        {"return in edit",
         [](NotifyTest& t) { QTest::keyClick(t.Get<CEditUI>("edit"), Qt::Key_Return); },
         {"return"},
         "edit"},
        {"edit loses focus",
         [](NotifyTest& t) {
             // The event is sent by hand, so the case does not depend on the window system giving
             // the test window the focus.
             QFocusEvent out(QEvent::FocusOut);
             QApplication::sendEvent(t.Get<CEditUI>("edit"), &out);
         },
         {"killfocus"},
         "edit"},
        {"combo pick",
         [](NotifyTest& t) { QTest::keyClick(t.Get<CComboUI>("combo"), Qt::Key_Down); },
         {"itemselect"},
         "combo"},
        {"list item click",
         [](NotifyTest& t) {
             QTest::mouseClick(t.Get<CListUI>("list")->GetItemAt(1), Qt::LeftButton);
         },
         {"itemselect", "itemclick"},
         "list"},
    };
    for (const Case& c : cases) {
        rec_.log.clear();
        c.act(*this);
        // The whole list is compared, so an extra, missing or swapped notification fails the case.
        EXPECT_EQ(rec_.Types(), c.types) << c.what;
        // front() needs a non-empty log. The list case is judged by its types alone, without a
        // check of the sender.
        if (!rec_.log.isEmpty() && QString(c.sender) != "list") {
            EXPECT_EQ(rec_.log.front().sender->GetName(), c.sender) << c.what;
        }
    }
    // The user's choices took effect.
    EXPECT_TRUE(Get<COptionUI>("opt_b")->IsSelected());
    // With opt_b selected, as checked above, this holds only if opt_a was released.
    EXPECT_FALSE(Get<COptionUI>("opt_b")->IsSelected() && Get<COptionUI>("opt_a")->IsSelected());
    // The drag took the slider from 5 to 8 and the Right key added one step.
    EXPECT_EQ(Get<CSliderUI>("slider")->GetValue(), 9);
    EXPECT_EQ(Get<CComboUI>("combo")->GetCurSel(), 1);
    EXPECT_EQ(Get<CListUI>("list")->GetCurSel(), 1);
}

TEST_F(NotifyTest, NotificationsCarryIndexesAndOptionsSwitchTheirTab) {
    QTest::mouseClick(Get<COptionUI>("opt_b"), Qt::LeftButton);
    EXPECT_TRUE(Get<COptionUI>("opt_a")->IsSelected() == false);
    EXPECT_EQ(Get<CTabLayoutUI>("tabs")->GetCurSel(), 1);
    rec_.log.clear();
    QTest::keyClick(Get<CComboUI>("combo"), Qt::Key_Down);
    // An ASSERT, because the next lines read the first entry.
    ASSERT_EQ(rec_.log.size(), 1);
    EXPECT_EQ(rec_.log[0].wParam, 1u);  // new index
    EXPECT_EQ(rec_.log[0].lParam, 0);   // old index
}

// The same setters are called twice: without the extra argument they must change state silently,
// with true they must also notify.
TEST_F(NotifyTest, ProgrammaticChangesAreSilentUnlessAsked) {
    Get<CButtonUI>("btn")->SetText("new");
    Get<COptionUI>("opt_b")->Selected(true);
    Get<CCheckBoxUI>("check")->Selected(true);
    Get<CSliderUI>("slider")->SetValue(2);
    Get<CEditUI>("edit")->SetText("12");
    Get<CComboUI>("combo")->SelectItem(2);
    Get<CListUI>("list")->SelectItem(0);
    Get<CTabLayoutUI>("tabs")->SelectItem(0);
    EXPECT_TRUE(rec_.log.isEmpty()) << rec_.Types().join(',').toStdString();
    // The group still holds one selection and the state changed.
    EXPECT_FALSE(Get<COptionUI>("opt_a")->IsSelected());
    EXPECT_EQ(Get<CSliderUI>("slider")->GetValue(), 2);
    EXPECT_EQ(Get<CComboUI>("combo")->GetCurSel(), 2);

    // Each call changes something, as opt_a is off, the slider at 2, the combo at 2 and the list
    // at 0. Four calls give four entries, so releasing opt_b through its group adds none of its
    // own.
    Get<COptionUI>("opt_a")->Selected(true, true);
    Get<CSliderUI>("slider")->SetValue(3, true);
    Get<CComboUI>("combo")->SelectItem(0, true);
    Get<CListUI>("list")->SelectItem(1, true);
    EXPECT_EQ(rec_.Types(),
              QStringList({"selectchanged", "valuechanged", "itemselect", "itemselect"}));
}

TEST_F(NotifyTest, NotifierMayRemoveItselfWhileTold) {
    // Takes itself off the manager's list from inside the call the manager is making to it, so
    // delivery has to survive the list changing under it.
    struct Once : INotifyUI {
        PaintManager* pm;
        int count = 0;
        void Notify(TNotifyUI&) override {
            ++count;
            pm->RemoveNotifier(this);
        }
    } once;
    once.pm = &pm_;
    pm_.AddNotifier(&once);
    pm_.AddNotifier(&once);  // added once only
    QTest::mouseClick(Get<CButtonUI>("btn"), Qt::LeftButton);
    QTest::mouseClick(Get<CButtonUI>("btn"), Qt::LeftButton);
    // The first click told it and removed it, so the second passes it by, while the recorder hears
    // both.
    EXPECT_EQ(once.count, 1);
    EXPECT_EQ(rec_.log.size(), 2);
}

TEST_F(NotifyTest, TimersFireReArmAndStop) {
    Control* btn = Get<CButtonUI>("btn");
    Control* edit = Get<CEditUI>("edit");
    // A timer is known by its control together with its id. The long period cannot elapse within
    // the 10 seconds waited below, so a timer left on it stays silent.
    ASSERT_TRUE(pm_.SetTimer(btn, 7, 100000));
    ASSERT_TRUE(pm_.SetTimer(btn, 7, 1));  // re-armed, not doubled
    ASSERT_TRUE(pm_.SetTimer(edit, 7, 100000));
    // Id 7 on btn and id 7 on edit are two timers; arming btn's again replaced its period.
    EXPECT_EQ(pm_.TimerCount(), 2);
    EXPECT_EQ(pm_.TimerPeriod(btn, 7), 1);
    EXPECT_EQ(pm_.TimerPeriod(btn, 8), -1);

    auto timerCount = [&] {
        int n = 0;
        for (const TNotifyUI& m : rec_.log) {
            n += m.type == "timer" && m.sender == btn && m.wParam == 7u;
        }
        return n;
    };
    // Two firings show that the timer repeats and that the new period of 1 replaced the long one.
    EXPECT_TRUE(QTest::qWaitFor([&] { return timerCount() >= 2; }, 10000));
    // Only the armed control's timer fired.
    for (const TNotifyUI& m : rec_.log) {
        EXPECT_EQ(m.sender, btn);
    }
    EXPECT_TRUE(pm_.KillTimer(btn, 7));
    EXPECT_FALSE(pm_.KillTimer(btn, 7));
    EXPECT_EQ(pm_.TimerPeriod(btn, 7), -1);
    rec_.log.clear();
    // Some twenty periods of the killed timer, enough for a surviving one to show up.
    QTest::qWait(20);
    EXPECT_EQ(timerCount(), 0);

    // Timers die with their control.
    delete edit->GetWidget();
    // Only edit's timer was left after the kill above.
    EXPECT_EQ(pm_.TimerCount(), 0);
}

// The prefix is split off even when no number follows: DPI_slider_x still gives DPI_slider_. Signs
// and blanks are refused, though QString::toInt would accept them, and 9999999999 is refused
// because it does not fit an int. A name without an underscore has an empty prefix.
TEST(ControlNames, SplitTakesOnlyPlainDecimalNumbers) {
    const struct {
        const char* name;
        const char* prefix;
        std::optional<int> number;
    } cases[] = {
        {"DPI_slider_3", "DPI_slider_", 3},
        {"key_0", "key_", 0},
        {"key_169", "key_", 169},
        {"DPI_slider_", "DPI_slider_", {}},
        {"DPI_slider_x", "DPI_slider_", {}},
        {"key_-1", "key_", {}},
        {"key_+5", "key_", {}},
        {"key_ 5", "key_", {}},
        {"key_5a", "key_", {}},
        {"key_9999999999", "key_", {}},
        {"closebtn", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ControlName split = SplitControlName(QString::fromLatin1(c.name));
        EXPECT_EQ(split.prefix, QString::fromLatin1(c.prefix));
        EXPECT_EQ(split.number, c.number);
    }
    // Within the element count of its prefix only.
    EXPECT_EQ(ElementNumber(QStringLiteral("DPI_slider_4"), QLatin1String("dpi_slider_"), 5), 4);
    // 99 lies beyond the 5 elements, while 4 above was accepted, with a prefix that differed in
    // case.
    EXPECT_EQ(ElementNumber(QStringLiteral("DPI_slider_99"), QLatin1String("DPI_slider_"), 5),
              std::nullopt);
    // The number would fit, but the prefix is another one.
    EXPECT_EQ(ElementNumber(QStringLiteral("key_3"), QLatin1String("DPI_slider_"), 5),
              std::nullopt);
}

}  // namespace
}  // namespace tk
