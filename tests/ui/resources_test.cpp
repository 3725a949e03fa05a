/*
 * Checks that texts, numbers, fonts and image strings from a skin come out as the right control
 * text, QFont or pixels. The text, number and font tests share the single ResourceManager
 * instance, so a loaded language or a changed font table outlives the test that made it unless
 * something clears it. The image tests point that same manager at a temporary folder and draw into
 * a small in-memory picture, whose pixels are then read back. Each fixture sets the resource path
 * before anything is loaded by a relative name.
 */
#include <QFile>
#include <QFontDatabase>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "ui/toolkit/builder.h"
#include "ui/toolkit/controls.h"
#include "ui/toolkit/image.h"
#include "ui/toolkit/resources.h"
#include "ui_test_util.h"

namespace tk {
namespace {

// Gives each test the English texts and clears them afterwards, so identifiers do not stay
// translated for later tests. If the load in SetUp fails, the ASSERT keeps the test body from
// running, while TearDown still runs.
class TextTest : public ::testing::Test {
  protected:
    void SetUp() override {
        res_.SetResourcePath(test::SkinDir());
        ASSERT_TRUE(res_.LoadLanguage("lang/en.xml"));
    }
    void TearDown() override { res_.ClearTexts(); }
    ResourceManager& res_ = ResourceManager::Instance();
};

// Going from English to Chinese and back shows that a control keeps its identifier and not the
// translated text. A control that remembered only 应用 would have no key left for finding "Apply" in
// the third row.
TEST_F(TextTest, IdentifiersShowTheLanguageAndReadBackAsIdentifiers) {
    CDialogBuilder builder;
    Control* root = builder.CreateFromString(R"(
        <VBox><Label name="l" text="gallery_apply" tooltip="gallery_cancel"/>
              <Button name="b" text="gallery_title"/>
              <Label name="plain" text="not an identifier"/>
              <Edit name="e" text="gallery_apply" prompt="gallery_delay"/>
              <Combo name="c"><Item text="effect_steady"/></Combo></VBox>)");
    ASSERT_NE(root, nullptr);
    QWidget host;
    PaintManager pm(&host);
    // The controls are looked up through pm, so the tree has to be attached before the Find calls
    // below.
    pm.AttachDialog(root);
    auto* label = pm.Find<CLabelUI>("l");
    auto* button = pm.Find<CButtonUI>("b");
    auto* combo = pm.Find<CComboUI>("c");
    auto* edit = pm.Find<CEditUI>("e");
    struct Shown {
        const char* language;
        QString label, tip, button, combo, prompt;
    };
    const Shown expected[] = {
        {"lang/en.xml", "Apply", "Cancel", "M640 Control Centre", "Steady", "Debounce (ms)"},
        {"lang/zh_CN.xml", "应用", "取消", "M640 控制中心", "常亮", "防抖 (毫秒)"},
        {"lang/en.xml", "Apply", "Cancel", "M640 Control Centre", "Steady", "Debounce (ms)"},
    };
    for (const Shown& s : expected) {
        ASSERT_TRUE(res_.LoadLanguage(s.language));
        // LoadLanguage changes the table, and ReloadText then brings controls that already exist
        // up to date. The checks below need both, in this order.
        res_.ReloadText();
        // text() is what the Qt widget displays, while GetText() further down returns the
        // identifier from the layout. The two differ whenever the identifier has a translation.
        EXPECT_EQ(label->text(), s.label) << s.language;
        EXPECT_EQ(label->toolTip(), s.tip) << s.language;
        EXPECT_EQ(button->text(), s.button) << s.language;
        EXPECT_EQ(combo->itemText(0), s.combo) << s.language;
        EXPECT_EQ(edit->placeholderText(), s.prompt) << s.language;
        // Reading back gives what the layout said.
        EXPECT_EQ(label->GetText(), "gallery_apply");
        EXPECT_EQ(button->GetText(), "gallery_title");
        EXPECT_EQ(combo->GetItemText(0), "effect_steady");
        // A text with no entry in the language file is shown as it stands, the same rule by which
        // Text("no_such_text") returns its own argument.
        EXPECT_EQ(pm.FindControl("plain")->GetShownText(), "not an identifier");
        // What the user typed is never translated.
        EXPECT_EQ(edit->text(), "gallery_apply");
    }
}

// An unknown identifier comes back unchanged, and a failed load must leave the earlier texts in
// place. The loader therefore cannot empty or overwrite the table before it knows that the whole
// file is good.
TEST_F(TextTest, ResolverAndBadLanguageFiles) {
    EXPECT_EQ(res_.Text("gallery_apply"), "Apply");
    EXPECT_EQ(res_.Text("no_such_text"), "no_such_text");
    QTemporaryDir dir;
    QFile bad(dir.filePath("bad.xml"));
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    // The Text element is never closed, so the XML breaks only after "Broken" has been read. A
    // loader that stored entries as it went would already have replaced "Apply".
    bad.write("<Language><Text id=\"gallery_apply\">Broken</Language>");
    // Closing flushes the buffered bytes to disk. Without it LoadLanguage could meet an empty file
    // and fail for another reason than the broken markup.
    bad.close();
    for (const QString& file : {bad.fileName(), dir.filePath("missing.xml")}) {
        EXPECT_FALSE(res_.LoadLanguage(file));
        EXPECT_EQ(res_.Text("gallery_apply"), "Apply") << "texts kept after " << file.toStdString();
    }
}

// Only the first "%d" is replaced, and every other percent sign is plain text. With -7, "%s %n %d
// %d %x" becomes "%s %n -7 %d %x". There is no "%%" escape either: in "%%d" the match starts at
// the second percent sign, so 9 gives "%9". This lets a translation hold "100%" without harm,
// which a printf-style call would not allow.
TEST(FormatNumber, ReplacesTheFirstPercentDLiterally) {
    struct Case {
        QString text;
        long long number;
        QString expected;
    };
    const Case cases[] = {
        {"Profile %d", 3, "Profile 3"},
        {"%d devices found. 100% ready.", 2, "2 devices found. 100% ready."},
        {"%s %n %d %d %x", -7, "%s %n -7 %d %x"},
        {"no number", 5, "no number"},
        {"100%", 1, "100%"},
        {"%%d", 9, "%9"},
        {"", 1, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatNumber(c.text, c.number), c.expected) << c.text.toStdString();
    }
    // This test has no fixture, so it sets the path, loads the language and clears the texts
    // itself.
    ResourceManager::Instance().SetResourcePath(test::SkinDir());
    ASSERT_TRUE(ResourceManager::Instance().LoadLanguage("lang/zh_CN.xml"));
    EXPECT_EQ(FormatNumber(ResourceManager::Instance().Text("gallery_devices_found"), 4),
              "找到 4 个设备。100% 就绪。");
    ResourceManager::Instance().ClearTexts();
}

// Ids 0 to 11 and 50 each have their own row, with underline only on 1 and bold only on 50. The
// ids -1 and 12 lie just outside the run and must give a plain 14 pixel font rather than fail.
TEST(Fonts, InterfaceTableSizesAndStyles) {
    ResourceManager& res = ResourceManager::Instance();
    res.SetInterfaceFonts("Noto Sans");
    struct Case {
        int id, size;
        bool bold, underline;
    };
    const Case cases[] = {{0, 15, false, false}, {1, 14, false, true},   {2, 18, false, false},
                          {3, 30, false, false}, {4, 16, false, false},  {5, 20, false, false},
                          {6, 22, false, false}, {7, 14, false, false},  {8, 12, false, false},
                          {9, 11, false, false}, {10, 10, false, false}, {11, 28, false, false},
                          {50, 18, true, false}, {-1, 14, false, false}, {12, 14, false, false}};
    for (const Case& c : cases) {
        const QFont f = res.GetFont(c.id);
        EXPECT_EQ(f.pixelSize(), c.size) << c.id;
        EXPECT_EQ(f.bold(), c.bold) << c.id;
        EXPECT_EQ(f.underline(), c.underline) << c.id;
        // QFont::family() reports the family name stored in the font, not the face the system
        // finally picks for drawing.
        EXPECT_EQ(f.family(), "Noto Sans") << c.id;
    }
}

// A face that is not installed, or an empty name, must resolve to a family the font database
// knows, so a control is never left with an unusable name.
TEST(Fonts, MissingFacesFallBackAndControlsFollowTheTable) {
    ResourceManager& res = ResourceManager::Instance();
    for (const char* face : {"汉仪菱心体简", "Verdana Unicode MS", ""}) {
        const QString family = ResourceManager::ResolveFamily(face);
        EXPECT_FALSE(family.isEmpty()) << face;
        EXPECT_TRUE(QFontDatabase::hasFamily(family)) << face;
    }
    CLabelUI label;
    label.SetFont(2);
    res.SetInterfaceFonts("no such face at all");
    EXPECT_EQ(label.font().pixelSize(), 18);
    EXPECT_TRUE(QFontDatabase::hasFamily(label.font().family()));
    // The label was given id 2 and not a fixed font. Changing entry 2 and calling ApplyFonts
    // therefore takes it from 18 to 25 pixels and bold without another SetFont.
    res.AddFont(2, "Noto Sans", 25, true);
    res.ApplyFonts();
    EXPECT_EQ(label.font().pixelSize(), 25);
    EXPECT_TRUE(label.font().bold());
}

// A font loaded from bytes gets a handle of 0 or more and can then be resolved by its family name.
// Bytes that are no font and a path that does not exist both give -1. After RemovePrivateFonts the
// old handle may still be asked about, but it lists no families.
TEST(Fonts, PrivateFontsLoadFromMemory) {
    ResourceManager& res = ResourceManager::Instance();
    QFile file("/usr/share/fonts/truetype/noto/NotoSansThai-Regular.ttf");
    if (!file.open(QIODevice::ReadOnly)) {
        GTEST_SKIP() << "the Noto Thai face is not installed";
    }
    const int handle = res.AddPrivateFont(file.readAll());
    // The handle is used in the next check, so a failed load ends the test here.
    ASSERT_GE(handle, 0);
    EXPECT_TRUE(res.PrivateFontFamilies(handle).contains("Noto Sans Thai"));
    EXPECT_EQ(ResourceManager::ResolveFamily("Noto Sans Thai"), "Noto Sans Thai");
    EXPECT_EQ(res.AddPrivateFont(QByteArray("definitely not a font")), -1);
    EXPECT_EQ(res.AddPrivateFontFile("/no/such/Font/Simplified_Chinese.ttf"), -1);
    res.RemovePrivateFonts();
    EXPECT_TRUE(res.PrivateFontFamilies(handle).isEmpty());
}

TEST(ImageString, ParsesKeysAndPlainNames) {
    // A string without key='value' pairs is taken whole as the file name, and source stays unset.
    const ImageString plain = ParseImageString("common/key_normal.png");
    EXPECT_EQ(plain.file, "common/key_normal.png");
    EXPECT_FALSE(plain.source.has_value());
    // Values may contain spaces because the quotes delimit them, and the unknown key bogus does
    // not disturb the others.
    const ImageString full = ParseImageString(
        "file='a b.png' source='1,2,11,22' dest='3,4,13,24' corner='5,6,7,8' mask='#FF00FF' "
        "fade='128' hole='true' xtiled='true' restype='png' bogus='1'");
    EXPECT_EQ(full.file, "a b.png");
    // The four numbers are left, top, right and bottom, not a width and height: 1,2,11,22 gives a
    // width of 11 - 1 = 10 and a height of 22 - 2 = 20.
    EXPECT_EQ(full.source, QRect(1, 2, 10, 20));
    EXPECT_EQ(full.dest, QRect(3, 4, 10, 20));
    EXPECT_EQ(full.corner, QMargins(5, 6, 7, 8));
    EXPECT_EQ(full.mask, qRgb(255, 0, 255));
    EXPECT_EQ(full.fade, 128);
    EXPECT_TRUE(full.hole);
    EXPECT_TRUE(full.xtiled);
    // A rectangle needs all four numbers. With three, source is left unset instead of being filled
    // up with a zero.
    EXPECT_EQ(ParseImageString("res='x.png' source='1,2,3'").source, std::nullopt);
    // The extremes of an int are held to the picture sizes, not overflowed.
    const ImageString extreme = ParseImageString(
        "file='x.png' source='-2147483648,0,2147483647,-2147483648' "
        "corner='-2147483648,2147483647,0,-1'");
    // Taken raw, the width would be 2147483647 + 2147483648 = 4294967295, which does not fit in an
    // int, so the edges have to be limited before they are subtracted.
    EXPECT_EQ(extreme.source->left(), 0);
    EXPECT_EQ(extreme.source->top(), 0);
    // Corners are held to 0 to 65536: -2147483648 and -1 become 0, and 2147483647 becomes 1 << 16.
    EXPECT_EQ(extreme.corner, QMargins(0, 1 << 16, 0, 0));
    EXPECT_EQ(ParseImageString("").file, "");
}

// Each test gets a fresh folder holding an 8 by 8 white picture, and the resource path points
// there so that the bare name white.png resolves. The cache is emptied on both sides, which keeps
// pictures and counts from one test out of the next.
class ImageDrawTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ResourceManager::Instance().SetResourcePath(dir_.path());
        ImageCache::Clear();
        QImage white(8, 8, QImage::Format_ARGB32);
        white.fill(Qt::white);
        white.setPixel(0, 0, qRgb(255, 0, 255));  // masked out below
        ASSERT_TRUE(white.save(dir_.filePath("white.png")));
    }
    void TearDown() override {
        ImageCache::Clear();
        // The path goes back to the skin before dir_ is destroyed and its folder removed, so the
        // shared manager does not keep pointing at a deleted place.
        ResourceManager::Instance().SetResourcePath(test::SkinDir());
    }
    // The opaque black ground means that an untouched pixel reads as black and that a
    // half-strength tint shows up as a darker colour.
    QImage Canvas() {
        QImage img(40, 40, QImage::Format_ARGB32);
        img.fill(Qt::black);
        return img;
    }
    QTemporaryDir dir_;
};

