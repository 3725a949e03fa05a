// The effect lists of "default_light.json" and the effect index <-> device
// code table built from them.
#include <gtest/gtest.h>

#include <string>

#include "devices/keyboard/keyboard_effect_list.h"
#include "profiles/json_file.h"

namespace m640::devices::keyboard {
namespace {

// A failed EXPECT_TRUE doesn't end the test, so the caller goes on with whatever v holds.
Json::Value Parse(const std::string& text) {
    Json::Value v;
    EXPECT_TRUE(profiles::CJsonFile::Parse(text, &v));
    return v;
}

TEST(KeyboardEffectList, CodesAndIndicesOfAList) {
    // Entries B to F each bend one or more rules: visible as a number or as text, a value that is
    // text or too big for a byte, an entry that is no object, missing fields, and code 7 used
    // twice.
    const Json::Value doc = Parse(R"({"DefaultLightName": [
        [{"LightName": "A", "visible": true, "value": 7},
         {"LightName": "B", "visible": 0, "value": 21},
         {"LightName": "C", "visible": 1, "value": "x"},
         "not an entry",
         {"LightName": "E", "visible": "yes", "value": 300},
         {"LightName": "F", "value": 7}],
        [{"LightName": "mouse", "visible": true, "value": 3}]],
      "AreaLightName": [[{"LightName": "All keys"}, {"LightName": 5}]]})");
    const EffectList list = EffectList::FromDocument(doc, 0);
    // Malformed entries keep their place, so an index still matches the position in the file. The
    // assert also guards the indexing below.
    ASSERT_EQ(list.Entries().size(), 6u);
    struct Case {
        size_t index;
        std::string name;
        bool visible;
        std::optional<uint8_t> code;
    };
    // The number 1 counts as visible, but the text "yes" and a missing field don't. 300 gives no
    // code at all, where a plain cast to uint8_t would give 300 - 256 = 44.
    for (const Case& c : {Case{0, "A", true, 7}, Case{1, "B", false, 21},
                          Case{2, "C", true, std::nullopt}, Case{3, "", false, std::nullopt},
                          Case{4, "E", false, std::nullopt}, Case{5, "F", false, 7}}) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(list.Entries()[c.index], (EffectEntry{c.name, c.visible, c.code}));
        EXPECT_EQ(list.CodeOf(c.index), c.code);
    }
    // Six entries end at index 5, so 6 is the first index past the list.
    EXPECT_EQ(list.CodeOf(6), std::nullopt);
    EXPECT_EQ(list.IndexOf(7), 0);  // the first entry with the code
    EXPECT_EQ(list.IndexOf(21), 1);
    EXPECT_EQ(list.IndexOf(22), std::nullopt);  // unknown: the caller keeps its effect
    EXPECT_EQ(list.AreaNames(), (std::vector<std::string>{"All keys", ""}));

    // The second argument picks the inner list: list 1 holds only "mouse", with code 3 at index 0.
    EXPECT_EQ(EffectList::FromDocument(doc, 1).IndexOf(3), 0);
    // With two lists, both 2 and -1 are out of range and give an empty result.
    EXPECT_TRUE(EffectList::FromDocument(doc, 2).Entries().empty());
    EXPECT_TRUE(EffectList::FromDocument(doc, -1).Entries().empty());
    EXPECT_TRUE(EffectList::FromDocument(Parse("[1, 2]"), 0).Entries().empty());
}

TEST(KeyboardEffectList, TheShippedFileAndItsFallback) {
    const std::string shipped =
        std::string(M640_SOURCE_DIR) + "/data/DefaultData/default_light.json";
    const EffectList keyboard = EffectList::Load(shipped, 0);
    ASSERT_EQ(keyboard.Entries().size(), 31u);
    EXPECT_FALSE(keyboard.Entries()[0].visible);
    EXPECT_EQ(keyboard.Entries()[21].name, "Music rhythm");
    EXPECT_EQ(keyboard.CodeOf(21), 21);
    EXPECT_EQ(keyboard.IndexOf(30), 30);
    EXPECT_FALSE(keyboard.AreaNames().empty());

    // For list 0, an unreadable path still yields 31 entries, with codes ending at 30.
    const EffectList missing = EffectList::Load("/nonexistent/default_light.json", 0);
    ASSERT_EQ(missing.Entries().size(), 31u);
    EXPECT_EQ(missing.CodeOf(19), 19);
    EXPECT_EQ(missing.IndexOf(31), std::nullopt);
    // The fallback doesn't extend to list 1, which stays empty.
    EXPECT_TRUE(EffectList::Load("/nonexistent/default_light.json", 1).Entries().empty());
}

}  // namespace
}  // namespace m640::devices::keyboard
