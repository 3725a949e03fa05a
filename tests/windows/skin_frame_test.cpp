// The background chooser against the real main window: what it offers looks
// like what it gives, the choice comes back at the next start, and it keeps
// to the window it belongs to.
#include "ui/skin_frame.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <set>

#include "ui/app_setup.h"
#include "ui/main_wnd.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/resources.h"
#include "virtual_bus.h"
#include "window_test_util.h"

namespace m640::ui {
namespace {

// Checks the parser on text alone, without a window. A null result means the text is unusable as a
// whole; no part of it is kept.
TEST(SkinChoiceText, ReadsOnlyWhatItCanUse) {
    struct Case {
        const char* text;
        bool usable;
        int flags;
        const char* image;
        const char* colour;
    };
    // Accepted are either line ending, keys in any order, other sections before the right one and
    // an absolute path. Refused are a missing section, flags or image, a flag value of 7, a step
    // to a parent folder with either slash, an image carrying attributes, and colours that are not
    // # with six hex digits.
    const Case cases[] = {
        {"[SKINIMAGE]\nFLAGS=1\nIMAGE=common/bg/bg_ocean.png\n", true, 1, "common/bg/bg_ocean.png",
         ""},
        {"[SKINIMAGE]\r\nFLAGS=2\r\nIMAGE=common/background.png\r\nCOLOR=#1d3557\r\n", true, 2,
         "common/background.png", "#1d3557"},
        {"[SKINIMAGE]\nFLAGS=0\nIMAGE=common/background.png\n", true, 0, "common/background.png",
         ""},
        {"[OTHER]\nX=1\n[SKINIMAGE]\nIMAGE=/home/u/p.png\nFLAGS=1\n", true, 1, "/home/u/p.png", ""},
        {"", false, 0, "", ""},
        {"FLAGS=1\nIMAGE=common/bg/bg_ocean.png\n", false, 0, "", ""},      // no section
        {"[SKINIMAGE]\nIMAGE=common/bg/bg_ocean.png\n", false, 0, "", ""},  // no FLAGS
        {"[SKINIMAGE]\nFLAGS=7\nIMAGE=a.png\n", false, 0, "", ""},
        {"[SKINIMAGE]\nFLAGS=1\n", false, 0, "", ""},
        {"[SKINIMAGE]\nFLAGS=1\nIMAGE=../../secret.png\n", false, 0, "", ""},
        {"[SKINIMAGE]\nFLAGS=1\nIMAGE=common\\..\\x.png\n", false, 0, "", ""},
        {"[SKINIMAGE]\nFLAGS=1\nIMAGE=file='a.png' corner='1'\n", false, 0, "", ""},
        {"[SKINIMAGE]\nFLAGS=2\nCOLOR=red\n", false, 0, "", ""},
        {"[SKINIMAGE]\nFLAGS=2\nCOLOR=#12345g\n", false, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto choice = ParseSkinChoice(c.text);
        // A fatal check, since the lines below rely on the result matching the table.
        ASSERT_EQ(choice.has_value(), c.usable);
        if (choice) {
            EXPECT_EQ(choice->flags, c.flags);
            EXPECT_EQ(choice->image, c.image);
            EXPECT_EQ(choice->colour, c.colour);
            // What is written must be readable again: the formatted choice is parsed once more and
            // has to give the same image.
            EXPECT_EQ(ParseSkinChoice(FormatSkinChoice(*choice))->image, c.image);
        }
    }
}

// Fixture around a real main window whose saved data goes to a temporary folder. Start() stands
// for closing and starting the program again, so a choice can survive it only through what was
// written to that folder.
class SkinFrameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(dataHome.isValid());
        // Set before the first window is created, so that no test reads or overwrites the user's
        // own choice.
        qputenv("XDG_DATA_HOME", dataHome.path().toUtf8());
        LoadSkinForTests();
        auto& res = tk::ResourceManager::Instance();
        // The look decides what a choice shows, as in the program.
        ASSERT_TRUE(res.LoadStyleSheet(QStringLiteral("style.qss")));
        Start();
    }
    void TearDown() override {
        // The style sheet belongs to the whole application and would otherwise stay on for later
        // tests.
        qApp->setStyleSheet(QString());
        window.reset();
        sim::VirtualHidBus::Instance().UnplugAll();
    }
    void Start() {
        // The old window has to be gone before the new one is built. Assigning make_unique
        // directly would construct the second while the first still exists. Pointers to the old
        // window's controls or its chooser are invalid from here on.
        window.reset();
        window = std::make_unique<CMainWnd>();
        ASSERT_TRUE(window->Create(nullptr, QStringLiteral("M640-ARC-ONE"), 100, 80, 800, 572));
        window->show();
    }
    // Opens the chooser by a real click on the button, as a user would. It reports a missing
    // button with ADD_FAILURE because the ASSERT macros cannot be used in a function that returns
    // a value. Callers check for null.
    CSkinFrame* OpenChooser() {
        tk::Control* button = window->FindControl(QStringLiteral("skinbtn"));
        if (button == nullptr) {
            ADD_FAILURE() << "the window has no skin button";
            return nullptr;
        }
        QTest::mouseClick(button->GetWidget(), Qt::LeftButton);
        return window->SkinFrame();
    }
    // The chooser's controls of one name, in layout order.
    static std::vector<tk::Control*> Choices(CSkinFrame& frame, const char* name) {
        std::vector<tk::Control*> found;
        // The search goes through all levels below the frame. Not every widget is a toolkit
        // control, so those that fail the cast are passed over.
        for (auto* w : frame.findChildren<QWidget*>()) {
            auto* c = dynamic_cast<tk::Control*>(w);
            if (c != nullptr && c->GetName() == QLatin1String(name)) {
                found.push_back(c);
            }
        }
        return found;
    }
    // What the user sees in the middle of a choice.
    static QColor Centre(tk::Control* c) {
        // Renders the widget, style sheet included, so the colour is what is drawn and not just
        // what the control was told.
        const QImage shot = c->GetWidget()->grab().toImage();
        return shot.pixelColor(shot.width() / 2, shot.height() / 2);
    }
    tk::Control* Root() const { return window->FindControl(QStringLiteral("root")); }