// In the second string the raw width would be 8 + 2147483648, one of the sums that overflow an int
// unless the values are limited first. The return value is ignored, since what matters is that
// drawing ends and stays inside the 20 by 20 place.
TEST_F(ImageDrawTest, ExtremeSourcesAndCornersDrawWithinThePicture) {
    for (const char* text :
         {"file='white.png' corner='2147483647,2147483647,2147483647,2147483647'",
          "file='white.png' source='-2147483648,-2147483648,8,8' corner='3,3,3,3'",
          "file='white.png' corner='-2147483648,5,6,2147483647' hole='true'"}) {
        SCOPED_TRACE(text);
        QImage img = Canvas();
        QPainter p(&img);
        (void)DrawImageString(p, QRect(0, 0, 20, 20), text);
        p.end();
        EXPECT_EQ(img.pixelColor(30, 30), QColor(Qt::black));  // nothing outside the place
    }
}

// White tinted at a level over black gives colour * level / 255 per channel. For 0,255,255 at
// level 128, green and blue come to 255 * 128 / 255 = 128 and red stays 0. The margin of 2 allows
// for rounding in the scaling and blending.
TEST_F(ImageDrawTest, TintDrawsTheLightColourAtItsLevel) {
    struct Case {
        int r, g, b, level;
    };
    const Case cases[] = {{255, 0, 0, 255},
                          {0, 255, 0, 255},
                          {0, 0, 255, 255},
                          {255, 128, 0, 255},
                          {0, 255, 255, 128}};
    for (const Case& c : cases) {
        QImage img = Canvas();
        QPainter p(&img);
        ASSERT_TRUE(DrawImageString(p, img.rect(), "white.png", true,
                                    PackLightColour(c.r, c.g, c.b), c.level));
        p.end();
        // The 8 by 8 picture is stretched over 40 by 40, so this point comes from its white
        // middle, well away from the magenta corner pixel.
        const QColor px = img.pixelColor(20, 20);
        EXPECT_NEAR(px.red(), c.r * c.level / 255, 2) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(px.green(), c.g * c.level / 255, 2) << c.r << "," << c.g << "," << c.b;
        EXPECT_NEAR(px.blue(), c.b * c.level / 255, 2) << c.r << "," << c.g << "," << c.b;
    }
    // The packing puts red low, blue next and green above.
    EXPECT_EQ(PackLightColour(0x11, 0x22, 0x33), 0x223311u);
    EXPECT_EQ(UnpackLightColour(0x223311u), qRgb(0x11, 0x22, 0x33));
}

