// Diagnostic output. Device traffic and thread notices are written here; they
// stay silent unless M640_DEBUG=1 is set in the environment. The program may
// install a sink (the Qt program routes the text to its logging category);
// without one the text goes to standard error.
#pragma once

#include <functional>
#include <string_view>

namespace m640::debuglog {

// Category of the device link (frame dumps, dropped stream packets).
inline constexpr std::string_view kDevLink = "m640.devlink";
// Category of what the user should hear of even without M640_DEBUG: a file
// the program had to pass over, for instance.
inline constexpr std::string_view kWarning = "m640.warning";

bool Enabled();
// Overrides the environment (tests, m640ctl --debug).
void SetEnabled(bool enabled);

using Sink = std::function<void(std::string_view category, std::string_view text)>;
void SetSink(Sink sink);

// Writes one message when enabled.
void Write(std::string_view category, std::string_view text);
// Writes one message in the kWarning category, enabled or not.
void Warn(std::string_view text);

}  // namespace m640::debuglog
