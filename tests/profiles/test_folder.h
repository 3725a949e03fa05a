// A fresh temporary folder per test, removed with everything in it.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace m640::profiles::testing {

// Owns its directory from construction to destruction, so a test needs no cleanup of its own.
class TestFolder {
  public:
    TestFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "m640profXXXXXX").string();
        // mkdtemp writes the final name over the six X in place, which is why pattern is a
        // writable string. If it fails, path_ is empty.
        path_ = ::mkdtemp(pattern.data()) != nullptr ? pattern + "/" : std::string();
    }
    ~TestFolder() {
        std::error_code ignored;
        // This overload reports file system errors through its argument, so a failed cleanup
        // doesn't throw out of the destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would remove the same folder a second time, possibly while the other object still
    // uses it.
    TestFolder(const TestFolder&) = delete;
    TestFolder& operator=(const TestFolder&) = delete;

    // The folder, with a trailing slash.
    const std::string& Path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

    // Names of the files in the folder, sorted.
    std::vector<std::string> Files() const {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path_)) {
            names.push_back(e.path().filename().string());
        }
        // directory_iterator gives no fixed order.
        std::sort(names.begin(), names.end());
        return names;
    }

  private:
    std::string path_;
};

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that can't be opened reads as an empty string, just like an empty file.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool Exists(const std::string& path) {
    return std::filesystem::exists(path);
}

}  // namespace m640::profiles::testing
