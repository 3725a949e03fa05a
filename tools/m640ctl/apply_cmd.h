// m640ctl apply: writes a profile file to a device as the program does when
// that profile is selected, through the same keyboard sequences.
#pragma once

#include <cstdio>
#include <string>

#include "devices/keyboard/keyboard_protocol.h"
#include "devlink/hid_transport.h"

struct ApplyRequest {
    std::string profilePath;
    // Where macro.config and the macro files are; empty: the profile's folder.
    std::string macroFolder;
    // The shipped "DefaultData" folder (default profile, effect list).
    std::string defaultDataFolder;
    m640::devices::keyboard::ClockTime clock;
};

// Key map, macros, settings block and custom colours of the profile onto the
// keyboard on `transport`. Returns 0, 1 when the file does not load as a
// keyboard profile or a step fails (the message names the step and why).
int ApplyKeyboardProfile(m640::devlink::CHidTransport& transport, const ApplyRequest& request,
                         std::FILE* out, std::FILE* err);
