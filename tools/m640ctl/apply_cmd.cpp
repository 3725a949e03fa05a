/*
 * Applies a keyboard profile file to the keyboard, and holds the steps the apply commands share.
 * ApplyKeyboardProfile makes sure the file is usable, loads it with the shipped default behind it,
 * then hands the profile, the macro folder and the effect codes to kb::ApplyProfile. What comes
 * back is turned into messages on `err` and an exit status. The summary on `out` is printed only
 * when the device sequence went through.
 */
#include "apply_cmd.h"

#include <vector>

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

// Keeps the final slash so that a file name can be appended as it is: "a/b.json" gives "a/", and a
// bare "b.json" gives "./".
std::string FolderOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

}  // namespace

bool ProfileFileLoads(const std::string& path, const char* kind, std::FILE* err) {
    JsonFileStatus status = JsonFileStatus::kOk;
    const Json::Value document = CJsonFile().Load(path, &status);
    const Json::Value& entry =
        m640::profiles::json::Element(m640::profiles::json::Member(document, "Device"), 0);
    // Both tests are needed: a file can parse as JSON and still have no object as the first
    // element of "Device". That case reaches the message below with kOk.
    if (status == JsonFileStatus::kOk && entry.isObject()) {
        return true;
    }
    std::fprintf(err, "m640ctl: %s does not load as a %s profile (%s)\n", path.c_str(), kind,
                 status == JsonFileStatus::kMissing      ? "no such file"
                 : status == JsonFileStatus::kUnparsable ? "not JSON"
                 : status == JsonFileStatus::kOk         ? "no \"Device\" entry"
                                                         : "cannot be read");
    return false;
}

std::string MacroFolderOf(const ApplyRequest& request) {
    // FolderOf ends in a slash already, while a folder given by the user may not.
    return request.macroFolder.empty() ? FolderOf(request.profilePath)
                                       : m640::platform::WithTrailingSlash(request.macroFolder);
}

kb::EffectList EffectListOf(const ApplyRequest& request, int deviceNumber) {
    return kb::EffectList::Load(
        m640::platform::WithTrailingSlash(request.defaultDataFolder) + "default_light.json",
        deviceNumber);
}

int StepFailed(std::FILE* err, const char* what, const kb::KbResult& r) {
    std::fprintf(err, "m640ctl: %s failed at %s\n", what, r.Text().c_str());
    return 1;
}

void PrintBytes(std::FILE* out, const char* label, const uint8_t* bytes, size_t count) {
    std::fputs(label, out);
    for (size_t i = 0; i < count; ++i) {
        std::fprintf(out, " %02x", bytes[i]);
    }
    std::fputc('\n', out);
}

int ApplyKeyboardProfile(m640::devlink::CHidTransport& t, const ApplyRequest& request,
                         std::FILE* out, std::FILE* err) {
    if (!ProfileFileLoads(request.profilePath, "keyboard", err)) {
        return 1;
    }
    m640::profiles::CKeyboardProfiledata profile;
    // Both paths are set before the load, which falls back on the default entry.
    profile.SetDefaultDataPath(m640::platform::WithTrailingSlash(request.defaultDataFolder) +
                               "keyboard.Json");
    profile.SetProfilePath(request.profilePath);
    (void)profile.LoadProfile(request.profilePath);  // the entry was checked above
    const std::vector<uint8_t> codes = EffectListOf(request, kKeyboardDeviceNumber).Codes();

    kb::KeyboardState state;
    const kb::ProfileApplied done =
        kb::ApplyProfile(t, state, profile, MacroFolderOf(request), codes, request.clock);
    // A positive code is the excess plus one, so 4 is reported as 3 events too long. It ends the
    // command before the transfer result is looked at.
    if (done.macroCode > 0) {
        std::fprintf(err, "m640ctl: the macros are %d events too long for the keyboard\n",
                     done.macroCode - 1);
        return 1;
    }
    // A negative code is only a warning: the rest of the profile still counts, and the command can
    // return 0 without the macros.
    if (done.macroCode < 0) {
        std::fprintf(err, "m640ctl: no memory for the macro image; the macros were not sent\n");
    }
    if (!done.io.Ok()) {
        return StepFailed(err, done.what, done.io);
    }
    // The block printed is the one `state` holds after the apply, so this must stay behind the
    // check of `done.io`.
    std::fprintf(out, "macros %zu\n", done.macros);
    std::fprintf(out, "keys %zu\n", state.KeyCount());
    PrintBytes(out, "settings", state.block->data(), state.block->size());
    std::fprintf(out, "colours group %d\n", done.colourGroup);
    return 0;
}
