// What the settings window's firmware update list is made of: the update
// table, the entries built from the linked devices, the states an entry
// goes through and the window's status, the date of the last check
// ("updatetime.config"), and where each device kind's updater lives.
//
// An updater is a program of a fixed name in the "UpdateData" folder of the
// program's own folder (never the current directory). It is started with a
// fixed argument list and no shell; nothing is ever downloaded and run.
#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace m640::app {

// Entry states; the texts are text identifiers of the language files.
enum class UpdateState : int {
    kCurrent = 0,       // "LessUpdateText": nothing newer for it
    kNeedUpdate = 1,    // "NeedUpdateText"
    kNeedUpdate2 = 2,   // "NeedUpdateText"
    kDownloadWait = 3,  // "DownloadWaitText"
    kDownloading = 4,   // "DownloadIngText"
    kDownloaded = 5,    // "DownloadOkText"
    kUpdating = 6,      // "UpdateIngText"
    kUpdated = 7,       // "UpdateOkText"
    kFailed = 8,        // "UpdateFailText"
    kNoUpdater = 9,     // "NoUpdaterText": no updater is installed for it
};
const char* UpdateStateText(UpdateState state);
// The entry offers its check box (an update may be started).
bool UpdateCheckable(UpdateState state);
// An update of the entry is under way: the window may not close.
bool UpdateRunning(UpdateState state);
// A new check looks at the entry again.
bool UpdateRechecked(UpdateState state);

// What an updater updates.
enum class UpdaterKind { kKeyboard, kReceiver, kMouse, kMousePad, kHeadset, kApplication };
// The updater's file name in "UpdateData" ("keyboard-updater", ...).
const char* UpdaterName(UpdaterKind kind);
// "<programFolder>UpdateData/<name>"; empty when the folder is not absolute.
std::string UpdaterPath(const std::string& programFolder, UpdaterKind kind);
// The updater's fixed arguments: what it updates and the version it finds.
std::vector<std::string> UpdaterArguments(UpdaterKind kind, int version);
// True when the file is there and may be run.
bool UpdaterInstalled(const std::string& path);

// One row of the update table.
struct UpdateRow {
    int hexVersion = 1;  // nonzero: the version reads "V%04x", else "V%d"
    int flag = 1;        // -1 while the device is on its receiver
    int version = 0;     // the firmware (or program) version found
    std::string productLine, board, label, displayName, versionText;
    UpdaterKind updater = UpdaterKind::kApplication;
};
// The four rows as shipped: mouse, keyboard, mouse pad, then the program
// itself (board "ALL", shown as "AP").
const std::array<UpdateRow, 4>& UpdateTable();

// The name an entry shows ("AP" for the board "ALL", else its label).
std::string UpdateItemName(const UpdateRow& row);
// "V%04x" or "V%d" of the version, or the row's own text when it has one.
std::string UpdateVersionText(const UpdateRow& row);

struct UpdateEntry {
    UpdateRow row;
    UpdateState state = UpdateState::kCurrent;
    bool checked = false;
    int progress = 0;
    std::string updaterPath;
};

enum class UpdateStatus : int {
    kChecking = 0,   // "GetUpdateInfoText"
    kAvailable = 1,  // "HaveUpdateInfoText"
    kNothing = 2,    // "NoUpdateInfoText"
    kUpdating = 3,   // "ISUpdateINGText"
    kUpToDate = 4,   // "UpdateIsLastText" and the date
};
const char* UpdateStatusText(UpdateStatus status);

// Checks every entry that may be updated; the status that follows (some
// checked: available; none: up to date, or nothing to update when no entry
// has an updater at all).
UpdateStatus CheckUpdatable(std::vector<UpdateEntry>& entries);

// The date as "updatetime.config" keeps it: year, month and day with
// hyphens and no leading zeros ("2025-3-7").
std::string UpdateDateText(const std::tm& date);
// The last check's date from "updatetime.config" at `path`. A missing file,
// or one without a usable date, is written anew with `today`; an unusable
// file is kept aside as "NAME.bad" first. Empty only when nothing could be
// written.
std::string LoadUpdateTime(const std::string& path, const std::tm& today);
// Stores `today` as the date of the last check.
bool StoreUpdateTime(const std::string& path, const std::tm& today);

// The firmware of a linked keyboard that the program offers to update: the
// cable keyboard below 0x0205, the receiver at 0x0103 or below.
std::optional<UpdaterKind> OutdatedKeyboardFirmware(unsigned productId, unsigned version);

}  // namespace m640::app
