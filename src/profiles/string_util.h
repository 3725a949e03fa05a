// Text helpers beside the JSON file helper. The program keeps UTF-8 in
// std::string everywhere; wide strings appear only where a caller needs code
// points.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace m640::profiles {

// UTF-8 to code points; an invalid byte sequence becomes U+FFFD.
std::wstring Utf8ToWide(std::string_view text);
std::string WideToUtf8(std::wstring_view text);

// The same text with every invalid UTF-8 sequence replaced by U+FFFD (names
// taken from file names may hold any bytes).
std::string ValidUtf8(std::string_view text);

// Exactly eight upper-case hexadecimal digits, most significant first.
std::string HexWord(uint32_t value);

// Removes every occurrence of `c` from `text` in place.
void RemoveChar(std::string& text, char c);

// The text without leading and trailing white space.
std::string_view Trim(std::string_view text);

// Equality ignoring letter case (Unicode simple case mapping).
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace m640::profiles
