/*
 * Converts the colour rows between a JSON document and ColourOptions. Reading runs each item
 * through small helpers that turn unusable data into an empty colour or an index of -1, so one bad
 * item does not affect its neighbours. Saving loads the existing document first, replaces the four
 * members held here and writes the result back. ParseColourText and ColourText are the two
 * directions of the number format.
 */
#include "profiles/colour_options.h"

#include <charconv>
#include <limits>

#include "profiles/json_file.h"

namespace m640::profiles {

namespace {

constexpr const char* kRoot = "coloroptioninfo";
constexpr const char* kPresets = "palletDialogcoloroption";
constexpr const char* kPresetSelected = "palletDialogcoloroption_selectitem";
constexpr const char* kCollected = "palletDialogcollectcoloroption";
constexpr const char* kCollectedSelected = "palletDialogcollectcoloroption_selectitem";
constexpr const char* kColour = "color";
constexpr const char* kUserData = "UserData";

// A colour member: the text the file writes, or a number.
std::optional<uint32_t> ColourOf(const Json::Value& item) {
    if (!item.isObject()) {
        return std::nullopt;
    }
    // A missing member reads as null here, which matches neither branch below and gives no colour.
    const Json::Value& c = item[kColour];
    if (c.isString()) {
        return ParseColourText(c.asString());
    }
    if (c.isIntegral()) {
        const Json::Int64 v = c.asInt64();
        // Negative and unsigned forms meet in the same value: -65536 and 4294901760 both become
        // 0xFFFF0000.
        if (v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<uint32_t>::max()) {
            return static_cast<uint32_t>(v);
        }
    }
    return std::nullopt;
}

// An item index of the file: 0 … 19, else none.
int IndexOf(const Json::Value& v) {
    if (v.isIntegral()) {
        const Json::Int64 n = v.asInt64();
        if (n >= 0 && n < ColourOptions::kItems) {
            return static_cast<int>(n);
        }
    } else if (v.isString()) {
        // The text "7" gives 7. The text "-1" parses to 4294967295, which is not below kItems, so
        // it ends as -1, none selected.
        if (const auto n = ParseColourText(v.asString());
            n && *n < static_cast<uint32_t>(ColourOptions::kItems)) {
            return static_cast<int>(*n);
        }
    }
    return -1;
}

bool FilledOf(const Json::Value& item) {
    if (!item.isObject()) {
        return false;
    }
    const Json::Value& u = item[kUserData];
    return (u.isString() && u.asString() == "1") || (u.isIntegral() && u.asInt64() == 1);
}

}  // namespace

std::optional<uint32_t> ParseColourText(const std::string& text) {
    int64_t value = 0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars skips no leading space and takes no plus sign; the check that it reached the end
    // refuses trailing text such as "12 ".
    const auto [end, error] = std::from_chars(first, last, value);
    if (error != std::errc() || end != last || text.empty()) {
        return std::nullopt;
    }
    // Parsing in 64 bits lets both the signed and the unsigned range fit before the value is
    // narrowed.
    if (value < std::numeric_limits<int32_t>::min() ||
        value > static_cast<int64_t>(std::numeric_limits<uint32_t>::max())) {
        return std::nullopt;
    }
    return static_cast<uint32_t>(value);
}

// 0xFFFF0000 becomes "-65536", which ParseColourText turns back into the same value.
std::string ColourText(uint32_t colour) {
    return std::to_string(static_cast<int32_t>(colour));
}

ColourOptions ReadColourOptions(const Json::Value& document) {
    ColourOptions o;
    if (!document.isObject() || !document[kRoot].isObject()) {
        return o;
    }
    const Json::Value& root = document[kRoot];
    const Json::Value& presets = root[kPresets];
    const Json::Value& collected = root[kCollected];
    // A shorter array leaves the remaining slots empty, and entries past the twentieth are
    // ignored.
    for (int n = 0; n < ColourOptions::kItems; ++n) {
        const auto i = static_cast<Json::ArrayIndex>(n);
        if (presets.isArray() && i < presets.size()) {
            o.presets[n] = ColourOf(presets[i]);
        }
        if (collected.isArray() && i < collected.size()) {
            o.collected[n].colour = ColourOf(collected[i]);
            // The flag counts only with a readable colour, so a filled slot read here has one.
            o.collected[n].filled = o.collected[n].colour.has_value() && FilledOf(collected[i]);
        }
    }
    o.presetSelected = IndexOf(root[kPresetSelected]);
    o.collectedSelected = IndexOf(root[kCollectedSelected]);
    return o;
}

void WriteColourOptions(const ColourOptions& options, Json::Value& document) {
    if (!document.isObject()) {
        document = Json::Value(Json::objectValue);
    }
    // This reference creates the member when it is missing; a value of another type is replaced
    // below.
    Json::Value& root = document[kRoot];
    if (!root.isObject()) {
        root = Json::Value(Json::objectValue);
    }
    Json::Value presets(Json::arrayValue);
    Json::Value collected(Json::arrayValue);
    for (int n = 0; n < ColourOptions::kItems; ++n) {
        Json::Value p(Json::objectValue);
        if (options.presets[n]) {
            p[kColour] = ColourText(*options.presets[n]);
        }
        // An item without a colour is still appended as an empty object, so later items keep their
        // positions.
        presets.append(p);
        Json::Value c(Json::objectValue);
        const ColourOptions::Collected& slot = options.collected[n];
        if (slot.colour) {
            c[kColour] = ColourText(*slot.colour);
        }
        c[kUserData] = slot.filled && slot.colour ? "1" : "0";
        collected.append(c);
    }
    root[kPresets] = presets;
    root[kCollected] = collected;
    // Indexes are written as numbers, unchecked; a value outside 0 … 19 reads back as -1.
    root[kPresetSelected] = options.presetSelected;
    root[kCollectedSelected] = options.collectedSelected;
}

ColourOptions LoadColourOptions(const std::string& path) {
    return ReadColourOptions(CJsonFile().Load(path));
}

bool SaveColourOptions(const std::string& path, const ColourOptions& options) {
    const CJsonFile file;
    Json::Value document;
    // When the existing document cannot be obtained for updating, nothing is saved.
    if (!file.LoadForUpdate(path, &document)) {
        return false;
    }
    WriteColourOptions(options, document);
    return file.Save(path, document);
}

}  // namespace m640::profiles
