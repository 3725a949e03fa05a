// Temporary files that a killed save left behind go at the next start;
// those of a save still under way, and files of other names, stay.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace m640::platform {
namespace {

namespace fs = std::filesystem;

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
