/*
 * Replaces files by writing a temporary sibling, syncing it and renaming it over the target, and
 * later sweeps up temporaries that a killed process left. The streamed writer does the work and
 * the plain one hands it a callback. The process id in each temporary name links the two halves:
 * the sweep reads it back and spares files whose process still runs. Rename and sync go through
 * replaceable function pointers.
 */
#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string_view>

namespace m640::platform {
namespace {

// Null means the real system call. The pointers are atomic because a test may swap them while
// another thread writes.
std::atomic<RenameFunction> g_rename{nullptr};
std::atomic<SyncFunction> g_sync{nullptr};

int DoRename(const char* from, const char* to) {
    RenameFunction f = g_rename.load();
    return f != nullptr ? f(from, to) : std::rename(from, to);
}

int DoSync(int fd) {
    SyncFunction f = g_sync.load();
    return f != nullptr ? f(fd) : ::fsync(fd);
}

// A name beside `path` that no other writer in this or another process uses.
std::string TemporaryName(const std::string& path) {
    // The process id separates processes and the counter separates calls within one: process 4242
    // writing "a" first gets "a.tmp4242_0". TemporaryOwner parses this form, so the two must
    // change together.
    static std::atomic<unsigned> counter{0};
    return path + ".tmp" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
}

}  // namespace

bool WriteFileAtomicStreamed(const std::string& path,
                             const std::function<bool(std::FILE*)>& write) {
    if (path.empty() || !write) {
        return false;
    }
    std::string temp;
    int fd = -1;
    // O_EXCL refuses a name that exists, such as the leftover of an earlier process with the same
    // id; each retry draws the next counter value.
    for (int attempt = 0; attempt < 8 && fd < 0; ++attempt) {
        temp = TemporaryName(path);
        fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) {
            return false;
        }
    }
    if (fd < 0) {
        return false;
    }
    std::FILE* file = ::fdopen(fd, "wb");
    if (file == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        return false;
    }
    bool ok = false;
    // A callback that throws must leave neither an open stream nor a temporary file, so both go
    // before the exception travels on.
    try {
        ok = write(file);
    } catch (...) {
        std::fclose(file);
        ::unlink(temp.c_str());
        throw;
    }
    // The flush comes first because fsync only covers what has left the stdio buffer.
    ok = ok && std::fflush(file) == 0 && std::ferror(file) == 0 && DoSync(::fileno(file)) == 0;
    // fclose stands on the left so that it runs after a failure too; its own result counts because
    // closing can report a late write error.
    ok = (std::fclose(file) == 0) && ok;
    ok = ok && DoRename(temp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(temp.c_str());
    }
    return ok;
}

bool WriteFileAtomic(const std::string& path, std::string_view content) {
    return WriteFileAtomicStreamed(path, [content](std::FILE* file) {
        return content.empty() ||
               std::fwrite(content.data(), 1, content.size(), file) == content.size();
    });
}

std::string TemporaryPath(const std::string& path) {
    return TemporaryName(path);
}

std::string KeepAside(const std::string& path) {
    const std::string base = path + ".bad";
    // Tries ".bad", then ".bad.1" up to ".bad.999", and gives up when all are taken.
    for (int n = 0; n < 1000; ++n) {
        const std::string target = n == 0 ? base : base + "." + std::to_string(n);
        if (PathExists(target)) {
            continue;
        }
        return std::rename(path.c_str(), target.c_str()) == 0 ? target : std::string();
    }
    return {};
}

bool RemoveFile(const std::string& path) {
    return ::unlink(path.c_str()) == 0 || errno == ENOENT;
}

bool IsRegularFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool PathExists(const std::string& path) {
    struct stat st {};
    // lstat also sees a dangling link, so KeepAside does not rename over one.
    return ::lstat(path.c_str(), &st) == 0;
}

RenameFunction SetRenameFunctionForTesting(RenameFunction function) {
    return g_rename.exchange(function);
}

SyncFunction SetSyncFunctionForTesting(SyncFunction function) {
    return g_sync.exchange(function);
}

namespace {

// The process id in a temporary name of ours ("...tmp<pid>_<n>"), if it is one.
std::optional<long> TemporaryOwner(std::string_view name) {
    // The last ".tmp" counts: "a.tmp.tmp12_3" yields 12.
    const size_t at = name.rfind(".tmp");
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    const std::string_view tail = name.substr(at + 4);
    const size_t bar = tail.find('_');
    if (bar == 0 || bar == std::string_view::npos || bar + 1 == tail.size()) {
        return std::nullopt;
    }
    long pid = 0;
    for (size_t i = 0; i < tail.size(); ++i) {
        const char c = tail[i];
        if (i == bar) {
            continue;
        }
        // The bound is tested before each multiplication, so the value stays at or below
        // 1000000009 and fits a 32-bit long.
        if (c < '0' || c > '9' || (i < bar && pid > 100000000)) {
            return std::nullopt;
        }
        if (i < bar) {
            pid = pid * 10 + (c - '0');
        }
    }
    return pid;
}

bool ProcessRuns(long pid) {
    return pid > 0 &&
           (pid == ::getpid() || ::access(("/proc/" + std::to_string(pid)).c_str(), F_OK) == 0);
}

}  // namespace

int RemoveStaleTemporaryFiles(const std::string& folder, int depth) {
    namespace fs = std::filesystem;
    std::error_code ec;
    int removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& e = *it;
        // Asked before is_directory, which follows links.
        if (e.is_symlink(ec)) {
            continue;  // never followed out of the folder
        }
        if (e.is_directory(ec)) {
            if (depth > 0) {
                removed += RemoveStaleTemporaryFiles(e.path().string(), depth - 1);
            }
            continue;
        }
        const std::optional<long> owner = TemporaryOwner(e.path().filename().string());
        // A write of a process that still runs is still going on.
        if (owner && !ProcessRuns(*owner) && e.is_regular_file(ec) && fs::remove(e.path(), ec)) {
            ++removed;
        }
    }
    return removed;
}

}  // namespace m640::platform
