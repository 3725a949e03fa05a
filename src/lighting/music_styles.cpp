/*
 * Reads and writes the music styles as JSON. StylesOf and InfoOf are the two directions of one key
 * layout and must change together. Loading prefers the user copy and falls back to the template,
 * while saving swaps one object inside the existing document. Levels and the selected style are
 * clamped both ways, so neither a hand-edited file nor an oversized field passes on a value out of
 * range.
 */
#include "lighting/music_styles.h"

#include <algorithm>

#include "platform/atomic_file.h"
#include "profiles/json_file.h"

namespace m640::lighting {

namespace {

using profiles::CJsonFile;

// The order red, green, blue must match the level arrays in StylesOf and InfoOf, which are indexed
// alongside it.
const char* const kColourKeys[3] = {"nStyleR", "nStyleG", "nStyleB"};

// A missing key, text or a fraction counts as 0 before clamping. Integers too large for int go to
// the nearer bound instead of being narrowed, so with levels 0-9 both 12 and 5000000000 give 9,
// and -3 gives 0.
int IntOf(const Json::Value& info, const std::string& key, int low, int high) {
    const Json::Value& v = info.isObject() ? info[key] : Json::Value::nullSingleton();
    int n = 0;
    if (v.isInt()) {
        n = v.asInt();
    } else if (v.isUInt() || v.isUInt64()) {
        n = high;
    } else if (v.isInt64()) {
        n = v.asInt64() < 0 ? low : high;
    }
    return std::clamp(n, low, high);
}

MusicStyles StylesOf(const Json::Value& device) {
    const Json::Value& info =
        device.isObject() ? device["AudioLightInfo"] : Json::Value::nullSingleton();
    MusicStyles s;
    s.style = static_cast<uint8_t>(IntOf(info, "nAudioStyle", 0, kMusicStyles - 1));
    for (int i = 0; i < kMusicStyles; ++i) {
        // Name keys count from 1 but colour keys from 0: the first style is "nStyleName1" with
        // "nStyleR0".
        const std::string key = "nStyleName" + std::to_string(i + 1);
        const Json::Value& name = info.isObject() ? info[key] : Json::Value::nullSingleton();
        s.names[static_cast<size_t>(i)] = name.isString() ? name.asString() : std::string();
        uint8_t* levels[3] = {&s.colours[static_cast<size_t>(i)].red,
                              &s.colours[static_cast<size_t>(i)].green,
                              &s.colours[static_cast<size_t>(i)].blue};
        for (int c = 0; c < 3; ++c) {
            *levels[c] = static_cast<uint8_t>(
                IntOf(info, kColourKeys[c] + std::to_string(i), 0, kMaxStyleLevel));
        }
    }
    return s;
}

// Starts from an empty object, so keys of "AudioLightInfo" other than those set here do not
// survive a save.
Json::Value InfoOf(const MusicStyles& s) {
    Json::Value info(Json::objectValue);
    info["nAudioStyle"] = std::min<int>(s.style, kMusicStyles - 1);
    for (int i = 0; i < kMusicStyles; ++i) {
        info["nStyleName" + std::to_string(i + 1)] = s.names[static_cast<size_t>(i)];
    }
    for (int i = 0; i < kMusicStyles; ++i) {
        const MusicStyles::Levels& l = s.colours[static_cast<size_t>(i)];
        const int levels[3] = {l.red, l.green, l.blue};
        for (int c = 0; c < 3; ++c) {
            info[kColourKeys[c] + std::to_string(i)] = std::min(levels[c], kMaxStyleLevel);
        }
    }
    return info;
}

// The "Device" object of a document, or null.
const Json::Value& DeviceOf(const Json::Value& document) {
    // The result refers into `document`, which must outlive it.
    return document.isObject() && document["Device"].isObject() ? document["Device"]
                                                                : Json::Value::nullSingleton();
}

}  // namespace

std::string DefaultStyleName(int style) {
    static const char* const kNames[kMusicStyles] = {"第一组", "第二组", "第三组", "第四组"};
    // An index out of range takes the nearest name, so -1 gives the first and 9 the last.
    return kNames[std::clamp(style, 0, kMusicStyles - 1)];
}

MusicStyles RestoreMusicStyles(const std::string& userPath, const std::string& templatePath) {
    const CJsonFile json;
    const std::string text = json.ReadText(templatePath);
    Json::Value document;
    // Checked before the write, so a broken template cannot replace a usable user copy.
    if (!CJsonFile::Parse(text, &document) || DeviceOf(document).isNull()) {
        return StylesOf(Json::Value());  // no template: nothing is written
    }
    (void)platform::WriteFileAtomic(userPath, text);
    // Taken from the parsed template, so the caller gets the styles even if the user copy could
    // not be written.
    return StylesOf(DeviceOf(document));
}

MusicStyles LoadMusicStyles(const std::string& userPath, const std::string& templatePath) {
    const Json::Value user = CJsonFile().Load(userPath);
    // A "Device" object is enough to keep the user copy. If it lacks "AudioLightInfo", the result
    // is style 0 with empty names and zero levels, not the template's styles.
    if (!DeviceOf(user).isNull()) {
        return StylesOf(DeviceOf(user));
    }
    return RestoreMusicStyles(userPath, templatePath);
}

bool SaveMusicStyles(const std::string& userPath, const MusicStyles& styles) {
    const CJsonFile json;
    Json::Value document;
    if (!json.LoadForUpdate(userPath, &document)) {
        return false;  // an unusable file that could not be kept aside stays
    }
    // Copied whole so that the other keys of "Device" survive; a "Device" that is not an object is
    // replaced by a new one.
    Json::Value device =
        DeviceOf(document).isNull() ? Json::Value(Json::objectValue) : DeviceOf(document);
    device["AudioLightInfo"] = InfoOf(styles);
    document["Device"] = device;
    return json.Save(userPath, document);
}

}  // namespace m640::lighting
