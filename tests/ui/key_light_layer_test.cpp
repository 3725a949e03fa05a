#include <QApplication>
#include <QLabel>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/controls/key_light_layer.h"
#include "ui/controls/picture_controls.h"
#include "ui/toolkit/builder.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/resources.h"
#include "ui_test_util.h"

namespace tk {
namespace {

// Counts the paints a widget gets.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        paints += event->type() == QEvent::Paint ? 1 : 0;
        return false;
    }
};

// A picture of the keyboard's own key images on its body, as the device page
// builds it.
constexpr const char* kPicture = R"(<Canvas>
  <SelectPanel name="panel" pos="10,10,250,90" bkimage="device/kb/kb_body.png">
    <DeviceKeyButton name="key_1" text="Esc" pos="10,10,27,27" %1/>
    <DeviceKeyButton name="key_2" text="F1" pos="45,10,27,27" %1/>
    <DeviceKeyButton name="key_3" text="Tab" pos="80,10,40,27" %1/>
    <DeviceKeyButton name="key_4" text="Shift" pos="10,45,60,27" %1/>
    <DeviceKeyButton name="key_5" pos="80,45,27,27" %1/>
  </SelectPanel></Canvas>)";
constexpr const char* kKeyImages =
    "normalimage=\"file='device/kb/key_normal.png' corner='6,5,6,7'\" "
    "hotimage=\"file='device/kb/key_hot.png' corner='6,5,6,7'\" "
    "lightimage=\"file='device/kb/key_light.png' corner='8,8,8,8'\" "
    "selectimage=\"file='device/kb/key_select.png' corner='8,8,8,8'\" "
    "keysetimage=\"file='device/kb/keyset_mark.png' dest='17,2,25,10'\"";

class KeyLightLayerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResourceManager& res = ResourceManager::Instance();
        res.SetResourcePath(test::SkinDir());
        // The skin's style sheet, whose polish must not make the layer see-through.
        ASSERT_TRUE(res.LoadStyleSheet("style.qss"));
        RegisterPictureControls();
        host_.resize(270, 110);
        CDialogBuilder builder;
        Control* root =
            builder.CreateFromString(QString(kPicture).arg(kKeyImages), CreatePictureControl);
        ASSERT_TRUE(builder.Messages().isEmpty()) << builder.Messages().join('\n').toStdString();
        pm_.AttachDialog(root);
        host_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&host_));
        panel_ = pm_.Find<CSelectPanelUI>("panel");
        ASSERT_NE(panel_, nullptr);
    }
    void TearDown() override { qApp->setStyleSheet(QString()); }
    CDeviceKeyButtonUI* Key(int n) {
        return pm_.Find<CDeviceKeyButtonUI>(QString("key_%1").arg(n));
    }
    // Lights every key and lets the layer draw itself.
    CKeyLightLayer* LightUp() {
        for (int n = 1; n <= 5; ++n) {
            Key(n)->SetLight(PackLightColour(40 * n, 255 - 40 * n, 120), 255, true);
        }
        QApplication::processEvents();
        CKeyLightLayer* layer = panel_->ExistingLightLayer();
        EXPECT_NE(layer, nullptr);
        EXPECT_TRUE(layer != nullptr && layer->isVisible());
        return layer;
    }
    QImage Shot() {
        QApplication::processEvents();
        return host_.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The largest difference of one channel between two shots inside a key.
    static int Difference(const QImage& a, const QImage& b, const QRect& area) {
        int most = 0;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
                most = std::max({most, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                 std::abs(qBlue(p) - qBlue(q))});
            }
        }
        return most;
    }
    QRect InHost(const CDeviceKeyButtonUI* key) {
        return QRect(key->mapTo(&host_, QPoint(0, 0)), key->size());
    }

    QWidget host_;
    PaintManager pm_{&host_};
    CSelectPanelUI* panel_ = nullptr;
};

