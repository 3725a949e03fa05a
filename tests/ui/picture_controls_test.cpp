/*
 * Checks the controls that are drawn from pictures in two ways: it renders them off screen and
 * samples single pixels, and it sends them mouse events and reads the notifications recorded. Each
 * test first builds its own small XML layout through the fixture, then finds the controls by name.
 * The panel tests extend that fixture with a fixed set of keys placed around one drag rectangle.
 * Sample points and expected rectangles follow from the positions in the XML, so the two have to
 * be changed together.
 */
#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/controls/picture_controls.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/resources.h"
#include "ui_test_util.h"

namespace tk {
namespace {

// Delivers the event straight to the widget, with no search for what lies under the pointer, so
// positions outside it are possible, as during a real drag. The left button is named as the cause
// in every event; buttons is what is still held, hence NoButton for a release.
void SendMouse(QWidget* w, QEvent::Type type, QPoint pos,
               Qt::MouseButtons buttons = Qt::LeftButton) {
    QMouseEvent e(type, pos, w->mapToGlobal(pos), Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

class PictureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResourceManager::Instance().SetResourcePath(test::SkinDir());
        RegisterPictureControls();
        host_.resize(400, 400);
    }
    // Any message of the builder fails the test, so a misspelt attribute in a test's XML does not
    // go unnoticed. The window is shown only after the controls are attached, and the wait lets
    // their geometry settle before a test uses it.
    Control* Build(const QString& xml) {
        CDialogBuilder builder;
        Control* root = builder.CreateFromString(xml, CreatePictureControl);
        EXPECT_TRUE(builder.Messages().isEmpty()) << builder.Messages().join('\n').toStdString();
        pm_.AttachDialog(root);
        host_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&host_));
        return root;
    }
    // Starts from black and leaves out the window background, so a pixel that nothing painted
    // reads as 0 in every colour channel. The upper bounds on channels in the tests rely on this.
    static QImage Render(QWidget* w) {
        QImage img(w->size(), QImage::Format_ARGB32);
        img.fill(Qt::black);
        w->render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
        return img;
    }

    QWidget host_;
    PaintManager pm_{&host_};
    test::Recorder rec_{pm_};
};

// The factory is asked by class name, the callback by XML element name; both must yield the same
// kind of control.
TEST_F(PictureTest, FactoryAndCallbackCreateEveryPictureClass) {
    struct Case {
        const char* className;
        const char* element;
    };
    // The pairs are written out because the names follow no single rule: CWndUI answers to Wnd,
    // but CCloudShareListItemUI keeps its ending as CloudShareListItemUI.
    const Case cases[] = {{"CCircleProgressUI", "CircleProgress"},
                          {"CSelectPanelUI", "SelectPanel"},
                          {"CDeviceKeyButtonUI", "DeviceKeyButton"},
                          {"CHandImgButtonUI", "HandImgButton"},
                          {"CHandImgSelectButtonUI", "HandImgSelectButton"},
                          {"CRedioMacroButtonUI", "RedioMacroButton"},
                          {"CComboEditContainerElementUI", "ComboEditContainerElement"},
                          {"CCloudShareListItemUI", "CloudShareListItemUI"},
                          {"CWndUI", "Wnd"}};
    for (const Case& c : cases) {
        // These controls are never attached to a dialog, so the test owns them and frees them
        // itself.
        std::unique_ptr<Control> byFactory(ControlFactory::Instance().CreateControl(c.className));
        ASSERT_NE(byFactory, nullptr) << c.className;
        EXPECT_EQ(byFactory->GetClass(), c.element);
        // Upper case shows that the callback matches element names without regard to case.
        std::unique_ptr<Control> byCallback(CreatePictureControl(QString(c.element).toUpper()));
        ASSERT_NE(byCallback, nullptr) << c.element;
        EXPECT_EQ(byCallback->GetClass(), c.element);
    }
    // Button is an element the builder knows, but no picture class, so the callback answers null
    // for it.
    EXPECT_EQ(CreatePictureControl("Button"), nullptr);
}

