// The profile list of one device: the named profiles in the device's profile
// folder, the list file "ProfileList.ini" (a JSON document) that orders them
// and records the selected one, and the operations of the profile panel (new,
// delete, copy, import, export, reset, rename). The panel itself only shows
// what this object holds; it reaches it through ProfileListView.
//
// The list file is read afresh by every operation. A list file that is lost,
// unparsable or of another shape is rebuilt from the profile files in the
// folder (a damaged one is first kept aside as "ProfileList.ini.bad"). Only
// identifiers of the MakeTimeName form are used as file names. Members of the
// list file this program does not use are written back as they were read:
// other tools and later versions keep what they stored there.
#pragma once

#include <json/json.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "profiles/json_file.h"

namespace m640::profiles {

inline constexpr const char* kProfileListName = "ProfileList.ini";
inline constexpr const char* kProfileExtension = ".Json";
// NewProfile adds profiles only while fewer than this exist; copy and import
// are not limited.
inline constexpr size_t kMaxNewProfiles = 50;
// Longest profile name, in characters: longer names are refused, never cut.
inline constexpr size_t kMaxProfileNameLength = 32;

// What the list tells its panel; every member may be left empty.
struct ProfileListView {
    // The names changed: rebuild the drop-down from Names().
    std::function<void()> namesChanged;
    // Show the name in the name edit box and the tool tips.
    std::function<void(const std::string& name)> showName;
    // The drop-down's selection notice: the device is to switch to `index`.
    std::function<void(int index)> selectionNotified;
};

// Results of the operations. kNameUsed, kDone and kNameBlank are the codes the
// main window expects from a rename (0, 1, 2).
enum class ProfileResult {
    kNameUsed = 0,
    kDone = 1,
    kNameBlank = 2,
    kNothing = 3,      // nothing selected, or nothing to do
    kLimit = 4,        // kMaxNewProfiles reached
    kFailed = 5,       // a file could not be read or written; the files are as before
    kOnlyProfile = 6,  // the last profile cannot be deleted
    kNotAProfile = 7,  // an import of a file that holds no profile
    kNameTooLong = 8,  // longer than kMaxProfileNameLength
};

class CProfileList {
  public:
    explicit CProfileList(ProfileListView view = {});

    // Device type code (7: headset, whose reset keeps the custom equaliser).
    void SetDeviceKind(int typeCode) { deviceKind_ = typeCode; }
    int GetDeviceKind() const { return deviceKind_; }
    // The device's profile folder and its default-data file, the template of
    // new profiles. The folder is made by Init, not here: a device that never
    // links leaves nothing behind.
    bool SetPaths(const std::string& profileFolder, const std::string& templatePath);

    // Makes the folder when missing, loads the list (creating "profile1" from
    // the template on a first start) and selects the profile the list file
    // names.
    ProfileResult Init();
    // Selects entry `index` and records it in the list file; with `notify` the
    // selection notice follows. kNothing for an index out of range.
    ProfileResult SelectProfile(int index, bool notify);

    int GetSelectedIndex() const { return selected_; }
    const std::string& GetCurrentUuid() const { return currentUuid_; }
    const std::vector<std::string>& Names() const { return names_; }
    const std::string& GetProfileFolder() const { return folder_; }
    // The profile file of an identifier; empty for one not of the time-name form.
    std::string ProfilePath(const std::string& uuid) const;
    std::string CurrentProfilePath() const { return ProfilePath(currentUuid_); }

    // Adds "profileN" (the lowest N not in use) from the template and selects
    // it with the selection notice, so the drop-down, the list file and the
    // device all name the new profile.
    ProfileResult NewProfile();
    // Removes the selected profile (never the last one: kOnlyProfile): the
    // list is saved first, the file removed last, then the neighbour is
    // selected with the selection notice.
    ProfileResult DeleteProfile();
    // Adds a copy of the selected profile named "<name> copy".
    ProfileResult CopyProfile();
    // Adds a profile from a file holding "profilename" and "profileUUID",
    // named after the file's title; kNotAProfile for any other file.
    ProfileResult ImportProfile(const std::string& path);
    // Writes the selected profile to `path`; kFailed when it cannot be read.
    ProfileResult ExportProfile(const std::string& path);
    // Replaces the selected profile by the template (a headset keeps its
    // custom equaliser names and curves).
    ProfileResult ResetProfile();
    // Renames the selected profile: kDone, kNameUsed (another profile has the
    // name, letter case ignored), kNameBlank or kNameTooLong.
    ProfileResult RenameProfile(const std::string& name);

    // From a fresh read of the list file.
    int CountProfiles();
    std::string GetProfilePathAt(int index);

    // A document that can be imported: an object holding "profilename" and
    // "profileUUID".
    static bool IsImportable(const Json::Value& document);

  private:
    struct Entry {
        std::string name;
        std::string uuid;
        // The entry's object as read, with the members we do not use.
        Json::Value stored;
    };
    struct ListState {
        std::vector<Entry> entries;
        int select = 0;
        // The list file's document as read, with the members we do not use.
        Json::Value stored;
    };

    // The list file's entries, repaired or rebuilt as needed (never empty
    // unless nothing can be written).
    ListState LoadList();
    bool SaveList(const ListState& list);
    std::vector<Entry> ScanFolder();
    std::string NewUuid(const std::vector<Entry>& entries) const;
    bool WriteProfile(const Entry& entry, Json::Value document);
    bool WriteFromTemplate(const Entry& entry);
    // Adds an entry whose file is already written and saves the list.
    ProfileResult Append(ListState& list, const Entry& entry);
    void ShowNames(const std::vector<Entry>& entries);
    bool IsValidSelection(const ListState& list) const;

    ProfileListView view_;
    CJsonFile jsonFile_;
    int deviceKind_ = 0;
    std::string folder_;
    std::string templatePath_;
    std::string currentUuid_;
    std::vector<std::string> names_;
    int selected_ = -1;
};

// Naming rules of new, copied and imported profiles ("profile%d", "%s copy",
// "(%d)"), letter case ignored when comparing.
std::string NextProfileName(const std::vector<std::string>& names);
std::string CopyName(const std::string& source, const std::vector<std::string>& names);
std::string ImportName(const std::string& title, const std::vector<std::string>& names);

}  // namespace m640::profiles
