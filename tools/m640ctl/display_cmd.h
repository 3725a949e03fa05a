// m640ctl display: pictures or a video converted to display frames and sent
// to the keyboard through the same conversion and upload as the window.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "devlink/hid_transport.h"

struct DisplayRequest {
    std::vector<std::string> files;
    // Between frames of an animation; the keyboard's own when not given.
    std::optional<std::string> interval;
    // More than 50 frames take long: sent only when agreed to.
    bool agreedToWait = false;
    // The shipped "DefaultData" folder (the effect list).
    std::string defaultDataFolder;
};

// Returns 0, or 1 when a file cannot be read, the frames do not fit, or a
// step fails (the message says which and why). Progress goes to `progress`
// as a bar when it is a terminal, as percentages otherwise.
int UploadDisplayFiles(m640::devlink::CHidTransport& transport, const DisplayRequest& request,
                       std::FILE* out, std::FILE* err, std::FILE* progress);
