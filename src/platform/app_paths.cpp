/*
 * Builds the per-user data and configuration paths from the XDG variables or the home folder,
 * finds the folder of the running program, and creates folders on disk. The two user paths share
 * one helper and are only composed as text; EnsureFolder is the step that makes them exist.
 */
#include "platform/app_paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace m640::platform {

std::string WithTrailingSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    return folder;
}

namespace {

// "$<variable>/M640-ARC-ONE/" when the variable holds an absolute path, else
// the program's folder under "$HOME/<fallback>" (the passwd entry's home
// when HOME is unset).
std::string XdgFolder(const char* variable, const char* fallback) {
    const char* xdg = std::getenv(variable);
    std::string base;
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const char* home = std::getenv("HOME");
        // An empty HOME counts as unset, and /tmp stands in when the user has no passwd entry.
        if (home == nullptr || home[0] == '\0') {
            const passwd* pw = ::getpwuid(::getuid());
            home = pw != nullptr ? pw->pw_dir : "/tmp";
        }
        base = WithTrailingSlash(home) + fallback;
    }
    return WithTrailingSlash(base) + kModelName + "/";
}

}  // namespace

std::string AppDataFolder() {
    return XdgFolder("XDG_DATA_HOME", ".local/share");
}

std::string ConfigFolder() {
    return XdgFolder("XDG_CONFIG_HOME", ".config");
}

std::string ProgramFolder() {
    std::vector<char> buffer(4096);
    // readlink writes no terminating zero, so the string below is built from the returned length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
    if (n <= 0) {
        return "./";
    }
    const std::string exe(buffer.data(), static_cast<size_t>(n));
    const size_t slash = exe.rfind('/');
    return slash == std::string::npos ? "./" : exe.substr(0, slash + 1);
}

bool EnsureFolder(const std::string& folder) {
    if (folder.empty()) {
        return false;
    }
    // Create each level in turn, from the root down.
    for (size_t pos = folder.find('/', 1);; pos = folder.find('/', pos + 1)) {
        const std::string level = folder.substr(0, pos);
        if (::mkdir(level.c_str(), 0777) != 0 && errno != EEXIST) {
            return false;
        }
        // The last level is done when no slash follows or the slash found ends the text: "/a/b/"
        // makes "/a", then "/a/b", and stops.
        if (pos == std::string::npos || pos + 1 >= folder.size()) {
            break;
        }
    }
    // mkdir reports EEXIST for a plain file of that name too, so this check decides.
    struct stat st {};
    return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace m640::platform
