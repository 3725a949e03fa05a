/*
 * Turns "headset.conf" into a vendor and product pair and hands it to devlink. ReadHeadsetIdentity
 * takes the file line by line through Trim and ParseId and gives up at the first error, with the
 * reason in words, so a half-valid file never yields an id. ApplyHeadsetIdentity chooses between
 * the virtual headset, the file and the pair 0:0, which stands for no headset.
 */
#include "devices/headset/headset_identity.h"

#include <cstdio>
#include <fstream>
#include <string_view>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/debug_log.h"

namespace m640::devices::headset {

namespace {

// The result points into the caller's text, which must outlive it. A '\r' is cut at the end only,
// so files with Windows line ends work.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
        s.remove_suffix(1);
    }
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A 16-bit id other than 0, hexadecimal with an optional "0x"; the reason
// why not otherwise.
std::optional<uint16_t> ParseId(std::string_view text, std::string& why) {
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
    }
    // Also reached by a bare "0x", whose prefix has just been removed.
    if (text.empty()) {
        why = "no number";
        return std::nullopt;
    }
    uint32_t value = 0;
    for (char c : text) {
        const int digit = HexDigit(c);
        if (digit < 0) {
            why = "not a hexadecimal number";
            return std::nullopt;
        }
        value = value * 16 + static_cast<uint32_t>(digit);
        // Tested after each digit, so value is at most 0xFFFF before the next multiplication and
        // cannot overflow 32 bits. "5678" passes through 0x5, 0x56 and 0x567 to 0x5678; "12345"
        // stops at its fifth digit.
        if (value > 0xFFFF) {
            why = "above 0xFFFF";
            return std::nullopt;
        }
    }
    // ApplyHeadsetIdentity passes 0 for no headset, so it cannot serve as a real id.
    if (value == 0) {
        why = "0 is no id";
        return std::nullopt;
    }
    return static_cast<uint16_t>(value);
}

std::optional<std::pair<uint16_t, uint16_t>> Refuse(std::string* reason, std::string why) {
    if (reason != nullptr) {
        *reason = std::move(why);
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::pair<uint16_t, uint16_t>> ReadHeadsetIdentity(const std::string& path,
                                                                 std::string* reason) {
    if (!platform::IsRegularFile(path)) {
        return Refuse(reason, path + ": no such file");
    }
    std::ifstream in(path, std::ios::binary);
    // One byte past the limit tells a file that is too large.
    std::string text(kHeadsetIdentityFileLimit + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    // A file shorter than the buffer sets both the fail and the end-of-file bits, which is the
    // normal case. Failure without end of file means that the file could not be opened or read.
    if (in.bad() || (!in && !in.eof())) {
        return Refuse(reason, path + ": cannot be read");
    }
    text.resize(static_cast<size_t>(in.gcount()));
    // Exactly 4096 bytes is still accepted; 4097 fills the buffer and is refused.
    if (text.size() > kHeadsetIdentityFileLimit) {
        return Refuse(
            reason, path + ": larger than " + std::to_string(kHeadsetIdentityFileLimit) + " bytes");
    }

    std::optional<uint16_t> vendor;
    std::optional<uint16_t> product;
    std::string_view rest = text;
    for (int number = 1; !rest.empty(); ++number) {
        const size_t end = rest.find('\n');
        const std::string_view line = Trim(rest.substr(0, end));
        // A last line without a newline leaves rest empty, which ends the loop after that line has
        // been handled.
        rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
        // Only whole lines can be comments: in "vendor=1234 # mine" the tail reaches ParseId and
        // is refused. Skipped lines still count, so the number in a message matches the file.
        if (line.empty() || line.front() == '#') {
            continue;
        }
        const std::string where = path + " line " + std::to_string(number) + ": ";
        const size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            return Refuse(reason, where + "not \"vendor=\" or \"product=\"");
        }
        const std::string_view key = Trim(line.substr(0, equals));
        // Keys are matched exactly, including case. The pointer lets both keys share the checks
        // and the assignment below.
        std::optional<uint16_t>* slot = key == "vendor"    ? &vendor
                                        : key == "product" ? &product
                                                           : nullptr;
        if (slot == nullptr) {
            return Refuse(reason, where + "unknown key \"" + std::string(key) + "\"");
        }
        // Tested before parsing, so a second line for a key is refused even when it repeats the
        // same number.
        if (slot->has_value()) {
            return Refuse(reason, where + std::string(key) + " given twice");
        }
        std::string why;
        *slot = ParseId(Trim(line.substr(equals + 1)), why);
        if (!slot->has_value()) {
            return Refuse(reason, where + std::string(key) + " id: " + why);
        }
    }
    if (!vendor || !product) {
        // When both ids are missing, the message names the vendor.
        return Refuse(reason, path + ": no " + (vendor ? "product" : "vendor") + " id");
    }
    return std::pair{*vendor, *product};
}

void ApplyHeadsetIdentity(bool virtualHeadset) {
    const auto log = [](uint16_t vendorId, uint16_t productId, const char* from) {
        char line[96];
        std::snprintf(line, sizeof line, "headset: %04x:%04x (%s)", vendorId, productId, from);
        debuglog::Write(debuglog::kDevLink, line);
    };
    if (virtualHeadset) {
        // The virtual headset wins: the config file is not even looked at.
        devlink::SetHeadsetIdentity(kVirtualHeadsetVendorId, kVirtualHeadsetProductId);
        log(kVirtualHeadsetVendorId, kVirtualHeadsetProductId, "the virtual headset");
        return;
    }
    const std::string path = platform::ConfigFolder() + kHeadsetIdentityFile;
    std::string reason;
    if (const auto id = ReadHeadsetIdentity(path, &reason)) {
        devlink::SetHeadsetIdentity(id->first, id->second);
        log(id->first, id->second, kHeadsetIdentityFile);
        return;
    }
    // Without the file no headset is looked for; a file that is there but
    // wrong is something the user wants to hear of.
    devlink::SetHeadsetIdentity(0, 0);
    if (platform::PathExists(path)) {
        debuglog::Warn("headset: " + reason + "; no headset is looked for");
    } else {
        debuglog::Write(debuglog::kDevLink, "headset: no " + path + ", no headset is looked for");
    }
}

}  // namespace m640::devices::headset