TEST_F(PictureTest, KeyLightIsDrawnInItsColourAndTheMarkerOnTop) {
    Build(
        R"(<Canvas><DeviceKeyButton name="key_1" pos="0,0,48,48" normalimage="common/key_normal.png"
              lightimage="common/key_light.png" keysetimage="common/keyset_mark.png"/></Canvas>)");
    auto* key = pm_.Find<CDeviceKeyButtonUI>("key_1");
    ASSERT_NE(key, nullptr);
    // The state of a key whose XML sets none of this: marker hidden, light off, with a colour and
    // level already in place.
    EXPECT_EQ(key->GetKeysetHidden(), 1);
    EXPECT_FALSE(key->IsLightShown());
    EXPECT_EQ(key->GetLightColour(), 255u);
    EXPECT_EQ(key->GetLightLevel(), 200);
    // Halfway down the left side of the 48 by 48 key; the marker point is in its top right corner.
    const QPoint edge(2, 24);    // on the light's frame
    const QPoint marker(44, 4);  // inside the marker triangle
    struct Case {
        int r, g, b;
    };
    for (const Case& c : {Case{255, 0, 0}, Case{0, 255, 0}, Case{0, 0, 255}, Case{255, 255, 0}}) {
        key->SetLight(PackLightColour(c.r, c.g, c.b), 255, true);
        const QColor px = Render(key).pixelColor(edge);
        // One comparison serves both cases. A channel that is in the colour must exceed 150; for
        // one that is not, the sign turns and -red > -60 means red below 60: a red of 30 gives -30
        // and passes, 80 gives -80 and fails.
        EXPECT_GT(px.red() * (c.r ? 1 : -1), c.r ? 150 : -60) << c.r << c.g << c.b;
        EXPECT_GT(px.green() * (c.g ? 1 : -1), c.g ? 150 : -60) << c.r << c.g << c.b;
        EXPECT_GT(px.blue() * (c.b ? 1 : -1), c.b ? 150 : -60) << c.r << c.g << c.b;
    }
    // A lower level gives a dimmer light.
    key->SetLight(PackLightColour(255, 0, 0), 60, true);
    // The same pixel had to exceed 150 at level 255.
    EXPECT_LT(Render(key).pixelColor(edge).red(), 120);

    // Marker without light: the marker shows, the light does not.
    key->SetLight(PackLightColour(255, 0, 0), 255, false);
    // The flag says hidden, so 0 shows the marker and 1 takes it away.
    key->SetKeysetHidden(0);
    const QImage img = Render(key);
    // An exact match: nothing drawn later tints the marker.
    EXPECT_EQ(img.pixelColor(marker), QColor("#ffb020"));
    EXPECT_LT(img.pixelColor(edge).red(), 100);
    key->SetKeysetHidden(1);
    EXPECT_NE(Render(key).pixelColor(marker), QColor("#ffb020"));
}

TEST_F(PictureTest, KeyDoubleClickSaysDbclickWhenEnabled) {
    Build(R"(<Canvas><DeviceKeyButton name="key_1" pos="0,0,40,40"/>
                     <DeviceKeyButton name="key_2" pos="50,0,40,40" enabled="false"/></Canvas>)");
    // The expected result is read from the control itself: true for key_1, false for key_2. Only
    // the presence of dbclick is checked, since the presses that make up a double click can leave
    // entries too.
    for (const char* name : {"key_1", "key_2"}) {
        rec_.log.clear();
        QTest::mouseDClick(pm_.FindControl(name)->GetWidget(), Qt::LeftButton);
        const bool enabled = pm_.FindControl(name)->IsEnabled();
        EXPECT_EQ(rec_.Types().contains("dbclick"), enabled) << name;
    }
}

