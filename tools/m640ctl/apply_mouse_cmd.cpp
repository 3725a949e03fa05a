// m640ctl apply mouse and apply mousepad: the mouse's and the pad's halves of
// apply_cmd.h, in a file of their own so that what links the keyboard's half
// alone does not need the mouse's and the pad's libraries.
#include <string>

#include "apply_cmd.h"
#include "devices/mouse/mouse_protocol.h"
#include "devices/mousepad/pad_protocol.h"
#include "platform/app_paths.h"
#include "profiles/device_profile_data.h"
#include "profiles/profile_data.h"

namespace ms = m640::devices::mouse;
namespace pad = m640::devices::mousepad;

namespace {

// Rows of the effect list file.
constexpr int kMouseDeviceNumber = 1;
constexpr int kMousePadDeviceNumber = 2;

// `file` is matched by its exact spelling, capitals included, on a case-sensitive file system.
std::string DefaultProfileOf(const ApplyRequest& request, const char* file) {
    return m640::platform::WithTrailingSlash(request.defaultDataFolder) + file;
}

}  // namespace

// Runs the same course as the keyboard's command: check the file, load it over the default, apply,
// report. The whole effect list is passed on here, not just its codes, together with the screen
// size for the mode record.
int ApplyMouseProfile(m640::devlink::CHidTransport& t, const ApplyRequest& request, std::FILE* out,
                      std::FILE* err) {
    if (!ProfileFileLoads(request.profilePath, "mouse", err)) {
        return 1;
    }
    m640::profiles::CMouseProfiledata profile;
    profile.SetDefaultDataPath(DefaultProfileOf(request, "mouse.Json"));
    profile.SetProfilePath(request.profilePath);
    (void)profile.LoadProfile(request.profilePath);  // the entry was checked above
    const m640::devices::keyboard::EffectList effects = EffectListOf(request, kMouseDeviceNumber);

    ms::MouseState state;
    const ms::MouseApplied done =
        ms::ApplyMouseProfile(t, state, profile, MacroFolderOf(request), effects,
                              request.screenWidth, request.screenHeight);
    // As for the keyboard, a positive code is one more than the excess: 6 means 5 events too long.
    if (done.macroCode > 0) {
        std::fprintf(err, "m640ctl: the macros are %d events too long for the mouse\n",
                     done.macroCode - 1);
        return 1;
    }
    // Tested before the two warnings below, so a failed transfer gives its own message and nothing
    // else.
    if (!done.io.Ok()) {
        return StepFailed(err, done.what, done.io);
    }
    if (done.macroCode < 0) {
        std::fprintf(err, "m640ctl: no memory for the macro image; the macros were not sent\n");
    }
    // Skipping the key table is not a failure: the command still returns 0, and `out` says "keys
    // skipped" for a caller that reads only that.
    if (done.keysSkipped) {
        std::fprintf(err,
                     "m640ctl: the mouse names more buttons than a key table holds; "
                     "its key table was left as it is\n");
    }
    std::fprintf(out, "macros %zu\n", done.macros);
    std::fprintf(out, "keys %s\n", done.keysSkipped ? "skipped" : "written");
    PrintBytes(out, "record", done.record.data(), done.record.size());
    return 0;
}

// Needs no macro folder and no key table: of the profile, only the light info is used. The pad is
// read first and written second, with `state` carrying what was read into the write.
int ApplyMousePadProfile(m640::devlink::CHidTransport& t, const ApplyRequest& request,
                         std::FILE* out, std::FILE* err) {
    if (!ProfileFileLoads(request.profilePath, "mouse pad", err)) {
        return 1;
    }
    m640::profiles::CBasicProfiledata profile;
    profile.SetDefaultDataPath(DefaultProfileOf(request, "MousePad.Json"));
    profile.SetProfilePath(request.profilePath);
    (void)profile.LoadProfile(request.profilePath);  // the entry was checked above
    const m640::devices::keyboard::EffectList effects =
        EffectListOf(request, kMousePadDeviceNumber);

    pad::PadState state;
    // Must come before the write, which goes over the record the pad already holds. If the read
    // fails, nothing is written.
    if (const pad::KbResult r = pad::ReadPadInfo(t, state); !r.Ok()) {
        return StepFailed(err, "reading the mouse pad", r);
    }
    // The last argument is the slot, 0. The scope of `r` ends with each `if`, so the two steps
    // cannot mix up their results.
    if (const pad::KbResult r = pad::WritePadMode(t, state, profile.GetLightInfo(), effects, 0);
        !r.Ok()) {
        return StepFailed(err, "writing the lighting record", r);
    }
    // Printed from `state` after the write, so it shows the record with the profile's lighting in
    // it.
    PrintBytes(out, "record", state.record->data(), state.record->size());
    return 0;
}
