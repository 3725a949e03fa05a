// The device pages' cards that are not built yet say what will be there, in
// every language, and only what fits the device they sit on.
#include <QFile>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <map>

#include "ui/toolkit/resources.h"
#include "ui_test_util.h"

namespace tk {
namespace {

// Hint text ids of one device layout, by the page that shows them.
std::map<QString, QString> HintsByPage(const QString& layout) {
    std::map<QString, QString> hints;
    QFile file(test::SkinDir() + QStringLiteral("XML/DeviceXml/") + layout);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read the layout " << layout.toStdString();
        return hints;
    }
    QXmlStreamReader xml(&file);
    QStringList pages;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            const QString name = xml.attributes().value(QStringLiteral("name")).toString();
            pages << (name.contains(QStringLiteral("function_page_")) ? name : QString());
            const QString text = xml.attributes().value(QStringLiteral("text")).toString();
            if (text.startsWith(QStringLiteral("page_")) &&
                text.contains(QStringLiteral("_hint"))) {
                for (auto it = pages.crbegin(); it != pages.crend(); ++it) {
                    if (!it->isEmpty()) {
                        hints[*it] = text;
                        break;
                    }
                }
            }
        } else if (xml.isEndElement() && !pages.isEmpty()) {
            pages.removeLast();
        }
    }
    return hints;
}

class PageTextsTest : public ::testing::Test {
  protected:
    void SetUp() override { res_.SetResourcePath(test::SkinDir()); }
    void TearDown() override { res_.ClearTexts(); }
    ResourceManager& res_ = ResourceManager::Instance();
};

TEST_F(PageTextsTest, EveryPlaceholderSaysWhatWillBeThereInEachLanguage) {
    const char* const layouts[] = {"keyboarddevice.xml", "mousedevice.xml", "mousepaddevice.xml",
                                   "hs6533device.xml"};
    struct Language {
        const char* file;
        const char* coming;
        int moreThan;  // characters after the announcement
    };
    const Language languages[] = {{"lang/en.xml", "Coming here: ", 12},
                                  {"lang/zh_CN.xml", "即将提供：", 5}};
    for (const Language& language : languages) {
        res_.ClearTexts();
        ASSERT_TRUE(res_.LoadLanguage(QString::fromLatin1(language.file)));
        // Pages are built one by one and their cards go; while any is left,
        // the reader must find them.
        size_t found = 0;
        for (const char* layout : layouts) {
            found += HintsByPage(QString::fromLatin1(layout)).size();
        }
        EXPECT_GE(found, 5u);
        for (const char* layout : layouts) {
            const auto hints = HintsByPage(QString::fromLatin1(layout));
            for (const auto& [page, id] : hints) {
                SCOPED_TRACE(std::string(language.file) + " " + layout + " " + page.toStdString() +
                             " " + id.toStdString());
                ASSERT_TRUE(res_.HasText(id));
                const QString text = res_.Text(id);
                EXPECT_TRUE(text.startsWith(QString::fromUtf8(language.coming)));
                // More than the words that announce it.
                EXPECT_GT(text.size(),
                          QString::fromUtf8(language.coming).size() + language.moreThan);
            }
        }
    }
}

TEST_F(PageTextsTest, ACardSpeaksOnlyOfWhatItsDeviceHas) {
    struct Case {
        const char* layout;
        const char* page;
        const char* language;
        const char* notSaid;
    };
    const Case cases[] = {
        // A mouse has no Windows key; a pad has no keys to click.
        {"mousedevice.xml", "function_page_3", "lang/en.xml", "Windows"},
        {"mousedevice.xml", "function_page_3", "lang/zh_CN.xml", "Win"},
        {"mousepaddevice.xml", "function_page_3", "lang/en.xml", "Windows"},
        // The lighting pages hold the lighting panel instead of a card; its
        // keyboard-only rows stay hidden on the other devices (see
        // LightPanelTest.EffectRulesReachTheSections).
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.layout) + " " + c.page + " " + c.language);
        res_.ClearTexts();
        ASSERT_TRUE(res_.LoadLanguage(QString::fromLatin1(c.language)));
        const auto hints = HintsByPage(QString::fromLatin1(c.layout));
        const auto hint = hints.find(QString::fromLatin1(c.page));
        ASSERT_NE(hint, hints.end());
        const QString text = res_.Text(hint->second);
        EXPECT_FALSE(text.contains(QString::fromUtf8(c.notSaid), Qt::CaseInsensitive))
            << text.toStdString();
    }
}

}  // namespace
}  // namespace tk