class SelectPanelTest : public PictureTest {
  protected:
    void SetUp() override {
        // The base has to register the classes before the panel is built. Of the keys, key_1
        // reaches into the rectangle's corner and key_2 lies inside it. key_3 starts at x = 50 and
        // key_4 at y = 40, exactly where the rectangle ends, so they touch it without overlapping.
        // key_5 is far away.
        PictureTest::SetUp();
        // Keys around the drag rectangle (10, 10) - (50, 40).
        Build(R"(<SelectPanel name="panel">
                   <DeviceKeyButton name="key_1" pos="0,0,20,20"/>
                   <DeviceKeyButton name="key_2" pos="30,15,10,10"/>
                   <DeviceKeyButton name="key_3" pos="50,10,10,10"/>
                   <DeviceKeyButton name="key_4" pos="10,40,10,10"/>
                   <DeviceKeyButton name="key_5" pos="100,100,10,10"/>
                   <Button name="plain" pos="20,20,10,10"/>
                 </SelectPanel>)");
        panel_ = pm_.Find<CSelectPanelUI>("panel");
        ASSERT_NE(panel_, nullptr);
    }
    // Presses at the first point, moves through the others and releases at the last. A path of one
    // point is thus a click without a move. The panel gets the events directly, even where a key
    // lies under the point.
    void Drag(std::initializer_list<QPoint> path) {
        auto it = path.begin();
        SendMouse(panel_, QEvent::MouseButtonPress, *it);
        QPoint last = *it;
        for (++it; it != path.end(); ++it) {
            SendMouse(panel_, QEvent::MouseMove, *it);
            last = *it;
        }
        SendMouse(panel_, QEvent::MouseButtonRelease, last, Qt::NoButton);
    }
    // One 0 or 1 for each key, with key_n at index n - 1.
    QVector<int> Marks() {
        QVector<int> out;
        for (int i = 1; i <= 5; ++i) {
            out << pm_.Find<CDeviceKeyButtonUI>(QString("key_%1").arg(i))->IsSelected();
        }
        return out;
    }
    CSelectPanelUI* panel_ = nullptr;
};

TEST_F(SelectPanelTest, DragSelectsTheKeysItOverlaps) {
    Drag({{10, 10}, {30, 25}, {50, 40}});
    EXPECT_EQ(Marks(), QVector<int>({1, 1, 0, 0, 0}));
    // From (10, 10) to (50, 40) makes a width of 40 and a height of 30, so the last column is 49
    // and the last row 39. That is why key_3 and key_4 stay unmarked.
    EXPECT_EQ(panel_->GetSelectionRect(), QRect(10, 10, 40, 30));
    // One notification for the whole drag, none for the moves in between.
    EXPECT_EQ(rec_.Types(), QStringList({"click_select_end"}));
    EXPECT_EQ(rec_.log[0].sender, panel_);
    // A new drag replaces the marks.
    Drag({{95, 95}, {105, 105}});
    // The rectangle from 95 to 105 meets key_5, which starts at 100, and the marks on key_1 and
    // key_2 are gone.
    EXPECT_EQ(Marks(), QVector<int>({0, 0, 0, 0, 1}));
}

TEST_F(SelectPanelTest, ClickWithoutMoveKeepsTheMarks) {
    Drag({{10, 10}, {50, 40}});
    rec_.log.clear();
    // A single point: press and release with no move event at all.
    Drag({{10, 10}});
    Drag({{70, 70}, {70, 70}});  // a move event to the same point is no drag
    EXPECT_EQ(Marks(), QVector<int>({1, 1, 0, 0, 0}));
    EXPECT_TRUE(rec_.log.isEmpty());
}

TEST_F(SelectPanelTest, DragBackToTheStartDeselectsAll) {
    Drag({{10, 10}, {50, 40}});
    rec_.log.clear();
    // The pointer did move away, so this counts as a drag although it ends as an empty rectangle.
    // It clears the marks and notifies, where a plain click does neither.
    Drag({{10, 10}, {60, 60}, {10, 10}});
    EXPECT_EQ(Marks(), QVector<int>({0, 0, 0, 0, 0}));
    EXPECT_EQ(rec_.Types(), QStringList({"click_select_end"}));
}

TEST_F(SelectPanelTest, DisabledPanelIgnoresPresses) {
    panel_->SetEnabled(false);
    Drag({{10, 10}, {50, 40}});
    EXPECT_EQ(Marks(), QVector<int>({0, 0, 0, 0, 0}));
    EXPECT_TRUE(rec_.log.isEmpty());
}

TEST_F(SelectPanelTest, AClickOnAKeySelectsThatKeyAlone) {
    // Leaves key_1 and key_2 marked, so the first click, on key_2, has to take a mark away and not
    // only set one.
    Drag({{10, 10}, {50, 40}});
    for (int n : {2, 5, 1}) {
        SCOPED_TRACE(n);
        rec_.log.clear();
        QTest::mouseClick(pm_.FindControl(QString("key_%1").arg(n))->GetWidget(), Qt::LeftButton);
        QVector<int> expected(5, 0);
        expected[n - 1] = 1;
        EXPECT_EQ(Marks(), expected);
        // The key keeps its own click; the panel says the selection changed.
        EXPECT_TRUE(rec_.Types().contains("click"));
        EXPECT_TRUE(rec_.Types().contains("click_select_end"));
    }
}

