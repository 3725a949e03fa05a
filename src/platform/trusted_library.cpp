/*
 * Loads a shared library through a descriptor it has already opened. Open passes the descriptor to
 * Trusted, which judges the file with fstat, and then gives dlopen the descriptor's /proc name.
 * The descriptor is closed on every path, since a loaded library no longer needs it. A failing
 * step leaves its reason through Fail and ends in nullptr; otherwise the object owns the handle
 * until its destructor.
 */
#include "platform/trusted_library.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace m640::platform {

namespace {

bool Fail(std::string* why, const std::string& text) {
    if (why != nullptr) {
        *why = text;
    }
    return false;
}

bool Trusted(int fd, const std::string& path, std::string* why) {
    struct stat st {};
    if (fstat(fd, &st) != 0) {
        return Fail(why, path + ": " + std::strerror(errno));
    }
    if (!S_ISREG(st.st_mode)) {
        return Fail(why, path + " is not a regular file");
    }
    if (st.st_uid != 0 && st.st_uid != geteuid()) {
        return Fail(why, path + " belongs to another user");
    }
    // One of the two write bits is enough to refuse: mode 0755 passes, 0775 does not.
    if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        return Fail(why, path + " may be written by others");
    }
    return true;
}

}  // namespace

std::unique_ptr<TrustedLibrary> TrustedLibrary::Open(const std::string& path, std::string* why) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        Fail(why, path + ": " + std::strerror(errno));
        return nullptr;
    }
    if (!Trusted(fd, path, why)) {
        close(fd);
        return nullptr;
    }
    // The file checked above, not whatever the path names by now.
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    void* handle = dlopen(self.c_str(), RTLD_NOW | RTLD_LOCAL);
    const char* error = handle == nullptr ? dlerror() : nullptr;
    close(fd);
    if (handle == nullptr) {
        Fail(why, path + ": " + (error != nullptr ? error : "cannot be loaded"));
        return nullptr;
    }
    return std::unique_ptr<TrustedLibrary>(new TrustedLibrary(handle));
}

TrustedLibrary::~TrustedLibrary() {
    dlclose(handle_);
}

// An address from here is usable only while this object lives.
void* TrustedLibrary::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

}  // namespace m640::platform
