/*
 * Converts text between UTF-8 bytes and wide strings of code points, and offers small helpers for
 * hexadecimal, trimming and comparison. DecodeOne turns bytes into code points and AppendUtf8 does
 * the reverse; the conversions, the repair of invalid text and the case-blind comparison are all
 * built on these two. Each code point is put into one wchar_t, so the code relies on a 32-bit
 * wchar_t, as on Linux.
 */
#include "profiles/string_util.h"

#include <locale.h>
#include <wctype.h>

namespace m640::profiles {
namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at `pos` and moves `pos` past it.
char32_t DecodeOne(std::string_view text, size_t& pos) {
    // Plain char may be signed, so bytes from 0x80 up would compare as negative without this cast.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    // Sequence length, payload bits of the lead byte and smallest code point
    // of each form (shorter encodings of a code point are invalid).
    struct Form {
        unsigned char mask, value;
        size_t length;
        char32_t minimum;
    };
    static constexpr Form kForms[] = {
        {0xE0, 0xC0, 2, 0x80}, {0xF0, 0xE0, 3, 0x800}, {0xF8, 0xF0, 4, 0x10000}};
    const Form* form = nullptr;
    // The lead patterns exclude one another, so at most one row matches: 0xE2 & 0xF0 is 0xE0, the
    // three-byte form.
    for (const Form& f : kForms) {
        if ((lead & f.mask) == f.value) {
            form = &f;
        }
    }
    // A stray continuation byte or a lead from 0xF8 up. One byte is still consumed, or the
    // caller's loop would never end.
    if (form == nullptr) {
        ++pos;
        return kReplacement;
    }
    const size_t length = form->length;
    const char32_t minimum = form->minimum;
    char32_t cp = lead & static_cast<unsigned char>(~form->mask);
    if (pos + length > text.size()) {
        ++pos;
        return kReplacement;
    }
    // Only the lead byte is skipped on a bad continuation, so the byte after it is decoded by
    // itself: C3 41 gives U+FFFD and then "A".
    for (size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) {
            ++pos;
            return kReplacement;
        }
        // Six payload bits join per byte: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    // Moved before the range check, so a complete but forbidden sequence such as C0 80 gives one
    // U+FFFD, not two.
    pos += length;
    if (cp < minimum || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return kReplacement;
    }
    return cp;
}

void AppendUtf8(std::string& out, char32_t cp) {
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        cp = kReplacement;
    }
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// A UTF-8 locale for case mapping that does not touch the process locale.
locale_t CaseLocale() {
    static const locale_t locale = [] {
        locale_t l = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        return l != static_cast<locale_t>(0)
                   ? l
                   : ::newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
    }();
    return locale;
}

// Falls back to plain ASCII mapping when neither locale could be created.
wint_t Lower(wchar_t c) {
    const locale_t l = CaseLocale();
    if (l == static_cast<locale_t>(0)) {
        return (c >= L'A' && c <= L'Z') ? c - L'A' + L'a' : c;
    }
    return ::towlower_l(static_cast<wint_t>(c), l);
}

}  // namespace

std::wstring Utf8ToWide(std::string_view text) {
    std::wstring out;
    // Each decoding step consumes at least one byte, so the byte count is an upper bound for the
    // code points.
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        out += static_cast<wchar_t>(DecodeOne(text, pos));
    }
    return out;
}

std::string WideToUtf8(std::wstring_view text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t c : text) {
        AppendUtf8(out, static_cast<char32_t>(c));
    }
    return out;
}

std::string ValidUtf8(std::string_view text) {
    return WideToUtf8(Utf8ToWide(text));
}

std::string HexWord(uint32_t value) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out(8, '0');
    // Fills from the right, lowest four bits first; 0x1A2B gives "00001A2B".
    for (int i = 7; i >= 0; --i, value >>= 4) {
        out[static_cast<size_t>(i)] = kDigits[value & 0xF];
    }
    return out;
}

void RemoveChar(std::string& text, char c) {
    std::erase(text, c);
}

std::string_view Trim(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) {
        return {};
    }
    // A non-space character exists here, so the backward search succeeds. The result points into
    // the caller's characters and must not outlive them.
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    const std::wstring wa = Utf8ToWide(a);
    const std::wstring wb = Utf8ToWide(b);
    // Lengths are compared in code points, which the one-to-one case mapping cannot change.
    if (wa.size() != wb.size()) {
        return false;
    }
    for (size_t i = 0; i < wa.size(); ++i) {
        if (Lower(wa[i]) != Lower(wb[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace m640::profiles
