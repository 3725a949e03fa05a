/*
 * Reads, parses and writes JSON files, and makes and checks the names used for them. Load combines
 * ReadText and Parse and reports one status for both; LoadForUpdate builds on Load and moves
 * unusable content aside, so that a later Save does not destroy it. Save formats the value and
 * hands the text to an atomic write. Time names share one clock value across the process, guarded
 * by a mutex.
 */
#include "profiles/json_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/atomic_file.h"
#include "platform/debug_log.h"

namespace m640::profiles {
namespace {

constexpr std::string_view kLogCategory = "m640.profiles";

void Log(const std::string& text) {
    debuglog::Write(kLogCategory, text);
}

void SetStatus(JsonFileStatus* status, JsonFileStatus value) {
    if (status != nullptr) {
        *status = value;
    }
}

// Built once on first use and shared by later writes. The comment style works with collectComments
// in Parse, so comments in a file survive a load and save. With emitUTF8, non-ASCII text is
// written as it is instead of as escapes.
Json::StreamWriterBuilder& WriterBuilder() {
    static Json::StreamWriterBuilder builder = [] {
        Json::StreamWriterBuilder b;
        b["indentation"] = "   ";
        b["commentStyle"] = "All";
        b["emitUTF8"] = true;
        return b;
    }();
    return builder;
}

}  // namespace

bool CJsonFile::Parse(const std::string& text, Json::Value* value) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = true;
    const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    std::string errors;
    // JsonCpp throws for excessive nesting instead of returning false, so both kinds of failure
    // are turned into one result here.
    try {
        return reader->parse(text.data(), text.data() + text.size(), value, &errors);
    } catch (const std::exception& e) {
        // Nesting deeper than the reader's stack limit ends up here.
        errors = e.what();
        return false;
    }
}

std::string CJsonFile::ReadText(const std::string& path, JsonFileStatus* status) const {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        // ENOTDIR means that a folder part of the path is not a folder, so the file cannot exist
        // either. Other errors may hide an existing file, and LoadForUpdate must not treat that as
        // a fresh start.
        SetStatus(status, errno == ENOENT || errno == ENOTDIR ? JsonFileStatus::kMissing
                                                              : JsonFileStatus::kUnreadable);
        return {};
    }
    // Tested before opening, since opening a pipe could block and a huge file would be read into
    // memory.
    if (!S_ISREG(st.st_mode) || static_cast<size_t>(st.st_size) > kMaxJsonFileSize) {
        SetStatus(status, JsonFileStatus::kUnreadable);
        Log("not a readable file: " + path);
        return {};
    }
    std::ifstream in(path, std::ios::binary);
    std::string text;
    if (in) {
        std::ostringstream buffer;
        // For an empty file this sets the fail state of buffer but not of in, so the file goes on
        // to be reported as kEmpty instead of kUnreadable.
        buffer << in.rdbuf();
        text = buffer.str();
    }
    // The size is tested again because the file may have grown since stat.
    if (!in || text.size() > kMaxJsonFileSize) {
        SetStatus(status, JsonFileStatus::kUnreadable);
        Log("cannot read " + path);
        return {};
    }
    SetStatus(status, text.empty() ? JsonFileStatus::kEmpty : JsonFileStatus::kOk);
    return text;
}

Json::Value CJsonFile::Load(const std::string& path, JsonFileStatus* status) const {
    JsonFileStatus readStatus = JsonFileStatus::kOk;
    const std::string text = ReadText(path, &readStatus);
    Json::Value value;
    if (readStatus == JsonFileStatus::kOk && !Parse(text, &value)) {
        readStatus = JsonFileStatus::kUnparsable;
        // A failed parse may leave part of the document in value, so it is reset to null.
        value = Json::Value();
        Log("not valid JSON: " + path);
    }
    SetStatus(status, readStatus);
    return value;
}

bool CJsonFile::LoadForUpdate(const std::string& path, Json::Value* document,
                              const JsonShapeCheck& shape) const {
    JsonFileStatus status = JsonFileStatus::kOk;
    Json::Value value = Load(path, &status);
    // The shape check runs only on objects, so it may look up members without testing the root
    // itself.
    const bool usable =
        status == JsonFileStatus::kOk && value.isObject() && (!shape || shape(value));
    if (usable) {
        *document = std::move(value);
        return true;
    }
    *document = Json::Value(Json::objectValue);
    // There is no content to preserve in these cases, so nothing is moved aside.
    if (status == JsonFileStatus::kMissing || status == JsonFileStatus::kEmpty) {
        return true;
    }
    const std::string aside = platform::KeepAside(path);
    // The document is already an empty object at this point, so callers must look at the result
    // and not at the document to know whether they may write.
    if (aside.empty()) {
        Log("cannot keep aside the unusable file " + path);
        return false;
    }
    Log("kept the unusable file " + path + " as " + aside);
    return true;
}