    QTemporaryDir dataHome;
    std::unique_ptr<CMainWnd> window;
};

TEST_F(SkinFrameTest, TheChoiceComesBackAtTheNextStart) {
    struct Case {
        const char* tab;
        const char* name;
        size_t index;
        bool colour;
    };
    // Pictures and colours alternate, so each round also shows that the earlier kind was replaced
    // and not merely added to. The last row, colour 0, is the one the reopened chooser is checked
    // for after the loop.
    const Case cases[] = {
        {"skin_image", "skin_image_btn", 2, false},
        {"skin_color", "skin_color_btn", 4, true},
        {"skin_image", "skin_image_btn", 4, false},
        {"skin_color", "skin_color_btn", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.index));
        CSkinFrame* frame = OpenChooser();
        ASSERT_NE(frame, nullptr);
        // The tab is opened first, because a click on a choice needs its page to be showing.
        QTest::mouseClick(frame->FindControl(QLatin1String(c.tab))->GetWidget(), Qt::LeftButton);
        const auto choices = Choices(*frame, c.name);
        ASSERT_GT(choices.size(), c.index);
        tk::Control* chosen = choices[c.index];
        // The chooser goes with the window: keep what it offered.
        const QColor colour = chosen->GetBkColor();
        const QString image = chosen->GetUserData();
        // A choice that offers nothing would pass the checks below unseen.
        if (c.colour) {
            ASSERT_TRUE(colour.isValid());
        } else {
            ASSERT_FALSE(image.isEmpty());
        }
        QTest::mouseClick(chosen->GetWidget(), Qt::LeftButton);

        // Destroys the window and the chooser with it, so frame, choices and chosen must not be
        // used after this; only the copied colour and image are.
        Start();
        ASSERT_NE(Root(), nullptr);
        // A background is either a colour or a picture, so each branch also checks that the other
        // one is unset.
        if (c.colour) {
            EXPECT_EQ(Root()->GetBkColor(), colour);
            EXPECT_TRUE(Root()->GetBkImage().isEmpty());
        } else {
            EXPECT_EQ(Root()->GetBkImage(), image);
            EXPECT_FALSE(Root()->GetBkColor().isValid());
        }
    }
    // The chooser opens on the choice in use.
    {
        CSkinFrame* frame = OpenChooser();
        ASSERT_NE(frame, nullptr);
        const auto colours = Choices(*frame, "skin_color_btn");
        ASSERT_FALSE(colours.empty());
        EXPECT_TRUE(dynamic_cast<tk::COptionUI*>(colours[0])->IsSelected());
        // Page 1 is the colour page, so the chooser opens on the tab of the saved choice as well.
        EXPECT_TRUE(frame->Find<tk::CTabLayoutUI>(QStringLiteral("skin_tab"))->GetCurSel() == 1);
    }
    // Back to the standard one, which also survives.
    CSkinFrame* frame = OpenChooser();
    ASSERT_NE(frame, nullptr);
    QTest::mouseClick(frame->FindControl(QStringLiteral("skin_reset"))->GetWidget(),
                      Qt::LeftButton);
    Start();
    // The reset has to be saved like any other choice; otherwise the new window would come back
    // with colour 0.
    EXPECT_EQ(Root()->GetBkImage(), QStringLiteral("common/background.png"));
    EXPECT_FALSE(Root()->GetBkColor().isValid());
}

