// A device's macros on disk: the list file "macro.config" ("MacroInfo": one
// {"MacroName", "Guid"} per macro, in list order) and one event file
// "<Guid>.mac" per saved macro, both in the device's profile folder.
//
// Profiles refer to macros by their position in the list (function types
// 0x70 and 0x71, code 1), so deleting a macro renumbers the references in
// every profile of the device. The list file is read afresh by every
// operation; nothing here shows a dialog: results are returned and the window
// turns them into its messages.
#pragma once

#include <string>
#include <vector>

#include "macros/macro_event.h"
#include "profiles/profile_records.h"

namespace m640::profiles {
class CBasicProfiledata;
class CProfileList;
}  // namespace m640::profiles

namespace m640::macros {

struct MacroEntry {
    std::string name;
    std::string guid;
};

inline constexpr const char* kMacroListFile = "macro.config";
inline constexpr const char* kMacroExtension = ".mac";
inline constexpr size_t kMaxMacros = 50;
// The devices take fewer events than this per macro; longer lists are saved
// whole but the user is warned.
inline constexpr size_t kEventWarningCount = 250;
inline constexpr int kMacroFileVersion = 64;

// The list of "macro.config" in `folder` (a missing or broken file: empty).
std::vector<MacroEntry> ReadMacroList(const std::string& folder);

enum class [[nodiscard]] MacroResult{
    kDone,
    kNothing,        // no macro at that index: nothing changed
    kLimit,          // kMaxMacros exist ("message_text_32")
    kNameBlank,      // nothing changed
    kNameAmpersand,  // "&" in the name ("message_text_5_3")
    kNameUsed,       // a macro has that name, the renamed one included ("message_text_5")
    kNotAMacroFile,  // an import of a file without an "Events" list
    kSameFile,       // a copy of a file onto itself
    kFailed,         // a file could not be read or written; the files are as before
    kManyEvents,     // saved completely, but longer than the devices play ("message_text_17")
};

// What NewMacro, ImportMacro and CopyMacro made.
struct [[nodiscard]] MacroAdded {
    MacroResult result = MacroResult::kFailed;
    int index = -1;
    std::string name;
};

// One row of the macro editor: the event as JSON text and its delay cell.
struct EventRow {
    std::string eventText;
    std::string delayText;
};

// The events of the editor's rows, in order: each row's delay cell (empty is
// 0) replaces the event's delay; a row whose text does not parse as an event
// object is left out, and an empty text ends the list.
std::vector<MacroEvent> EventsFromRows(const std::vector<EventRow>& rows);

// The events of a macro file. kNotAMacroFile when the file is not an object
// with an "Events" array, kFailed when it cannot be read. Elements that are
// not objects are skipped; members of the wrong type read as defaults.
MacroResult ReadMacroFile(const std::string& path, std::vector<MacroEvent>* events);

// Rewrites the current assignment of every key that plays macro `deleted`
// (types 0x70 and 0x71) to the key's default function, and lowers the higher
// macro indices by one. True when anything changed.
bool RenumberMacroReferences(std::vector<profiles::KeyAssignItem>& keys, int deleted);

// Naming rules: "macro_N" with the lowest free N; an imported or copied
// macro takes its title and, while that is in use, "_1", "_2", ... appended
// one after the other. Letter case is ignored. A title is taken as a rename
// would take it: without "&" and trimmed; a blank one gives "macro_N".
std::string NextMacroName(const std::vector<std::string>& names);
std::string ImportMacroName(const std::string& title, const std::vector<std::string>& names);

class CMacroStore {
  public:
    explicit CMacroStore(const std::string& folder);

    const std::string& Folder() const { return folder_; }
    std::vector<MacroEntry> List() const { return ReadMacroList(folder_); }
    // The event file of a macro; empty when its Guid is not a name this
    // program makes (such a Guid never reaches a file name).
    std::string EventFilePath(const MacroEntry& entry) const;

    MacroAdded NewMacro();
    MacroResult RenameMacro(int index, const std::string& name);
    // Asked before DeleteMacro: does a key of `keys` play macro `index`?
    static bool IsMacroUsed(const std::vector<profiles::KeyAssignItem>& keys, int index);
    // Removes macro `index` from the list and its event file, and renumbers
    // the references of every profile in `profiles` (none when null) but the
    // current one, through `data`'s other profile. The current profile's keys
    // are rewritten in `currentKeys`; the caller stores and saves them.
    MacroResult DeleteMacro(int index, profiles::CProfileList* profiles,
                            profiles::CBasicProfiledata& data,
                            std::vector<profiles::KeyAssignItem>& currentKeys);
    // Adds a macro named after the file and takes the file's bytes as its
    // event file.
    MacroAdded ImportMacro(const std::string& path);
    // Writes the macro's event file to `path`; a macro never saved is written
    // as an empty event list, a damaged event file is refused.
    MacroResult ExportMacro(int index, const std::string& path);
    // Adds "<name>_N" with a copy of the macro's event file.
    MacroAdded CopyMacro(int index);

    // A missing or unusable event file gives no events.
    std::vector<MacroEvent> LoadEvents(int index) const;
    // kDone, or kManyEvents when kEventWarningCount or more were written.
    MacroResult SaveEvents(int index, const std::vector<MacroEvent>& events);

  private:
    struct ListDocument;
    bool LoadList(ListDocument* list) const;
    bool SaveList(const ListDocument& list) const;
    std::string NewGuid(const std::vector<MacroEntry>& entries) const;
    MacroAdded Add(const std::string& name, const std::string& sourceFile);

    std::string folder_;
};

}  // namespace m640::macros
