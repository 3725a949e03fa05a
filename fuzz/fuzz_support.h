// Shared by the fuzz targets: a private temporary folder for the parsers
// that read files, quiet loggers, and a reader that splits one input into
// the pieces a target needs.
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "platform/debug_log.h"

namespace m640::fuzz {

// The folder every target writes its files in: made once under $TMPDIR,
// removed with everything in it when the process ends normally. HOME and
// the XDG folders point into it too, so that nothing a parser falls back on
// reaches the user's own files.
class PrivateFolder {
  public:
    static const std::string& Path() {
        static PrivateFolder folder;
        return folder.path_;
    }
    // A sub-folder emptied for every input (created when missing).
    static std::string Fresh(const std::string& name) {
        const std::string path = Path() + name + "/";
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
        std::filesystem::create_directories(path, ignored);
        return path;
    }

  private:
    PrivateFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/m640-fuzz-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("m640 fuzz: no temporary folder");
            std::abort();
        }
        path_ = pattern + "/";
        for (const char* sub : {"home", "config", "data", "runtime"}) {
            ::mkdir((path_ + sub).c_str(), 0700);
        }
        ::setenv("HOME", (path_ + "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (path_ + "config").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (path_ + "data").c_str(), 1);
        ::setenv("XDG_RUNTIME_DIR", (path_ + "runtime").c_str(), 1);
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    std::string path_;
};

// The program's diagnostic output and warnings go nowhere: a fuzzer feeds
// nothing but bad files, and each would be reported.
inline void SilenceLogs() {
    static const bool done = [] {
        debuglog::SetEnabled(false);
        debuglog::SetSink([](std::string_view, std::string_view) {});
        return true;
    }();
    (void)done;
}

// Writes bytes as a file; false when it could not be written whole.
inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        return false;
    }
    const bool ok = size == 0 || std::fwrite(data, 1, size, out) == size;
    return std::fclose(out) == 0 && ok;
}
inline bool WriteFile(const std::string& path, std::string_view text) {
    return WriteFile(path, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

// Takes an input apart: single bytes and numbers from the front, and pieces
// separated by a marker line, so one input can carry several files.
class InputReader {
  public:
    InputReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t Left() const { return size_ - at_; }
    uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
    uint16_t Word() {
        const uint16_t low = Byte();
        return static_cast<uint16_t>(low | Byte() << 8);
    }
    // Up to `n` bytes.
    std::string_view Bytes(size_t n) {
        n = std::min(n, Left());
        std::string_view piece(reinterpret_cast<const char*>(data_ + at_), n);
        at_ += n;
        return piece;
    }
    // The text up to the next marker (which is consumed), or the rest.
    std::string_view Piece(std::string_view marker = kMarker) {
        const std::string_view rest(reinterpret_cast<const char*>(data_ + at_), Left());
        const size_t end = rest.find(marker);
        if (end == std::string_view::npos) {
            at_ = size_;
            return rest;
        }
        at_ += end + marker.size();
        return rest.substr(0, end);
    }
    std::string_view Rest() { return Bytes(Left()); }

    // Seeds put this line between the files of one input.
    static constexpr std::string_view kMarker = "\n#--8<--\n";

  private:
    const uint8_t* data_;
    size_t size_;
    size_t at_ = 0;
};

}  // namespace m640::fuzz
