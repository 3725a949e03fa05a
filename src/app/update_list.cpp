/*
 * Turns the data behind the update window into text and decisions: entry states and statuses
 * become text identifiers, versions become strings, and updater kinds become program paths and
 * arguments. The functions hold no changing state: the table is constant, and CheckUpdatable
 * writes to the entries its caller passes in. An entry's state drives its check box, and the
 * states of the list together give the window's status. The date of the last check is kept in a
 * JSON file, which is loaded before each change so that its other members survive the save.
 */
#include "app/update_list.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "profiles/json_file.h"

namespace m640::app {

namespace {

constexpr const char* kUpdateFolder = "UpdateData/";
constexpr const char* kLastTime = "updatelasttime";
constexpr const char* kValue = "value";
constexpr unsigned kCableKeyboard = 0x511B;
constexpr unsigned kReceiverKeyboard = 0x511C;
constexpr unsigned kFirstCurrentCable = 0x0205;
constexpr unsigned kLastOutdatedReceiver = 0x0103;

// A date text as the file keeps it: three numbers joined by hyphens.
bool UsableDate(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char end = 0;
    // The trailing %c catches leftovers: "2025-3-7" converts three items and passes, "2025-3-7x"
    // converts four and "2025-3" two, so both fail.
    return std::sscanf(text.c_str(), "%d-%d-%d%c", &y, &m, &d, &end) == 3 && y >= 1970 && m >= 1 &&
           m <= 12 && d >= 1 && d <= 31;
}

}  // namespace

const char* UpdateStateText(UpdateState state) {
    switch (state) {
        case UpdateState::kCurrent:
            return "LessUpdateText";
        case UpdateState::kNeedUpdate:
        case UpdateState::kNeedUpdate2:
            return "NeedUpdateText";
        case UpdateState::kDownloadWait:
            return "DownloadWaitText";
        case UpdateState::kDownloading:
            return "DownloadIngText";
        case UpdateState::kDownloaded:
            return "DownloadOkText";
        case UpdateState::kUpdating:
            return "UpdateIngText";
        case UpdateState::kUpdated:
            return "UpdateOkText";
        case UpdateState::kFailed:
            return "UpdateFailText";
        case UpdateState::kNoUpdater:
            return "NoUpdaterText";
    }
    // Reached just for a number outside the enumerators. With no default case, compilers can warn
    // when a new state lacks a text.
    return "";
}

bool UpdateCheckable(UpdateState state) {
    return state == UpdateState::kNeedUpdate || state == UpdateState::kNeedUpdate2 ||
           state == UpdateState::kFailed;
}

bool UpdateRunning(UpdateState state) {
    return state == UpdateState::kDownloadWait || state == UpdateState::kDownloading ||
           state == UpdateState::kUpdating;
}

// Holds the same states as UpdateCheckable but answers a separate question, so a change to one
// does not carry over to the other.
bool UpdateRechecked(UpdateState state) {
    return state == UpdateState::kNeedUpdate || state == UpdateState::kNeedUpdate2 ||
           state == UpdateState::kFailed;
}

// The name serves both as the file name in UpdaterPath and as the value after "--update", so
// renaming one here changes both.
const char* UpdaterName(UpdaterKind kind) {
    switch (kind) {
        case UpdaterKind::kKeyboard:
            return "keyboard-updater";
        case UpdaterKind::kReceiver:
            return "receiver-updater";
        case UpdaterKind::kMouse:
            return "mouse-updater";
        case UpdaterKind::kMousePad:
            return "mousepad-updater";
        case UpdaterKind::kHeadset:
            return "headset-updater";
        case UpdaterKind::kApplication:
            return "program-updater";
    }
    return "";
}

std::string UpdaterPath(const std::string& programFolder, UpdaterKind kind) {
    // The empty test comes first because front() on an empty string is undefined.
    if (programFolder.empty() || programFolder.front() != '/') {
        return {};  // never a path the current directory could complete
    }
    std::string folder = programFolder;
    if (folder.back() != '/') {
        folder += '/';
    }
    return folder + kUpdateFolder + UpdaterName(kind);
}

std::vector<std::string> UpdaterArguments(UpdaterKind kind, int version) {
    char hex[16];
    // Keeps the low 16 bits as at least four hex digits: 0x205 gives "0205".
    std::snprintf(hex, sizeof hex, "%04x", static_cast<unsigned>(version) & 0xFFFFu);
    return {"--update", UpdaterName(kind), "--found-version", hex};
}

bool UpdaterInstalled(const std::string& path) {
    struct stat st {};
    // The regular-file test matters because folders usually carry the execute bit too and would
    // pass access(). stat follows links, so a link to a program counts.
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

// The values fill UpdateRow in its declared order, so moving a field there means changing each row
// here. Versions start at 0 and version texts empty; the table is const, so found versions belong
// in a copy.
const std::array<UpdateRow, 4>& UpdateTable() {
    static const std::array<UpdateRow, 4> table = {{
        {1, 1, 0, "M640", "MS-M640", "mouse_update_name", "Mouse", "", UpdaterKind::kMouse},
        {1, 1, 0, "M640", "KB-M640", "keyboard_update_name", "Keyboard", "",
         UpdaterKind::kKeyboard},
        {2, 1, 0, "M640", "PAD-M640", "mousepad_update_name", "Mouse pad", "",
         UpdaterKind::kMousePad},
        {0, 1, 0, "M640", "ALL", "program_update_name", "M640-ARC-ONE", "",
         UpdaterKind::kApplication},
    }};
    return table;
}

std::string UpdateItemName(const UpdateRow& row) {
    return row.board == "ALL" ? "AP" : row.label;
}

std::string UpdateVersionText(const UpdateRow& row) {
    if (!row.versionText.empty()) {
        return row.versionText;
    }
    char text[24];
    if (row.hexVersion != 0) {
        // 0x0205 reads "V0205" here, while 2010 in the decimal branch reads "V2010".
        std::snprintf(text, sizeof text, "V%04x", static_cast<unsigned>(row.version) & 0xFFFFu);
    } else {
        std::snprintf(text, sizeof text, "V%d", row.version);
    }
    return text;
}

const char* UpdateStatusText(UpdateStatus status) {
    switch (status) {
        case UpdateStatus::kChecking:
            return "GetUpdateInfoText";
        case UpdateStatus::kAvailable:
            return "HaveUpdateInfoText";
        case UpdateStatus::kNothing:
            return "NoUpdateInfoText";
        case UpdateStatus::kUpdating:
            return "ISUpdateINGText";
        case UpdateStatus::kUpToDate:
            return "UpdateIsLastText";
    }
    return "";
}

// Overwrites each entry's earlier check mark. An empty list gives kNothing, since no entry sets
// either flag.
UpdateStatus CheckUpdatable(std::vector<UpdateEntry>& entries) {
    bool any = false;
    bool updaters = false;
    for (UpdateEntry& e : entries) {
        e.checked = UpdateCheckable(e.state);
        any = any || e.checked;
        updaters = updaters || e.state != UpdateState::kNoUpdater;
    }
    if (any) {
        return UpdateStatus::kAvailable;
    }
    // Without a single updater nothing was looked at: not "up to date".
    return updaters ? UpdateStatus::kUpToDate : UpdateStatus::kNothing;
}

std::string UpdateDateText(const std::tm& date) {
    char text[32];
    // tm_year counts from 1900 and tm_mon from 0, so 125, 2 and 7 give "2025-3-7".
    std::snprintf(text, sizeof text, "%d-%d-%d", date.tm_year + 1900, date.tm_mon + 1,
                  date.tm_mday);
    return text;
}

std::string LoadUpdateTime(const std::string& path, const std::tm& today) {
    profiles::CJsonFile file;
    Json::Value document;
    if (!file.LoadForUpdate(path, &document)) {
        return {};  // an unusable file that cannot be moved aside stays as it is
    }
    const Json::Value& last = document[kLastTime];
    // The order matters: a member may be looked up by name only once the value is known to be an
    // object.
    if (last.isObject() && last[kValue].isString() && UsableDate(last[kValue].asString())) {
        return last[kValue].asString();
    }
    const std::string date = UpdateDateText(today);
    // Replaces the value that `last` refers to, so `last` must not be used for the old date after
    // this.
    document[kLastTime] = Json::Value(Json::objectValue);
    document[kLastTime][kValue] = date;
    return file.Save(path, document) ? date : std::string();
}

bool StoreUpdateTime(const std::string& path, const std::tm& today) {
    profiles::CJsonFile file;
    Json::Value document;
    if (!file.LoadForUpdate(path, &document)) {
        return false;
    }
    document[kLastTime] = Json::Value(Json::objectValue);
    document[kLastTime][kValue] = UpdateDateText(today);
    return file.Save(path, document);
}

// One limit is the first current version, the other the last outdated one, hence < and <=. The
// cable keyboard at 0x0204 is outdated and at 0x0205 not; the receiver at 0x0103 is and at 0x0104
// not. Other product ids give nothing.
std::optional<UpdaterKind> OutdatedKeyboardFirmware(unsigned productId, unsigned version) {
    if (productId == kCableKeyboard && version < kFirstCurrentCable) {
        return UpdaterKind::kKeyboard;
    }
    if (productId == kReceiverKeyboard && version <= kLastOutdatedReceiver) {
        return UpdaterKind::kReceiver;
    }
    return std::nullopt;
}

}  // namespace m640::app