// Five equal draws make one cached picture, and the same colour at level 100 makes a second, so
// the level is part of what tells entries apart. The count can be exact because SetUp emptied the
// cache.
TEST_F(ImageDrawTest, TintedImagesAreCached) {
    QImage img = Canvas();
    QPainter p(&img);
    for (int i = 0; i < 5; ++i) {
        DrawImageString(p, img.rect(), "white.png", true, PackLightColour(255, 0, 0), 200);
    }
    EXPECT_EQ(ImageCache::TintedCount(), 1);
    DrawImageString(p, img.rect(), "white.png", true, PackLightColour(255, 0, 0), 100);
    EXPECT_EQ(ImageCache::TintedCount(), 2);
}

TEST_F(ImageDrawTest, DestSourceMaskAndMissingFiles) {
    QImage img = Canvas();
    QPainter p(&img);
    EXPECT_TRUE(
        DrawImageString(p, img.rect(), "file='white.png' dest='10,10,18,18' mask='#FF00FF'"));
    EXPECT_FALSE(DrawImageString(p, img.rect(), "file='missing.png'"));
    // The picture is only 8 by 8, so a source starting at 20,20 has nothing in common with it and
    // the draw reports false. A missing file and an empty string do the same.
    EXPECT_FALSE(DrawImageString(p, img.rect(), "file='white.png' source='20,20,30,30'"));
    EXPECT_FALSE(DrawImageString(p, img.rect(), ""));
    p.end();
    EXPECT_EQ(img.pixel(15, 15), qRgb(255, 255, 255));  // inside dest
    EXPECT_EQ(img.pixel(5, 5), qRgb(0, 0, 0));          // outside dest
    // The right and bottom edges of dest are exclusive: 10 to 18 covers pixels 10 to 17, so 18 is
    // still black.
    EXPECT_EQ(img.pixel(18, 18), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(10, 10), qRgb(0, 0, 0));  // the mask colour is transparent
}

}  // namespace
}  // namespace tk
