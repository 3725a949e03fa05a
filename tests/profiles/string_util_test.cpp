/*
 * Checks the text helpers with small tables of inputs and expected results: hex formatting,
 * character removal, conversion between UTF-8 and wide text, repair of invalid UTF-8, trimming and
 * comparison without regard to case. Non-ASCII text is spelled as byte escapes, so the tests don't
 * depend on the encoding of the source.
 */
#include "profiles/string_util.h"

#include <gtest/gtest.h>

namespace m640::profiles {
namespace {

TEST(StringUtil, HexWordIsEightUpperCaseDigits) {
    const struct {
        uint32_t value;
        const char* text;
    } cases[] = {
        {0, "00000000"},          {0xA, "0000000A"},        {0x10, "00000010"},
        {0xDEADBEEF, "DEADBEEF"}, {0xFFFFFFFF, "FFFFFFFF"}, {0x00ABC123, "00ABC123"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(HexWord(c.value), c.text) << c.value;
    }
}

TEST(StringUtil, RemoveCharRemovesEveryOccurrence) {
    std::string text = "a-b--c-";
    RemoveChar(text, '-');
    EXPECT_EQ(text, "abc");
    std::string untouched = "abc";
    RemoveChar(untouched, 'x');
    EXPECT_EQ(untouched, "abc");
}

TEST(StringUtil, Utf8AndWideRoundTrip) {
    // Mixes two-, three- and four-byte sequences. The last character lies above U+FFFF, where a
    // 16-bit wchar_t would need a surrogate pair.
    const std::string text = "Profil \xC3\xA9t\xC3\xA9 \xE9\x85\x8D\xE7\xBD\xAE \xF0\x9F\x8E\xAE";
    const std::wstring wide = Utf8ToWide(text);
    EXPECT_EQ(wide, L"Profil \u00E9t\u00E9 \u914D\u7F6E \U0001F3AE");
    EXPECT_EQ(WideToUtf8(wide), text);
}

TEST(StringUtil, InvalidUtf8BecomesReplacementCharacters) {
    const struct {
        const char* input;
        const char* output;
    } cases[] = {
        {"ok", "ok"},
        {"a\xFF"
         "b",
         "a\xEF\xBF\xBD"
         "b"},                             // stray byte
        {"\xC3", "\xEF\xBF\xBD"},          // cut sequence
        {"\xC0\xAF", "\xEF\xBF\xBD"},      // overlong form
        {"\xED\xA0\x80", "\xEF\xBF\xBD"},  // surrogate
    };
    // A malformed sequence gives one U+FFFD as a whole, not one per byte: the two overlong bytes
    // and the three surrogate bytes each shrink to a single EF BF BD.
    for (const auto& c : cases) {
        EXPECT_EQ(ValidUtf8(c.input), c.output) << c.input;
    }
}

TEST(StringUtil, TrimAndCaseInsensitiveEquality) {
    EXPECT_EQ(Trim("  a b \t\n"), "a b");
    EXPECT_EQ(Trim("   "), "");
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"profile2", "Profile2", true},
        {"A copy", "a COPY", true},
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89", true},  // accented letters
        {"profile1", "profile10", false},
        {"abc", "abd", false},
    };
    // The accented letters differ in their second byte, 0x89 against 0xA9, so folding ASCII
    // letters alone would fail that case.
    for (const auto& c : cases) {
        EXPECT_EQ(EqualsIgnoreCase(c.a, c.b), c.equal) << c.a << " / " << c.b;
    }
}

}  // namespace
}  // namespace m640::profiles