TEST_F(SkinFrameTest, APictureThatWentAwayLeavesTheStandardBackground) {
    const std::string folder = dataHome.path().toStdString() + "/M640-ARC-ONE";
    // The picture is never created, so the saved choice is well formed but points to nothing. It
    // is written while the first window is open and takes effect only with the Start() below.
    ASSERT_TRUE(WriteSkinChoice(folder, SkinChoice::kPicture,
                                dataHome.path() + QStringLiteral("/gone.png")));
    Start();
    EXPECT_EQ(Root()->GetBkImage(), QStringLiteral("common/background.png"));
}

TEST_F(SkinFrameTest, EveryChoiceLooksDifferentAndNotEmpty) {
    CSkinFrame* frame = OpenChooser();
    ASSERT_NE(frame, nullptr);
    for (const char* page : {"skin_image", "skin_color"}) {
        SCOPED_TRACE(page);
        // Compared as std::string, since == on two char pointers would compare addresses instead
        // of text.
        const bool colourPage = page == std::string("skin_color");
        // The page is brought to the front before its choices are rendered.
        QTest::mouseClick(frame->FindControl(QLatin1String(page))->GetWidget(), Qt::LeftButton);
        const auto choices = Choices(*frame, colourPage ? "skin_color_btn" : "skin_image_btn");
        // At least five per page, as the restart test picks index 4 on both.
        ASSERT_GE(choices.size(), 5u);
        // Collects the colours seen on this page; insert() reports false for one that is already
        // there, which is how two alike choices are found.
        std::set<QRgb> seen;
        for (tk::Control* c : choices) {
            const QColor centre = Centre(c);
            SCOPED_TRACE(centre.name().toStdString());
            // No two alike, and each clearly a colour of its own rather than
            // the near-black of the window.
            EXPECT_TRUE(seen.insert(centre.rgb()).second);
            // Two choices are dark on purpose and exempt from the brightness check: the standard
            // picture and the colour #0d0e11, whose largest part is 0x11 = 17, well under the
            // limit of 40.
            if (c->GetUserData() != QLatin1String("common/background.png") &&
                c->GetBkColor() != QColor(QStringLiteral("#0d0e11"))) {
                EXPECT_GT(std::max({centre.red(), centre.green(), centre.blue()}), 40);
            }
            // Every colour choice shows its colour.
            EXPECT_TRUE(!colourPage || c->GetBkColor().isValid());
            if (c->GetBkColor().isValid()) {
                // The drawn colour must equal the control's own exactly, so a style rule that
                // paints over it is noticed.
                EXPECT_EQ(centre.rgb(), c->GetBkColor().rgb());
            }
        }
    }
}

TEST_F(SkinFrameTest, TheChooserStaysInsideTheWindowAndMovesWithIt) {
    CSkinFrame* frame = OpenChooser();
    ASSERT_NE(frame, nullptr);
    // Both rectangles are in screen coordinates, the chooser being a window of its own, so they
    // can be compared directly.
    EXPECT_TRUE(window->geometry().contains(frame->geometry()));
    const QPoint before = frame->pos();
    window->move(window->pos() + QPoint(60, 40));
    // The chooser must move by exactly the same 60 and 40. The wait allows for the move to arrive
    // through the event loop.
    ASSERT_TRUE(QTest::qWaitFor([&] { return frame->pos() == before + QPoint(60, 40); }, 5000));
    EXPECT_TRUE(window->geometry().contains(frame->geometry()));
    // It hides with the window, and comes back when asked again.
    window->hide();
    EXPECT_FALSE(frame->isVisible());
    window->show();
    // Closing only hides the chooser: the frame is used again below, and the next opening must
    // return the same object.
    frame->Close(tk::kIdCancel);
    EXPECT_EQ(OpenChooser(), frame);
    EXPECT_TRUE(frame->isVisible());
    // Checked again after reopening, as the window has moved since the first time.
    EXPECT_TRUE(window->geometry().contains(frame->geometry()));
}

}  // namespace
}  // namespace m640::ui