bool CJsonFile::Save(const std::string& path, const Json::Value& value) const {
    if (!platform::WriteFileAtomic(path, StyledText(value))) {
        Log("cannot write " + path);
        return false;
    }
    return true;
}

std::string CJsonFile::StyledText(const Json::Value& value) {
    return Json::writeString(WriterBuilder(), value) + "\n";
}

std::string CJsonFile::FileTitle(std::string_view path) {
    // The folder is cut off first, so a dot in a folder name is not taken for an extension. Only
    // the last extension goes: "a.tar.gz" gives "a.tar", and ".name" stays whole because its dot
    // comes first.
    const size_t slash = path.find_last_of("/\\");
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        name = name.substr(0, dot);
    }
    return std::string(name);
}

std::string FormatTimeName(const std::tm& local, int milliseconds) {
    char text[64];
    // tm counts years from 1900 and months from 0. The zero padding gives the fixed field widths
    // that IsTimeName requires: 7 milliseconds print as 007.
    std::snprintf(text, sizeof text, "%d_%02d_%02d_%02d_%02d_%02d_%03d", local.tm_year + 1900,
                  local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                  milliseconds);
    return text;
}

std::string CJsonFile::MakeTimeName(const std::function<bool(const std::string&)>& inUse) {
    using std::chrono::milliseconds;
    using Clock = std::chrono::system_clock;
    static std::mutex mutex;
    static Clock::time_point last{};
    std::lock_guard<std::mutex> lock(mutex);

    // Cut to whole milliseconds because the name holds nothing finer; otherwise two calls within
    // one millisecond could pass the next test and get the same text.
    Clock::time_point t = std::chrono::time_point_cast<milliseconds>(Clock::now());
    // Also covers a system clock that was set back: names go on from the last one handed out.
    if (t <= last) {
        t = last + milliseconds(1);
    }
    // Runs until a name is free, so inUse has to answer false at some point. It is called with the
    // mutex held and must not call MakeTimeName itself.
    for (;; t += milliseconds(1)) {
        const std::time_t seconds = Clock::to_time_t(t);
        // to_time_t may round; take the milliseconds from the rounded-down second.
        const auto since = t - Clock::from_time_t(seconds);
        std::time_t whole = seconds;
        auto ms = std::chrono::duration_cast<milliseconds>(since).count();
        // If 10.7 s was rounded up to 11, the difference is -300 ms; this turns it into second 10
        // and 700 ms.
        if (ms < 0) {
            whole -= 1;
            ms += 1000;
        }
        std::tm local{};
        localtime_r(&whole, &local);
        std::string name = FormatTimeName(local, static_cast<int>(ms));
        if (!inUse || !inUse(name)) {
            last = t;
            return name;
        }
    }
}

bool IsTimeName(std::string_view text) {
    // Year of one to nine digits, then six fields of 2, 2, 2, 2, 2 and 3 digits.
    size_t pos = 0;
    // Consumes up to most digits and reports whether there were at least least. A surplus digit
    // stays in the text and fails the next separator or end test.
    const auto digits = [&](size_t least, size_t most) {
        size_t n = 0;
        while (pos < text.size() && n < most && text[pos] >= '0' && text[pos] <= '9') {
            ++pos, ++n;
        }
        return n >= least;
    };
    if (!digits(1, 9)) {
        return false;
    }
    // Checks the form only, not the ranges, so a month of 99 passes.
    for (size_t width : {2, 2, 2, 2, 2, 3}) {
        if (pos >= text.size() || text[pos] != '_') {
            return false;
        }
        ++pos;
        if (!digits(width, width)) {
            return false;
        }
    }
    return pos == text.size();
}

bool IsSafeFileStem(std::string_view text) {
    if (text.empty() || text.size() > kMaxFileStem) {
        return false;
    }
    // Explicit ranges keep the result independent of the locale, and bytes of non-ASCII characters
    // are refused.
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '{' || c == '}' || c == '-' || c == '_';
    });
}

}  // namespace m640::profiles