// The layer draws what the keys draw themselves, in every colour and level
// (its light is worked out in 16-bit steps: within a few levels of Qt's).
TEST_F(KeyLightLayerTest, TheLayerShowsWhatTheKeysPaintThemselves) {
    LightUp();
    struct Case {
        int red, green, blue, level;
        bool shown;
    };
    const Case cases[] = {{255, 0, 0, 255, true},   {0, 255, 0, 255, true},
                          {0, 0, 255, 255, true},   {255, 255, 255, 255, true},
                          {200, 120, 30, 90, true}, {255, 0, 0, 0, true},
                          {255, 0, 0, 255, false},  {17, 240, 201, 180, true}};
    for (const Case& c : cases) {
        for (int n = 1; n <= 5; ++n) {
            Key(n)->SetLight(PackLightColour(c.red, c.green, c.blue), c.level, c.shown);
        }
        Key(2)->SetSelected(c.level % 2);
        Key(3)->SetKeysetHidden(0);
        const QImage layered = Shot();
        panel_->ExistingLightLayer()->hide();  // the keys paint themselves
        const QImage own = Shot();
        panel_->ExistingLightLayer()->show();
        for (int n = 1; n <= 5; ++n) {
            EXPECT_LE(Difference(layered, own, InHost(Key(n))), 3)
                << "key " << n << " colour " << c.red << "," << c.green << "," << c.blue
                << " level " << c.level;
        }
        // The light shows at all: the frame of the key carries the colour.
        if (c.shown && c.level == 255 && c.red == 255 && c.green == 0) {
            const QColor frame = layered.pixelColor(InHost(Key(1)).topLeft() + QPoint(2, 13));
            EXPECT_GT(frame.red(), 150);
            EXPECT_LT(frame.green(), 80);
        }
    }
}

// A light change rewrites that key alone and composes no look again, and no
// key widget paints; a look change (selection) composes that key's look, and
// it shows.
TEST_F(KeyLightLayerTest, OnlyWhatChangedIsDrawnAgain) {
    CKeyLightLayer* layer = LightUp();
    ASSERT_NE(layer, nullptr);
    Shot();
    const int looks = layer->LooksComposed();
    const qint64 pixels = layer->LightPixelsWritten();
    PaintCounter keyPaints, panelPaints, layerPaints;
    Key(4)->installEventFilter(&keyPaints);
    panel_->installEventFilter(&panelPaints);
    layer->installEventFilter(&layerPaints);
    Key(4)->SetLight(PackLightColour(0, 0, 255), 255, true);
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
    EXPECT_EQ(keyPaints.paints, 0);
    EXPECT_EQ(panelPaints.paints, 0);
    EXPECT_EQ(layerPaints.paints, 1);
    Key(4)->removeEventFilter(&keyPaints);
    panel_->removeEventFilter(&panelPaints);
    layer->removeEventFilter(&layerPaints);
    const QImage shot = Shot();
    const QSize key4 = Key(4)->size() * layer->devicePixelRatioF();
    EXPECT_EQ(layer->LightPixelsWritten() - pixels, key4.width() * key4.height());
    EXPECT_EQ(layer->LooksComposed(), looks);
    EXPECT_GT(shot.pixelColor(InHost(Key(4)).topLeft() + QPoint(2, 13)).blue(), 150);

    // The same light again changes nothing at all.
    Key(4)->SetLight(PackLightColour(0, 0, 255), 255, true);
    Shot();
    EXPECT_EQ(layer->LightPixelsWritten() - pixels, key4.width() * key4.height());

    const QColor before = Shot().pixelColor(InHost(Key(5)).topLeft() + QPoint(1, 13));
    Key(5)->SetSelected(1);
    const QColor after = Shot().pixelColor(InHost(Key(5)).topLeft() + QPoint(1, 13));
    EXPECT_GE(layer->LooksComposed(), looks + 1);
    EXPECT_NE(before, after);
    EXPECT_GT(after.red(), 180);  // the accent frame
}

// A hidden key is not drawn; shown again, it is.
TEST_F(KeyLightLayerTest, AHiddenKeyLeavesTheBodyBare) {
    LightUp();
    const QImage lit = Shot();
    Key(5)->hide();
    const QImage hidden = Shot();
    EXPECT_GT(Difference(lit, hidden, InHost(Key(5))), 60);
    Key(5)->show();
    EXPECT_LE(Difference(lit, Shot(), InHost(Key(5))), 3);
}

// Anything but keys on the panel would be hidden under the layer for good:
// the layer gives way and the keys paint themselves.
TEST_F(KeyLightLayerTest, APanelWithOtherChildrenKeepsNoLayer) {
    LightUp();
    auto* label = new QLabel(QStringLiteral("hello"), panel_);
    label->show();
    QApplication::processEvents();
    QApplication::processEvents();
    EXPECT_EQ(panel_->ExistingLightLayer(), nullptr);
    Key(1)->SetLight(PackLightColour(255, 0, 0), 255, true);
    EXPECT_EQ(panel_->LightLayer(), nullptr);
    const QColor frame = Shot().pixelColor(InHost(Key(1)).topLeft() + QPoint(2, 13));
    EXPECT_GT(frame.red(), 150);
}

}  // namespace
}  // namespace tk
