/*
 * Tests the JSON file layer from reading to naming. Plain loads must tell the kinds of unusable
 * file apart, while a load for update must hand back an object and first move unusable content
 * aside, or refuse. Saves are checked for their exact layout and, with a rename made to fail, for
 * leaving the old file untouched. The remaining tests cover time-based names, file titles and the
 * json helpers that read or write values of an unexpected type. Tests that touch the disk work in
 * a temporary folder of their own.
 */
#include "profiles/json_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "platform/atomic_file.h"
#include "profiles/json_value.h"
#include "test_folder.h"

namespace m640::profiles {
namespace {

using testing::Exists;
using testing::ReadBytes;
using testing::TestFolder;
using testing::WriteText;

TEST(JsonFileLoad, StatesOfMissingEmptyCorruptAndForeignFiles) {
    const struct {
        const char* name;
        const char* content;  // nullptr: no file
        JsonFileStatus status;
        Json::ValueType type;
    } cases[] = {
        {"missing", nullptr, JsonFileStatus::kMissing, Json::nullValue},
        {"empty", "", JsonFileStatus::kEmpty, Json::nullValue},
        {"corrupt", "{\"profilename\": ", JsonFileStatus::kUnparsable, Json::nullValue},
        {"binary", "\x89PNG\r\n\x1a\n\0\0", JsonFileStatus::kUnparsable, Json::nullValue},
        {"array root", "[1, 2]", JsonFileStatus::kOk, Json::arrayValue},
        {"number root", "42", JsonFileStatus::kOk, Json::intValue},
        {"object", "{\"a\": 1} // comment", JsonFileStatus::kOk, Json::objectValue},
    };
    TestFolder folder;
    // One object serves all cases, so a failed load must not affect the next one.
    CJsonFile file;
    for (const auto& c : cases) {
        const std::string path = folder / c.name;
        if (c.content != nullptr) {
            // The content is a plain char pointer, so its length ends at the first zero byte: the
            // "binary" case writes eight bytes.
            WriteText(path, c.content);
        }
        // Reset for each case; the failing cases pass only if Load really sets the status.
        JsonFileStatus status = JsonFileStatus::kOk;
        const Json::Value value = file.Load(path, &status);
        EXPECT_EQ(status, c.status) << c.name;
        EXPECT_EQ(value.type(), c.type) << c.name;
    }
}

TEST(JsonFileLoad, DirectoriesAndDeepNestingReadAsNull) {
    TestFolder folder;
    CJsonFile file;
    std::filesystem::create_directory(folder / "dir.Json");
    JsonFileStatus status = JsonFileStatus::kOk;
    EXPECT_TRUE(file.Load(folder / "dir.Json", &status).isNull());
    EXPECT_EQ(status, JsonFileStatus::kUnreadable);

    // The brackets balance, so only the depth of 100000 levels speaks against this text. It has to
    // be reported as unparsable without exhausting the stack.
    WriteText(folder / "deep.Json", std::string(100000, '[') + std::string(100000, ']'));
    EXPECT_TRUE(file.Load(folder / "deep.Json", &status).isNull());
    EXPECT_EQ(status, JsonFileStatus::kUnparsable);
}

TEST(JsonFileLoadForUpdate, UnusableFilesAreKeptAsideBeforeAnyWrite) {
    const struct {
        const char* name;
        const char* content;
        bool keptAside;
    } cases[] = {
        {"missing", nullptr, false},
        {"empty", "", false},
        {"good", "{\"a\": 1}", false},
        {"corrupt", "{\"a\": [1, 2", true},
        {"array root", "[{\"a\": 1}]", true},
        {"string root", "\"text\"", true},
        {"refused shape", "{\"Device\": 5}", true},
    };
    // A document without "Device" passes; one that has it must hold an array there. JsonCpp's
    // isMember accepts only an object or null, so the root's type has to be settled before this
    // check is called.
    const JsonShapeCheck deviceArray = [](const Json::Value& d) {
        return !d.isMember("Device") || d["Device"].isArray();
    };
    TestFolder folder;
    CJsonFile file;
    for (const auto& c : cases) {
        const std::string path = folder / c.name;
        if (c.content != nullptr) {
            WriteText(path, c.content);
        }
        Json::Value document;
        // Succeeds even for damaged files: the caller gets an empty object to fill, and the old
        // bytes live on under the ".bad" name. Missing and empty files leave nothing to keep, so
        // no ".bad" file appears for them.
        ASSERT_TRUE(file.LoadForUpdate(path, &document, deviceArray)) << c.name;
        EXPECT_TRUE(document.isObject()) << c.name;
        EXPECT_EQ(Exists(path + ".bad"), c.keptAside) << c.name;
        if (c.keptAside) {
            EXPECT_EQ(ReadBytes(path + ".bad"), c.content) << c.name;
            EXPECT_TRUE(document.empty()) << c.name;
        }
    }
}

TEST(JsonFileLoadForUpdate, EarlierBadFilesAreNotOverwritten) {
    TestFolder folder;
    CJsonFile file;
    const std::string path = folder / "ProfileList.ini";
    Json::Value document;
    // Each round puts new damaged text at the same path. The first move takes ".bad", the later
    // ones the next free number, so the oldest text keeps the plain name.
    for (const char* content : {"first{", "second{", "third{"}) {
        WriteText(path, content);
        ASSERT_TRUE(file.LoadForUpdate(path, &document));
    }
    EXPECT_EQ(ReadBytes(path + ".bad"), "first{");
    EXPECT_EQ(ReadBytes(path + ".bad.1"), "second{");
    EXPECT_EQ(ReadBytes(path + ".bad.2"), "third{");
}

// With every "NAME.bad" name taken the unusable file cannot be moved aside:
// the update is refused and the file stays as it is, so nothing is lost.
TEST(JsonFileLoadForUpdate, RefusesWhenTheUnusableFileCannotBeKeptAside) {
    TestFolder folder;
    CJsonFile file;
    const std::string path = folder / "profile.Json";
    const std::string damaged = "{\"profilename\": \"mine\", \"Device\": [";
    WriteText(path, damaged);
    WriteText(path + ".bad", "earlier");
    // Together with ".bad" itself this occupies 1000 names, up to ".bad.999".
    for (int n = 1; n < 1000; ++n) {
        WriteText(path + ".bad." + std::to_string(n), "earlier");
    }
    // Comparing the names afterwards shows that the refusal neither created nor removed a file.
    const std::vector<std::string> before = folder.Files();

    Json::Value document;
    EXPECT_FALSE(file.LoadForUpdate(path, &document));
    EXPECT_EQ(ReadBytes(path), damaged);
    EXPECT_EQ(folder.Files(), before);
}

TEST(JsonFileSave, StyledLayoutWithUtf8Text) {
    Json::Value value;
    value["profilename"] = "Spiel \xC3\xBC";
    value["list"].append(1);
    value["list"].append(2);
    value["Device"][0]["Light"] = 3;
    EXPECT_EQ(CJsonFile::StyledText(value),
              "{\n"
              "   \"Device\" : \n"
              "   [\n"
              "      {\n"
              "         \"Light\" : 3\n"
              "      }\n"
              "   ],\n"
              "   \"list\" : \n"
              "   [\n"
              "      1,\n"
              "      2\n"
              "   ],\n"
              "   \"profilename\" : \"Spiel \xC3\xBC\"\n"
              "}\n");

    TestFolder folder;
    CJsonFile file;
    ASSERT_TRUE(file.Save(folder / "a.Json", value));
    EXPECT_EQ(file.Load(folder / "a.Json"), value);
}

// A rename that fails as on a full or read-only file system.
int FailingRename(const char*, const char*) {
    // rename reports its cause through errno, so the replacement sets it too.
    errno = EIO;
    return -1;
}

// The rename function is shared by the whole process. gtest runs TearDown even after a fatal
// failure in the test body, so later tests get the previous function back.
class FailingRenameTest : public ::testing::Test {
  protected:
    void SetUp() override { previous_ = platform::SetRenameFunctionForTesting(&FailingRename); }
    void TearDown() override { platform::SetRenameFunctionForTesting(previous_); }

