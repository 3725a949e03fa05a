// CJsonFile: the one reader and writer of the program's JSON files, and the
// time names used as profile and macro identifiers.
#pragma once

#include <json/json.h>

#include <ctime>
#include <functional>
#include <string>
#include <string_view>

namespace m640::profiles {

enum class JsonFileStatus {
    kOk,          // read and parsed
    kMissing,     // no file at the path
    kEmpty,       // a file of zero bytes
    kUnreadable,  // exists but cannot be read (not a regular file, no access, too large)
    kUnparsable,  // read, but not valid JSON
};

// Files larger than this are not read: no file of the program comes near it.
inline constexpr size_t kMaxJsonFileSize = 64u << 20;

// Decides whether a parsed document has the shape its reader needs.
using JsonShapeCheck = std::function<bool(const Json::Value&)>;

class CJsonFile {
  public:
    // The whole content of a regular file; empty when it cannot be read.
    std::string ReadText(const std::string& path, JsonFileStatus* status = nullptr) const;

    // The parsed document; the null value when the file is missing, empty,
    // unreadable or not valid JSON.
    Json::Value Load(const std::string& path, JsonFileStatus* status = nullptr) const;

    // The document of a file about to be changed and written back. A missing
    // or empty file gives an empty object. A file whose content is unusable
    // (unreadable, unparsable, a root that is not an object, or a document
    // that `shape` refuses) is first kept aside as "NAME.bad" and an empty
    // object is returned. Returns false only when such a file could not be
    // moved aside: the caller must then not write in its place.
    bool LoadForUpdate(const std::string& path, Json::Value* document,
                       const JsonShapeCheck& shape = {}) const;

    // Writes the value in the styled layout (three-space indent) followed by
    // one line end, through a temporary file. False when nothing was written.
    bool Save(const std::string& path, const Json::Value& value) const;

    static std::string StyledText(const Json::Value& value);
    // Text as a document; false for text that is not JSON, nesting deeper
    // than the reader allows included.
    static bool Parse(const std::string& text, Json::Value* value);

    // File name without folder and extension.
    static std::string FileTitle(std::string_view path);

    // Local time as "%d_%02d_%02d_%02d_%02d_%02d_%03d" (year, month, day,
    // hour, minute, second, milliseconds). Never returns the same name twice
    // in one process, nor a name for which `inUse` answers true: such a name
    // moves on by a millisecond.
    static std::string MakeTimeName(const std::function<bool(const std::string&)>& inUse = {});
};

std::string FormatTimeName(const std::tm& local, int milliseconds);

// True for text of the MakeTimeName form, the only names read from files that
// the program uses as file names.
bool IsTimeName(std::string_view text);

// True for a name other programs write as an identifier and this program may
// use as the stem of a file name in a folder of its choosing: 1 to
// kMaxFileStem letters, digits, braces, "-" and "_" (so never a path
// separator, a dot or ".."). Time names and braced GUIDs both pass.
inline constexpr size_t kMaxFileStem = 128;
bool IsSafeFileStem(std::string_view text);

}  // namespace m640::profiles
