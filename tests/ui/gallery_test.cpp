// Builds the gallery skin window, lights its keys and writes screenshots to the build folder.
#include <QDir>
#include <QTest>

#include <gtest/gtest.h>

#include "ui/controls/picture_controls.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/resources.h"
#include "ui/toolkit/window.h"
#include "ui_test_util.h"

namespace tk {
namespace {

class GalleryWnd : public WindowImplBase {
  public:
    // This is an id rather than a file name, so res.xml has to be loaded before Create is called.
    QString GetSkinFile() const override { return "XML_GALLERY"; }
    QString GetWindowClassName() const override { return "GalleryWnd"; }
    Control* CreateControl(const QString& tag) override { return CreatePictureControl(tag); }
};

constexpr int kKeys = 45;
constexpr int kLights = 14;

// A rainbow across the keyboard, as a lighting effect would paint it.
QColor KeyColour(int index) {
    // Neighbouring keys are 8 degrees apart, so key 2 gets hue 16. Key 45 comes to 360, which
    // fromHsv rejects, and the remainder turns it into 0.
    return QColor::fromHsv((index * 360 / kKeys) % 360, 255, 255);
}

class GalleryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResourceManager& res = ResourceManager::Instance();
        res.SetResourcePath(test::SkinDir());
        ASSERT_TRUE(res.LoadResource("res.xml"));
        ASSERT_TRUE(res.LoadStyleSheet("style.qss"));
        res.SetInterfaceFonts("Noto Sans");
        RegisterPictureControls();
    }
    void TearDown() override {
        // The style sheet and the texts are application-wide and would otherwise carry over into
        // later tests.
        qApp->setStyleSheet(QString());
        ResourceManager::Instance().ClearTexts();
    }

    QImage Shoot(const char* language, const char* file) {
        ResourceManager& res = ResourceManager::Instance();
        EXPECT_TRUE(res.LoadLanguage(language));
        // The window is already built at this point, so its texts have to be fetched again after
        // the language changes.
        res.ReloadText();
        wnd_.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&wnd_));
        // Exposure alone does not mean that pending layout and paint events are done, so they are
        // handled before the grab.
        QApplication::processEvents();
        const QImage shot = wnd_.grab().toImage();
        const QString path = QStringLiteral(M640_BINARY_DIR "/") + file;
        EXPECT_TRUE(shot.save(path)) << path.toStdString();
        return shot;
    }

    GalleryWnd wnd_;
};

TEST_F(GalleryTest, EveryControlIsBuiltAndKeysLightUp) {
    ASSERT_TRUE(wnd_.Create(nullptr, "gallery"));
    EXPECT_TRUE(wnd_.BuildMessages().isEmpty()) << wnd_.BuildMessages().join('\n').toStdString();
    EXPECT_EQ(wnd_.size(), QSize(920, 640));

    for (int i = 1; i <= kKeys; ++i) {
        auto* key = wnd_.Find<CDeviceKeyButtonUI>(QString("key_%1").arg(i));
        ASSERT_NE(key, nullptr) << i;
        const QColor c = KeyColour(i);
        key->SetLight(PackLightColour(c.red(), c.green(), c.blue()), 255, true);
        // Multiples of nine get 0. Keys 2, 12, 25 and 33, whose pixels are sampled below, are not
        // among them and are not selected either.
        key->SetKeysetHidden(i % 9 == 0 ? 0 : 1);
    }
    for (int i = 1; i <= kLights; ++i) {
        auto* light = wnd_.Find<CDeviceKeyButtonUI>(QString("light_%1").arg(i));
        ASSERT_NE(light, nullptr) << i;
        // Spreads 14 lights over the 45 key colours in whole steps: light 1 takes the colour of
        // key 3 and light 14 that of key 45.
        const QColor c = KeyColour(i * kKeys / kLights);
        light->SetLight(PackLightColour(c.red(), c.green(), c.blue()), 255, true);
    }
    wnd_.Find<CDeviceKeyButtonUI>("key_13")->SetSelected(1);
    wnd_.Find<CDeviceKeyButtonUI>("key_14")->SetSelected(1);
    EXPECT_EQ(wnd_.FindControl(QString("key_%1").arg(kKeys + 1)), nullptr);
    for (const char* name :
         {"battery_progress", "picture_pan", "profile_list", "effect_combo", "brightness_slider",
          "upload_progress", "debounce_edit", "winlock_check", "gallery_tabs", "macro_step_1",
          "share_item", "macro_radio", "logo", "keyboard_panel"}) {
        EXPECT_NE(wnd_.FindControl(name), nullptr) << name;
    }

    const QImage english = Shoot("lang/en.xml", "gallery.png");
    // The Chinese pass runs last so that the title can be checked in that language; the colours
    // are read from the English picture kept above.
    Shoot("lang/zh_CN.xml", "gallery_zh.png");
    EXPECT_EQ(wnd_.Find<CLabelUI>("title")->text(), "M640 控制中心");

    // The lit keys show their colours: the light frame of a few keys carries its hue.
    for (int i : {2, 12, 25, 33}) {
        QWidget* key = wnd_.FindControl(QString("key_%1").arg(i))->GetWidget();
        const QPoint p = key->mapTo(&wnd_, QPoint(2, key->height() / 2));
        const QColor seen = english.pixelColor(p);
        const QColor want = KeyColour(i);
        // Hue is a circle, so a small step below 0 gives a large difference. The remainder folds
        // 340 to 359 down to 0 to 19: key 2 has hue 16, and a pixel at 359 differs by 343, which
        // counts as 3.
        EXPECT_LT(std::abs(seen.hsvHue() - want.hsvHue()) % 340, 25) << "key_" << i;
        EXPECT_GT(seen.value(), 150) << "key_" << i;
    }
}

}  // namespace
}  // namespace tk
