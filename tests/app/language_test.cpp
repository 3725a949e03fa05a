/*
 * Checks how the list of languages is read, how the user's choice is stored in a settings file,
 * how an index follows from that choice or the locale, when the interface font changes, and how a
 * version text becomes a number. The tests of the list and the stored choice work on real files,
 * in a directory made before and removed after each test. The others call plain functions and need
 * no files.
 */
#include "app/language.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace m640::app {
namespace {

namespace fs = std::filesystem;

class LanguageTest : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("m640-lang-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    // The unnamed stream closes at the end of its statement, so the text is on disk before the
    // path is returned. The folder must already exist, since opening a file creates none.
    std::string Write(const std::string& name, const std::string& text) {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    fs::path dir;
};

TEST_F(LanguageTest, ShippedListReadsAndBadListsAreEmpty) {
    const auto list = ReadLanguageList(M640_SOURCE_DIR "/data/DefaultData/Language.config");
    ASSERT_GE(list.size(), 2u);
    EXPECT_EQ(list[0].file, "lang/zh_CN.xml");
    EXPECT_EQ(list[1].name, "en");
    for (const auto& e : list) {
        EXPECT_TRUE(fs::exists(fs::path(M640_SOURCE_DIR "/data/skin") / e.file)) << e.file;
    }
    struct Case {
        const char* name;
        const char* text;
    };
    // Nested a thousand levels deep: past the reader's limit, which throws.
    const std::string deep =
        "{\"Language\": " + std::string(1000, '[') + std::string(1000, ']') + "}";
    for (const Case& c :
         {Case{"empty", ""}, Case{"broken", "{\"Language\": [ {"}, Case{"array", "[1, 2]"},
          Case{"noarray", "{\"Language\": 5}"}, Case{"deep", deep.c_str()}}) {
        SCOPED_TRACE(c.name);
        std::string error;
        // The error text is fresh for each case, so a message from the case before cannot satisfy
        // the check.
        EXPECT_TRUE(ReadLanguageList(Write(c.name, c.text), &error).empty());
        EXPECT_FALSE(error.empty());
    }
    std::string error;
    EXPECT_TRUE(ReadLanguageList((dir / "missing").string(), &error).empty());
    // Entries of the wrong shape read as defaults, never as a crash.
    const auto odd = ReadLanguageList(Write(
        "odd",
        R"({"Language": [7, {"Language_ID": "x", "Language_file": 3}, {"Language_ID": 4}]})"));
    // The bare 7 is dropped. The first object has a text as id and a number as file, so both fall
    // back, to 0 and an empty text, while the second keeps its 4.
    ASSERT_EQ(odd.size(), 2u);
    EXPECT_EQ(odd[0].id, 0);
    EXPECT_EQ(odd[0].file, "");
    EXPECT_EQ(odd[1].id, 4);
}

TEST_F(LanguageTest, StoredChoiceSurvivesAndOtherLinesStay) {
    const std::string ini = (dir / "sub" / "settings.ini").string();
    fs::create_directories(dir / "sub");
    EXPECT_FALSE(ReadStoredLanguage(ini).has_value());
    ASSERT_TRUE(StoreLanguage(ini, 1));
    EXPECT_EQ(ReadStoredLanguage(ini), 1);
    Write("sub/settings.ini", "[General]\nOTHER=x\nLANGUAGE=1\n[More]\nY=2\n");
    ASSERT_TRUE(StoreLanguage(ini, 0));
    EXPECT_EQ(ReadStoredLanguage(ini), 0);
    std::ifstream in(ini);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    // Comparing the whole text shows that the line is replaced where it stands, not appended after
    // the last section.
    EXPECT_EQ(text, "[General]\nOTHER=x\nLANGUAGE=0\n[More]\nY=2\n");
    Write("sub/settings.ini", "LANGUAGE=abc\n");
    // Not a number reads as no choice; 0 would be a valid id.
    EXPECT_FALSE(ReadStoredLanguage(ini).has_value());
}

TEST(LanguageIndex, StoredThenLocaleThenEnglish) {
    const std::vector<LanguageEntry> list = {{0, "zh_CN", "lang/zh_CN.xml", ""},
                                             {1, "en", "lang/en.xml", ""}};
    EXPECT_EQ(GetLanguageIndex(list, 1, "zh_CN.UTF-8"), 1);
    EXPECT_EQ(GetLanguageIndex(list, 0, "en_US.UTF-8"), 0);
    EXPECT_EQ(GetLanguageIndex(list, std::nullopt, "zh_CN.UTF-8"), 0);
    // No entry matches German, so English at index 1 is taken.
    EXPECT_EQ(GetLanguageIndex(list, std::nullopt, "de_DE.UTF-8"), 1);
    EXPECT_EQ(GetLanguageIndex(list, 77, "C"), 1);  // no longer listed
    EXPECT_EQ(GetLanguageIndex({}, std::nullopt, "C"), 0);
}

TEST(LanguageFonts, FaceChangesOnlyWhenTheScriptChanges) {
    struct Case {
        int from, to;
        const char* face;  // nullptr: the fonts stay
    };
    const Case cases[] = {
        {15, 5, kLatinFace}, {5, 7, nullptr},
        {-1, 1, kLatinFace}, {1, 0, kSimplifiedChineseFace},
        {0, 1, kLatinFace},  {1, 2, kTraditionalChineseFace},
        {2, 15, kThaiFace},  {3, 3, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.from << " -> " << c.to);
        // The new language comes first here, the reverse of the table's order.
        const auto face = ChooseInterfaceFace(c.to, c.from);
        if (c.face == nullptr) {
            EXPECT_FALSE(face.has_value());
        } else {
            EXPECT_EQ(face, c.face);
        }
    }
}

TEST(Version, FullStopsRemoved) {
    EXPECT_EQ(VersionNumber("2.0.10"), 2010);
    EXPECT_EQ(VersionNumber("1.2.3"), 123);
    EXPECT_EQ(VersionNumber(""), 0);
    EXPECT_EQ(VersionNumber("beta"), 0);
    // Eleven nines exceed 32 bits and give 0, as do texts without digits.
    EXPECT_EQ(VersionNumber("99999999999"), 0);
    EXPECT_EQ(GetInstalledVersion(), VersionNumber(ProgramVersion()));
    EXPECT_GT(GetInstalledVersion(), 0);
}

}  // namespace
}  // namespace m640::app