TEST_F(SelectPanelTest, ADragThatStartsOnAKeyDrawsTheRectangleAndSelects) {
    QWidget* key1 = pm_.FindControl("key_1")->GetWidget();
    QWidget* band = panel_->Band();
    ASSERT_NE(band, nullptr);
    EXPECT_FALSE(band->isVisible());
    // The positions are relative to key_1, which sits at the panel's origin, so the same numbers
    // hold in the panel. The key goes on receiving the moves beyond its 20 by 20 pixels, as a
    // widget does in Qt while the button is held on it.
    SendMouse(key1, QEvent::MouseButtonPress, {5, 5});
    SendMouse(key1, QEvent::MouseMove, {25, 20});
    SendMouse(key1, QEvent::MouseMove, {45, 35});
    EXPECT_TRUE(panel_->IsDragging());
    // Drawn over the keys it crosses, where the pointer has been.
    EXPECT_TRUE(band->isVisible());
    // A QRect made from two points includes both, so the band is 41 by 31 pixels.
    EXPECT_EQ(band->geometry(), QRect(QPoint(5, 5), QPoint(45, 35)));
    // Qt draws later children over earlier ones, so being last puts the band above the keys.
    EXPECT_EQ(panel_->GetWidget()->children().last(), band);
    // No key or button covers (40, 30), so over the black ground of the rendering the tint seen
    // there is the band's.
    const QColor inside = Render(panel_->GetWidget()).pixelColor(40, 30);
    EXPECT_GT(inside.red(), inside.blue() + 20);
    SendMouse(key1, QEvent::MouseButtonRelease, {45, 35}, Qt::NoButton);
    EXPECT_FALSE(band->isVisible());
    EXPECT_FALSE(panel_->IsDragging());
    // The rectangle ends at (45, 35), short of key_3 at x = 50 and key_4 at y = 40.
    EXPECT_EQ(Marks(), QVector<int>({1, 1, 0, 0, 0}));
    // A drag is no click on the key it started from.
    EXPECT_EQ(rec_.Types(), QStringList({"click_select_end"}));
}

TEST_F(SelectPanelTest, AShakeOnAKeyIsStillAClick) {
    QWidget* key2 = pm_.FindControl("key_2")->GetWidget();
    SendMouse(key2, QEvent::MouseButtonPress, {5, 5});
    // One pixel is too little to begin a drag, so the release counts as a click and marks key_2
    // alone.
    SendMouse(key2, QEvent::MouseMove, {6, 5});
    SendMouse(key2, QEvent::MouseButtonRelease, {6, 5}, Qt::NoButton);
    EXPECT_FALSE(panel_->Band()->isVisible());
    EXPECT_EQ(Marks(), QVector<int>({0, 1, 0, 0, 0}));
    EXPECT_TRUE(rec_.Types().contains("click"));
}

TEST_F(PictureTest, ASelectedKeyIsFramedInTheAccentColour) {
    Build(
        R"(<Canvas><DeviceKeyButton name="key_1" pos="0,0,40,40" normalimage="common/key_normal.png"
              selectimage="common/key_selected.png"/></Canvas>)");
    auto* key = pm_.Find<CDeviceKeyButtonUI>("key_1");
    ASSERT_NE(key, nullptr);
    // Halfway down the left side, one pixel in from the edge.
    const QPoint frame(1, 20);
    const QColor before = Render(key).pixelColor(frame);
    key->SetSelected(1);
    const QColor after = Render(key).pixelColor(frame);
    EXPECT_NE(before, after);
    EXPECT_GT(after.red(), 180);
    EXPECT_LT(after.blue(), 110);
    key->SetSelected(0);
    // The very same colour has to return, so deselecting leaves no trace of the frame.
    EXPECT_EQ(Render(key).pixelColor(frame), before);
}