  private:
    platform::RenameFunction previous_ = nullptr;
};

TEST_F(FailingRenameTest, FailedWriteLeavesTheOldFileByteForByte) {
    TestFolder folder;
    const std::string path = folder / "profile.Json";
    // CRLF line ends differ from the layout Save produces, so any rewriting of the file would show
    // in the byte comparison.
    const std::string old = "{\r\n   \"profilename\" : \"mine\"\r\n}\r\n";
    WriteText(path, old);

    CJsonFile file;
    Json::Value value;
    value["profilename"] = "other";
    EXPECT_FALSE(file.Save(path, value));
    EXPECT_EQ(ReadBytes(path), old);
    EXPECT_EQ(folder.Files(), std::vector<std::string>{"profile.Json"}) << "no temporary file left";
}

TEST(JsonFileSave, FailsWhereNoFileCanBeCreated) {
    TestFolder folder;
    CJsonFile file;
    EXPECT_FALSE(file.Save(folder / "no/such/folder/a.Json", Json::Value(1)));
    EXPECT_FALSE(file.Save("", Json::Value(1)));
    std::filesystem::create_directory(folder / "dir.Json");
    // Gives the target directory some content; a file cannot be renamed over it.
    std::filesystem::create_directory(folder / "dir.Json/x");
    EXPECT_FALSE(file.Save(folder / "dir.Json", Json::Value(1)));
}

TEST(TimeName, FormatPadsEveryField) {
    // std::tm counts years from 1900 and months from 0, so tm_mon 1 becomes "02". It has nothing
    // finer than seconds, so the last field is passed separately: 7 becomes "007".
    std::tm t{};
    t.tm_year = 2024 - 1900;
    t.tm_mon = 1;  // February
    t.tm_mday = 1;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 3;
    EXPECT_EQ(FormatTimeName(t, 7), "2024_02_01_09_05_03_007");
}

TEST(TimeName, RecognisesOnlyTheTimeNameForm) {
    // The whole text must match with every field at full width. A valid name with a path or an
    // extension around it is refused, so an accepted name holds no separators.
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"2024_02_01_09_05_03_007", true},
        {"1999_12_31_23_59_59_999", true},
        {"2024_2_01_09_05_03_007", false},
        {"2024_02_01_09_05_03_07", false},
        {"2024_02_01_09_05_03_0070", false},
        {"2024_02_01_09_05_03", false},
        {"../2024_02_01_09_05_03_007", false},
        {"2024_02_01_09_05_03_007/../x", false},
        {"2024_02_01_09_05_03_007.Json", false},
        {"", false},
        {"profile1", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsTimeName(c.text), c.valid) << c.text;
    }
}

