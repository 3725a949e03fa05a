// A save that fails at any step leaves the old file as it was and no
// temporary file. Temporary files that a killed save left behind go at the
// next start; those of a save still under way, and files of other names, stay.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace m640::platform {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The disk as full as the file size limit makes it: writes past `bytes` fail
// with EFBIG (the signal that would end the process is ignored meanwhile).
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &previous_);
        rlimit limit = previous_;
        limit.rlim_cur = bytes;
        set_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &previous_);
        std::signal(SIGXFSZ, previousHandler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    bool IsSet() const { return set_; }

  private:
    rlimit previous_{};
    void (*previousHandler_)(int) = nullptr;
    bool set_ = false;
};

int FailingSync(int) {
    errno = EIO;
    return -1;
}

class AtomicWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        SetSyncFunctionForTesting(previousSync_);
        fs::remove_all(dir_);
    }
    void FailSync() { previousSync_ = SetSyncFunctionForTesting(&FailingSync); }

    const fs::path dir_ = fs::temp_directory_path() / ("m640-atomic-" + std::to_string(getpid()));
    const std::string target_ = (dir_ / "profile.Json").string();
    SyncFunction previousSync_ = nullptr;
};

TEST_F(AtomicWriteTest, ReplacesTheWholeFile) {
    std::ofstream(target_) << "old content that is longer";
    ASSERT_TRUE(WriteFileAtomic(target_, "new"));
    EXPECT_EQ(ReadAll(target_), "new");
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"profile.Json"});
}

// Whatever step fails, the call says so, the old file keeps every byte and
// the temporary file goes; where there was no file, none appears.
TEST_F(AtomicWriteTest, AFailedWriteOrSyncKeepsTheOldFile) {
    const std::string big(200000, 'x');  // past the stream's buffer: fwrite itself fails
    enum class Failure { kWriterRefuses, kDiskFullAtFlush, kDiskFullAtWrite, kSyncFails };
    const struct {
        const char* name;
        Failure failure;
        bool oldFile;
    } cases[] = {
        {"writer refuses", Failure::kWriterRefuses, true},
        {"writer refuses, no old file", Failure::kWriterRefuses, false},
        {"disk full at flush", Failure::kDiskFullAtFlush, true},
        {"disk full at write", Failure::kDiskFullAtWrite, true},
        {"disk full, no old file", Failure::kDiskFullAtFlush, false},
        {"sync fails", Failure::kSyncFails, true},
        {"sync fails, no old file", Failure::kSyncFails, false},
    };
    const std::string old = "{\n   \"profilename\" : \"mine\"\n}\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(target_);
        if (c.oldFile) {
            std::ofstream(target_) << old;
        }
        bool written = true;
        switch (c.failure) {
            case Failure::kWriterRefuses:
                written = WriteFileAtomicStreamed(target_, [](std::FILE* file) {
                    std::fputs("half a docu", file);
                    return false;
                });
                break;
            case Failure::kDiskFullAtFlush:
            case Failure::kDiskFullAtWrite: {
                FileSizeLimit limit(8);
                ASSERT_TRUE(limit.IsSet());
                written = WriteFileAtomic(target_,
                                          c.failure == Failure::kDiskFullAtWrite ? big : old + old);
                break;
            }
            case Failure::kSyncFails:
                FailSync();
                written = WriteFileAtomic(target_, "new content");
                SetSyncFunctionForTesting(previousSync_);
                break;
        }
        EXPECT_FALSE(written);
        EXPECT_EQ(fs::exists(target_), c.oldFile);
        if (c.oldFile) {
            EXPECT_EQ(ReadAll(target_), old);
        }
        EXPECT_EQ(FilesIn(dir_).size(), c.oldFile ? 1u : 0u) << "no temporary file left";
    }
}

TEST(StaleTemporaryFiles, OnlyThoseOfProcessesThatAreGoneAreRemoved) {
    const fs::path dir = fs::temp_directory_path() / ("m640-stale-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "keyboard" / "macros");
    // A process id above the kernel's largest never runs.
    const std::string gone = std::to_string(1 << 23);
    const std::string alive = std::to_string(getpid());
    struct Case {
        fs::path file;
        bool stays;
    };
    const Case cases[] = {
        {dir / ("profiles.Json.tmp" + gone + "_0"), false},
        {dir / "keyboard" / ("a.Json.tmp" + gone + "_12"), false},
        {dir / "keyboard" / "macros" / ("m.mcr.tmp" + gone + "_3"), false},
        {dir / ("b.Json.tmp" + alive + "_1"), true},  // our own save, under way
        {dir / "notes.tmpfile", true},
        {dir / ("c.Json.tmp" + gone), true},  // not our naming
        {dir / ("d.Json.tmp_" + gone), true},
        {dir / "e.Json", true},
    };
    for (const Case& c : cases) {
        std::ofstream(c.file) << "x";
    }
    fs::create_symlink(dir / "keyboard", dir / "link");
    EXPECT_EQ(RemoveStaleTemporaryFiles(dir.string()), 3);
    for (const Case& c : cases) {
        EXPECT_EQ(fs::exists(c.file), c.stays) << c.file;
    }
    EXPECT_EQ(RemoveStaleTemporaryFiles((dir / "missing").string()), 0);
    fs::remove_all(dir);
}

}  // namespace
}  // namespace m640::platform
