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
    const kb::ProfileApplied done =
        kb::ApplyProfile(t, state, profile, macroFolder, codes, request.clock);
    if (done.macroCode > 0) {
        std::fprintf(err, "m640ctl: the macros are %d events too long for the keyboard\n",
                     done.macroCode - 1);
        return 1;
    }
    if (done.macroCode < 0) {
        std::fprintf(err, "m640ctl: no memory for the macro image; the macros were not sent\n");
    }
    if (!done.io.Ok()) {
        return Failed(err, done.what, done.io);
    }
    std::fprintf(out, "macros %zu\n", done.macros);
    std::fprintf(out, "keys %zu\n", state.KeyCount());
    std::fprintf(out, "settings");
    for (uint8_t b : *state.block) {
        std::fprintf(out, " %02x", b);
    }
    std::fprintf(out, "\n");
    std::fprintf(out, "colours group %d\n", done.colourGroup);
    return 0;
}