TEST_F(PictureTest, EveryKeyCaptionOfTheKeyboardFitsItsKey) {
    auto& res = ResourceManager::Instance();
    // The captions are measured with the skin's style sheet in force, as it can affect fonts.
    ASSERT_TRUE(res.LoadStyleSheet(QStringLiteral("style.qss")));
    QFile file(test::SkinDir() + QStringLiteral("XML/DeviceXml/keyboarddevice.xml"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString layout = QString::fromUtf8(file.readAll());
    const qsizetype from = layout.indexOf(QStringLiteral("<SelectPanel"));
    const qsizetype to = layout.indexOf(QStringLiteral("</SelectPanel>"));
    // Both tags have to be there and in order, or the cut below would not be a panel.
    ASSERT_TRUE(from >= 0 && to > from);
    host_.resize(800, 260);
    // The cut stops before the closing tag, so that tag is put back to make the piece valid XML by
    // itself.
    Build(layout.mid(from, to - from) + QStringLiteral("</SelectPanel>"));
    // The interface faces of the Latin and the Chinese texts.
    for (const char* face : {"Noto Sans", "Noto Sans CJK SC"}) {
        SCOPED_TRACE(face);
        res.SetInterfaceFonts(QString::fromLatin1(face));
        int keys = 0;
        // Goes through the widgets by type, so the test needs no list of key names. Keys without a
        // caption are passed over and not counted.
        for (auto* key : host_.findChildren<CDeviceKeyButtonUI*>()) {
            const QString caption = key->text();
            if (caption.isEmpty()) {
                continue;
            }
            ++keys;
            SCOPED_TRACE(caption.toStdString() + " " + key->GetName().toStdString());
            const QFontMetrics m(key->CaptionFont());
            const QStringList lines = caption.split('\n');
            for (const QString& line : lines) {
                // Leaves 4 pixels of the width free. A caption may have several lines; each has to
                // fit by itself, and below all of them together have to fit the height.
                EXPECT_LE(m.horizontalAdvance(line), key->width() - 4) << line.toStdString();
            }
            EXPECT_LE(m.lineSpacing() * lines.size(), key->height());
        }
        // Guards against a pass without any checks, should the panel come up with few keys or no
        // captions.
        EXPECT_GT(keys, 80);
    }
    // Fonts and style sheet belong to the whole application, so they are reset for the tests that
    // follow.
    res.RemoveAllFonts();
    qApp->setStyleSheet(QString());
}

TEST_F(PictureTest, CircleProgressPaintsARingFromTheBottomClockwise) {
    Build(R"(<Canvas><CircleProgress name="p" pos="0,0,100,100" min="0" max="100" value="25"
                     bkcolor="#FF0000FF" forecolor="#FF00FF00"/></Canvas>)");
    auto* p = pm_.Find<CCircleProgressUI>("p");
    ASSERT_NE(p, nullptr);
    // Blue is the ring's background and green its filled part, as set in the XML; white is
    // expected for the disc in the middle.
    const QColor blue(0, 0, 255), green(0, 255, 0), white(255, 255, 255);
    struct Case {
        int min, max, value;
        QColor bottomLeft, bottomRight, topLeft;
    };
    const Case cases[] = {
        {0, 100, 25, green, blue, blue},   // a quarter: bottom to left
        {0, 100, 75, green, blue, green},  // three quarters: up to the top
        {0, 100, 100, green, green, green}, {0, 100, 0, blue, blue, blue},
        {50, 150, 100, green, blue, green},  // (value - min) / (max - min) = half
        {10, 10, 10, blue, blue, blue},      // empty range: no sector
    };
    // Points on the ring (radius 45 of 50, inner disc radius 40) at 135, 45 and 225 degrees.
    const QPoint bottomLeft(18, 82), bottomRight(82, 82), topLeft(18, 18);
    for (const Case& c : cases) {
        // The range comes first, so that the value is taken against this case's limits and not
        // those of the case before.
        p->setRange(c.min, c.max);
        p->SetValue(c.value);
        // Each sample point is 32 pixels from the centre both ways, about 45 in a straight line,
        // which is the middle of the ring between radius 40 and 50. At value 75 the fill runs from
        // the bottom over the left and the top to the right, so only the bottom right point stays
        // blue.
        const QImage img = Render(p);
        EXPECT_EQ(img.pixelColor(bottomLeft), c.bottomLeft)
            << c.value << " of " << c.min << ".." << c.max;
        EXPECT_EQ(img.pixelColor(bottomRight), c.bottomRight)
            << c.value << " of " << c.min << ".." << c.max;
        EXPECT_EQ(img.pixelColor(topLeft), c.topLeft)
            << c.value << " of " << c.min << ".." << c.max;
        EXPECT_EQ(img.pixelColor(50, 50), white);
    }
}

TEST_F(PictureTest, PictureCropPansAgainstThePointerWithinThePicture) {
    Build(
        R"(<Canvas><HandImgSelectButton name="pan" pos="0,0,200,150" handimage="common/pan_picture.png" cursor="sizeall"/>
                     <HandImgSelectButton name="small" pos="0,200,200,150" handimage="common/app_icon.png"/>
                     <HandImgSelectButton name="off" pos="210,0,100,100" handimage="common/pan_picture.png" enabled="false"/></Canvas>)");
    auto* pan = pm_.Find<CHandImgSelectButtonUI>("pan");
    ASSERT_NE(pan, nullptr);
    // Twice the size of the control each way, so the crop can move by at most 200 across and 150
    // down.
    EXPECT_EQ(pan->GetImageSize(), QSize(400, 300));
    EXPECT_EQ(pan->GetCropRect(), (CropRect{0, 0, 200, 150}));
    EXPECT_EQ(pan->cursor().shape(), Qt::SizeAllCursor);
    SendMouse(pan, QEvent::MouseButtonPress, {100, 75});
    SendMouse(pan, QEvent::MouseMove, {70, 75});
    // The pointer went 30 to the left, so the crop moves 30 to the right: left edge 0 + 30, right
    // edge 200 + 30.
    EXPECT_EQ(pan->GetCropRect(), (CropRect{30, 0, 230, 150}));
    EXPECT_EQ(pan->GetImageString(), "file='common/pan_picture.png' source='30,0,230,150'");
    SendMouse(pan, QEvent::MouseMove, {120, 75});
    // 20 to the right of the press would put the left edge at -20; it stops at 0 and the crop
    // keeps its size.
    EXPECT_EQ(pan->GetCropRect(), (CropRect{0, 0, 200, 150}));
    SendMouse(pan, QEvent::MouseMove, {-900, -900});
    // The far ends are 400 - 200 and 300 - 150, however far the pointer goes.
    EXPECT_EQ(pan->GetCropRect(), (CropRect{200, 150, 400, 300}));
    SendMouse(pan, QEvent::MouseButtonRelease, {-900, -900}, Qt::NoButton);
    // After the release moves do nothing, and no click was sent.
    SendMouse(pan, QEvent::MouseMove, {100, 100}, Qt::NoButton);
    EXPECT_EQ(pan->GetCropRect(), (CropRect{200, 150, 400, 300}));
    EXPECT_FALSE(rec_.Types().contains("click"));

    // A picture no larger than the control is drawn whole and does not move.
    auto* small = pm_.Find<CHandImgSelectButtonUI>("small");
    // With nothing to pan, the image string is the plain file name without a source part.
    EXPECT_EQ(small->GetImageString(), "common/app_icon.png");
    SendMouse(small, QEvent::MouseButtonPress, {100, 75});
    SendMouse(small, QEvent::MouseMove, {10, 10});
    // The crop is the whole 64 by 64 picture and stays so during the drag.
    EXPECT_EQ(small->GetCropRect(), (CropRect{0, 0, 64, 64}));
    SendMouse(small, QEvent::MouseButtonRelease, {10, 10}, Qt::NoButton);

    // Only an enabled press inside the control starts panning.
    auto* off = pm_.Find<CHandImgSelectButtonUI>("off");
    SendMouse(off, QEvent::MouseButtonPress, {50, 50});
    SendMouse(off, QEvent::MouseMove, {0, 0});
    EXPECT_EQ(off->GetCropRect(), (CropRect{0, 0, 100, 100}));
    SendMouse(off, QEvent::MouseButtonRelease, {0, 0}, Qt::NoButton);
    off->SetEnabled(true);
    // x = 150 is beyond the control's width of 100. The control is enabled by now, so only the
    // position can keep the pan from starting.
    SendMouse(off, QEvent::MouseButtonPress, {150, 50});  // outside
    SendMouse(off, QEvent::MouseMove, {0, 0});
    EXPECT_EQ(off->GetCropRect(), (CropRect{0, 0, 100, 100}));

    // A picture that cannot be loaded leaves the control empty.
    EXPECT_FALSE(off->SetHandImage("common/missing.png"));
    EXPECT_TRUE(off->GetImageString().isEmpty());
}

TEST_F(PictureTest, HandImageButtonsSayEnterLeaveAndClick) {
    Build(
        R"(<Canvas><HandImgButton name="h" pos="0,0,50,50" handimage="file='common/app_icon.png' dest='5,5,45,45'"/>
                     <HandImgButton name="off" pos="60,0,50,50" enabled="false"/></Canvas>)");
    for (const char* name : {"h", "off"}) {
        rec_.log.clear();
        QWidget* w = pm_.FindControl(name)->GetWidget();
        // Enter and leave are sent by hand, so the real pointer's place on the screen plays no
        // part.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
        QApplication::sendEvent(w, &enter);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(w, &leave);
        QTest::mouseClick(w, Qt::LeftButton);
        // The disabled button goes through the same steps and must say nothing at all.
        const QStringList expected =
            w->isEnabled() ? QStringList({"msenter", "msleave", "click"}) : QStringList();
        EXPECT_EQ(rec_.Types(), expected) << name;
    }
    // The hand image is drawn within its dest rectangle.
    const QImage img = Render(pm_.FindControl("h")->GetWidget());
    // The dest rectangle starts at y = 5, so this point is three pixels below the top edge of the
    // drawn picture.
    EXPECT_EQ(img.pixelColor(25, 8), QColor("#e8443a"));
}

TEST_F(PictureTest, ComboEditElementLoadsItsContentAndAnswers) {
    Build(
        R"(<List name="list"><ComboEditContainerElement name="row" normalimage="x.png"/></List>)");
    auto* row = pm_.Find<CComboEditContainerElementUI>("row");
    ASSERT_NE(row, nullptr);
    // The XML names only the row, so both texts and the edit have to come from content the row
    // loads for itself.
    ASSERT_NE(row->GetText1(), nullptr);
    ASSERT_NE(row->GetText2(), nullptr);
    ASSERT_NE(row->GetDelayEdit(), nullptr);
    EXPECT_TRUE(row->GetDelayEdit()->IsNumberOnly());
    QTest::keyClick(row, Qt::Key_Return);
    // A point in the row's corner, so that the click is meant for the row and not for a control
    // inside it.
    QTest::mouseClick(row, Qt::LeftButton, Qt::NoModifier, QPoint(2, 2));
    pm_.SetTimer(row, 3, 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return rec_.Types().contains("timer"); }, 10000));
    // Stops the row's timer, so that it adds no more entries before the log is read.
    pm_.KillTimer(row);
    const QStringList types = rec_.Types();
    // Only the first four are compared: Return gives the first two and the click the next two. How
    // many timer entries follow depends on timing.
    EXPECT_EQ(types.mid(0, 4), QStringList({"itemactivate", "return", "itemselect", "itemclick"}));
}

TEST_F(PictureTest, WndKeepsItsWidgetOnTheControl) {
    Build(R"(<Canvas><Wnd name="w" pos="10,20,50,40"/></Canvas>)");
    auto* holder = pm_.Find<CWndUI>("w");
    // A child of host_, the widget the layout is attached to, so the positions in the XML can be
    // compared with its geometry directly. Being local, it is destroyed before host_ and leaves
    // its parent by itself.
    QWidget child(&host_);
    holder->Attach(&child);
    // Attaching alone moves the widget onto the holder's rectangle.
    EXPECT_EQ(child.geometry(), QRect(10, 20, 50, 40));
    holder->SetFloatPos(QRect(30, 30, 20, 20));
    EXPECT_EQ(child.geometry(), QRect(30, 30, 20, 20));
    // The calls go to the holder; the attached widget has to follow both its position and its
    // visibility.
    holder->SetVisible(false);
    EXPECT_FALSE(child.isVisible());
    holder->SetVisible(true);
    EXPECT_TRUE(child.isVisible());
}

}  // namespace
}  // namespace tk