TEST(TimeName, NeverReturnsANameInUse) {
    std::set<std::string> taken;
    // Every name is refused five times before one is accepted.
    int refusals = 0;
    const auto inUse = [&](const std::string& name) {
        if (refusals < 5) {
            ++refusals;
            taken.insert(name);
            return true;
        }
        return false;
    };
    const std::string name = CJsonFile::MakeTimeName(inUse);
    EXPECT_TRUE(IsTimeName(name)) << name;
    // A set drops repeats, so five entries prove that each refused candidate was a different name.
    EXPECT_EQ(taken.size(), 5u);
    EXPECT_EQ(taken.count(name), 0u);

    std::set<std::string> made;
    // Without a predicate nothing marks a name as used, yet calls in quick succession must still
    // differ; insert reports false for a repeat.
    for (int i = 0; i < 2000; ++i) {
        EXPECT_TRUE(made.insert(CJsonFile::MakeTimeName()).second);
    }
}

TEST(JsonFile, FileTitleDropsFolderAndExtension) {
    // Both kinds of slash end the folder part, and only the last dot starts the extension. A dot
    // in a folder name or at the start of the file name does not count.
    const struct {
        const char* path;
        const char* title;
    } cases[] = {
        {"/home/u/Game.json", "Game"}, {"Game", "Game"},          {"/a/b.c/Game", "Game"},
        {"C:\\x\\Game.json", "Game"},  {"/a/.hidden", ".hidden"}, {"/a/x.tar.gz", "x.tar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CJsonFile::FileTitle(c.path), c.title) << c.path;
    }
}

TEST(JsonValue, WrongTypesReadAsTheFallback) {
    Json::Value document;
    ASSERT_TRUE(Json::Reader().parse(
        R"({"int": -3, "uint": 4294967295, "real": 2.9, "huge": 1e300, "bool": true,
            "text": "5", "null": null, "array": [1], "object": {"a": 1}})",
        document));
    // The fallback 7 occurs nowhere in the document, so a 7 means that the value was not used. 2.9
    // is cut to 2; 1e300 does not fit the integer and falls back, though it still counts as true.
    // The text "5" is not converted.
    const struct {
        const char* key;
        int64_t asInt;
        bool asBool;
    } cases[] = {
        {"int", -3, true},    {"uint", 4294967295, true}, {"real", 2, true},  {"huge", 7, true},
        {"bool", 1, true},    {"text", 7, false},         {"null", 7, false}, {"array", 7, false},
        {"object", 7, false}, {"missing", 7, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::IntMember(document, c.key, 7), c.asInt) << c.key;
        EXPECT_EQ(json::BoolMember(document, c.key, false), c.asBool) << c.key;
    }
    EXPECT_EQ(json::StringMember(document, "int", "x"), "x");
    EXPECT_TRUE(json::Member(Json::Value("text"), "a").isNull());
    // Asking an object for an element, or an array for an index past its end, gives null.
    EXPECT_TRUE(json::Element(document, 0).isNull());
    EXPECT_TRUE(json::Element(document["array"], 1).isNull());
}

TEST(JsonValue, WritesTurnWrongTypesIntoContainers) {
    // The text first becomes an object with a.b = 1. ArrayMember then turns that 1 into an array,
    // and the append makes it [2]. Asking for element 2 extends it to three entries, with a null
    // left at index 1.
    Json::Value value("text");
    json::ObjectMember(value, "a")["b"] = 1;
    json::ArrayMember(value["a"], "b").append(2);
    json::ObjectElement(value["a"]["b"], 2)["c"] = 3;
    EXPECT_EQ(value["a"]["b"].size(), 3u);
    EXPECT_EQ(value["a"]["b"][2]["c"].asInt(), 3);
}

}  // namespace
}  // namespace m640::profiles
