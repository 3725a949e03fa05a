#include "apply_cmd.h"

#include <vector>

#include "devices/keyboard/keyboard_effect_list.h"
#include "macros/macro_model.h"
#include "platform/app_paths.h"
#include "profiles/device_profile_data.h"
#include "profiles/json_file.h"
#include "profiles/json_value.h"

namespace kb = m640::devices::keyboard;
using m640::profiles::CJsonFile;
using m640::profiles::JsonFileStatus;

namespace {

constexpr int kKeyboardDeviceNumber = 0;  // row of the effect list file

std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

int Failed(std::FILE* err, const char* what, const kb::KbResult& r) {
    std::fprintf(err, "m640ctl: %s failed at %s\n", what, r.Text().c_str());
    return 1;
}

}  // namespace

int ApplyKeyboardProfile(m640::devlink::CHidTransport& t, const ApplyRequest& request,
                         std::FILE* out, std::FILE* err) {
    // Checked first, so that loading never puts defaults in place of a
    // file the user meant to apply.
    JsonFileStatus status = JsonFileStatus::kOk;
    const Json::Value document = CJsonFile().Load(request.profilePath, &status);
    const Json::Value& entry =
        m640::profiles::json::Element(m640::profiles::json::Member(document, "Device"), 0);
    if (status != JsonFileStatus::kOk || !entry.isObject()) {
        std::fprintf(err, "m640ctl: %s does not load as a keyboard profile (%s)\n",
                     request.profilePath.c_str(),
                     status == JsonFileStatus::kMissing      ? "no such file"
                     : status == JsonFileStatus::kUnparsable ? "not JSON"
                     : status == JsonFileStatus::kOk         ? "no \"Device\" entry"
                                                             : "cannot be read");
        return 1;
    }
    m640::profiles::CKeyboardProfiledata profile;
    profile.SetDefaultDataPath(m640::platform::WithTrailingSlash(request.defaultDataFolder) +
                               "keyboard.Json");
    profile.SetProfilePath(request.profilePath);
    (void)profile.LoadProfile(request.profilePath);  // the entry was checked above
    const std::string macroFolder = request.macroFolder.empty()
                                        ? FolderOf(request.profilePath)
                                        : m640::platform::WithTrailingSlash(request.macroFolder);
    const std::vector<uint8_t> codes =
        kb::EffectList::Load(
            m640::platform::WithTrailingSlash(request.defaultDataFolder) + "default_light.json",
            kKeyboardDeviceNumber)
            .Codes();

    kb::KeyboardState state;
    if (const kb::KbResult r = kb::ReadDeviceInfo(t, state); !r.Ok()) {
        return Failed(err, "reading the keyboard", r);
    }
    const m640::profiles::LightInfoRecord light = profile.GetLightInfo();
    const kb::KeyboardOptions options = kb::KeyboardOptions::FromWords(profile.GetSystemStages());
    // The block copy: bytes the program does not own go back as the keyboard
    // holds them.
    const kb::SettingsRead read = kb::ReadSettingsBlock(t, state, light, options, codes);
    if (!read.io.Ok()) {
        return Failed(err, "reading the settings", read.io);
    }

    std::vector<m640::profiles::KeyAssignItem> keys = profile.GetKeyList();
    const std::vector<int> macros = kb::GetMacroList(state, keys, macroFolder);
    const kb::MacroWrite m = kb::WriteMacrosToDevice(t, state, macros, macroFolder);
    if (m.code > 0) {
        std::fprintf(err, "m640ctl: the macros are %d events too long for the keyboard\n",
                     m.code - 1);
        return 1;
    }
    if (m.code < 0) {
        std::fprintf(err, "m640ctl: no memory for the macro image; the macros were not sent\n");
    } else if (!m.io.Ok()) {
        return Failed(err, "writing the macros", m.io);
    }
    std::fprintf(out, "macros %zu\n", macros.size());

    if (const kb::KbResult r = kb::WriteKeysToDevice(t, state, 0, keys, macroFolder); !r.Ok()) {
        return Failed(err, "writing the key map", r);
    }
    std::fprintf(out, "keys %zu\n", state.KeyCount());

    kb::SettingsWrite w;
    w.light = light;
    w.options = options;
    w.frameInterval = static_cast<uint16_t>(profile.GetFrameIntervalTime());
    w.clock = request.clock;
    if (const kb::KbResult r = kb::WriteSettingsToDevice(t, state, w, codes); !r.Ok()) {
        return Failed(err, "writing the settings", r);
    }
    std::fprintf(out, "settings");
    for (uint8_t b : *state.block) {
        std::fprintf(out, " %02x", b);
    }
    std::fprintf(out, "\n");

    const int group = light.customGroup;
    const kb::KeyColours colours =
        profile.GetCustomLightColors(group, static_cast<int>(kb::kKeyIndexCount));
    if (const kb::KbResult r = kb::WriteCustomColours(t, state, colours); !r.Ok()) {
        return Failed(err, "writing the custom colours", r);
    }
    std::fprintf(out, "colours group %d\n", group);
    return 0;
}
