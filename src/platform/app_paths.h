// Where the program's files live on Linux. Folders are returned with a
// trailing slash.
#pragma once

#include <string>

namespace m640::platform {

// Name of the program's folder under the user's data folder.
inline constexpr const char* kModelName = "M640-ARC-ONE";

// "$XDG_DATA_HOME/M640-ARC-ONE/" (XDG_DATA_HOME only when it is an absolute
// path), else "$HOME/.local/share/M640-ARC-ONE/". Not created here.
std::string AppDataFolder();

// "$XDG_CONFIG_HOME/M640-ARC-ONE/" (XDG_CONFIG_HOME only when it is an
// absolute path), else "$HOME/.config/M640-ARC-ONE/": the settings file and
// the user's own configuration ("headset.conf"). Not created here.
std::string ConfigFolder();

// The folder holding the running program (from /proc/self/exe); the shipped
// data folders ("DefaultData", "skin", ...) sit in it.
std::string ProgramFolder();

// Creates the folder and every missing parent level. True when the folder
// exists afterwards.
bool EnsureFolder(const std::string& folder);

// Appends a slash unless the text is empty or ends in one.
std::string WithTrailingSlash(std::string folder);

}  // namespace m640::platform
