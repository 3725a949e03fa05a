// Numbers as the library writes and reads them as text: '.' as the decimal
// point whatever the process's locale, floats as the shortest text that reads
// back as the same float (0.57f is "0.57").
#ifndef M640_CONFLIB_VALUE_TEXT_H
#define M640_CONFLIB_VALUE_TEXT_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace conflib {

std::string IntegerText(int32_t value);
std::string FloatText(float value);

// The whole text must be the number (no spaces, nothing after it).
std::optional<int32_t> ParseInteger(std::string_view text);
std::optional<float> ParseFloat(std::string_view text);

// Copies the text with its NUL into the caller's buffer: CONF_OK, or
// CONF_ERR_BUFFER with an empty text when it does not fit.
int CopyText(std::string_view text, char* buffer, size_t size);

}  // namespace conflib

#endif  // M640_CONFLIB_VALUE_TEXT_H
