// m640ctl apply: writes a profile file to a device as the program does when
// that profile is selected, through the same device sequences.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "devices/keyboard/keyboard_effect_list.h"
#include "devices/keyboard/keyboard_protocol.h"
#include "devlink/hid_transport.h"

struct ApplyRequest {
    std::string profilePath;
    // Where macro.config and the macro files are; empty: the profile's folder.
    std::string macroFolder;
    // The shipped "DefaultData" folder (default profile, effect list).
    std::string defaultDataFolder;
    // The keyboard's clock.
    m640::devices::keyboard::ClockTime clock;
    // The screen the mouse pointer moves on, for the mouse's mode record
    // (0 x 0 when it is not known).
    uint16_t screenWidth = 0;
    uint16_t screenHeight = 0;
};

// Whether the profile file loads and has a "Device" entry. Checked before a
// profile is loaded, because loading puts the default entry in place of a
// file it cannot use, and a file the user meant to apply must stay as it is.
// Otherwise says why on `err`, `kind` naming the profile ("keyboard").
bool ProfileFileLoads(const std::string& path, const char* kind, std::FILE* err);

// Macros of the profile: FOLDER when given, else the profile's folder.
std::string MacroFolderOf(const ApplyRequest& request);

// The effect list of device `deviceNumber` (0 keyboard, 1 mouse, 2 mouse pad)
// in the default data's default_light.json.
m640::devices::keyboard::EffectList EffectListOf(const ApplyRequest& request, int deviceNumber);

// "m640ctl: WHAT failed at STEP: WHY" on `err`; returns 1.
int StepFailed(std::FILE* err, const char* what, const m640::devices::keyboard::KbResult& result);

// "LABEL b0 b1 ..." in two-digit hex on `out`.
void PrintBytes(std::FILE* out, const char* label, const uint8_t* bytes, size_t count);

// The apply commands return 0, or 1 when the file does not load as a profile
// of the device or a step fails (the message names the step and why).

// Key map, macros, settings block and custom colours of the profile onto the
// keyboard on `transport`.
int ApplyKeyboardProfile(m640::devlink::CHidTransport& transport, const ApplyRequest& request,
                         std::FILE* out, std::FILE* err);

// Macros, key table and mode record of the profile onto the mouse. Prints
// the number of macros, whether the key table was written or skipped (a
// mouse without a table the program can write), and the 66-byte record.
int ApplyMouseProfile(m640::devlink::CHidTransport& transport, const ApplyRequest& request,
                      std::FILE* out, std::FILE* err);

// The lighting of the profile onto slot 0 of the mouse pad, over the record
// the pad holds. Prints the 21 bytes written.
int ApplyMousePadProfile(m640::devlink::CHidTransport& transport, const ApplyRequest& request,
                         std::FILE* out, std::FILE* err);
