#include "value_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "conflib.h"

namespace conflib {
namespace {

// std::to_chars and std::from_chars never look at the locale, unlike
// printf's %f and strtod, which follow LC_NUMERIC ("0,57" in many).
template <typename T>
std::string ToText(T value) {
    std::array<char, 64> text{};
    const auto result = std::to_chars(text.data(), text.data() + text.size(), value);
    return result.ec == std::errc{} ? std::string(text.data(), result.ptr) : std::string();
}

template <typename T>
std::optional<T> FromText(std::string_view text) {
    T value{};
    const char* end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != end) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string IntegerText(int32_t value) {
    return ToText(value);
}

std::string FloatText(float value) {
    // Zero has one text: a level computed as -0 still reads "0".
    return ToText(value == 0.0f ? 0.0f : value);
}

std::optional<int32_t> ParseInteger(std::string_view text) {
    return FromText<int32_t>(text);
}

std::optional<float> ParseFloat(std::string_view text) {
    const auto value = FromText<float>(text);
    if (!value || !std::isfinite(*value)) {
        return std::nullopt;
    }
    return value;
}

int CopyText(std::string_view text, char* buffer, size_t size) {
    if (size == 0) {
        return CONF_ERR_BUFFER;  // not even room for the empty text
    }
    if (text.size() > size - 1) {
        buffer[0] = '\0';
        return CONF_ERR_BUFFER;
    }
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return CONF_OK;
}

}  // namespace conflib
