/*
 * Keeps a device's macro list file, its event files and the profiles' macro references consistent
 * with each other. Operations that change the list load it as a ListDocument, check the index or
 * name against the parsed entries, edit the JSON and save it; the read-only ones work on a fresh
 * List(). NewMacro, ImportMacro and CopyMacro differ in the name and source file they choose and
 * all finish in Add. A macro's position in the list is its identity towards the profiles, so
 * additions go to the end and DeleteMacro has to renumber. Steps that touch several files are
 * ordered so that a failed write leaves a state the next operation can still read.
 */
#include "macros/macro_model.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "keys/key_tables.h"
#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "platform/debug_log.h"
#include "profiles/json_file.h"
#include "profiles/json_value.h"
#include "profiles/profile_data.h"
#include "profiles/profile_list.h"
#include "profiles/string_util.h"

namespace m640::macros {
namespace {

using profiles::CJsonFile;
using profiles::JsonFileStatus;
using profiles::KeyAssignItem;
namespace json = profiles::json;

// Names of the list file and the event file, as the files spell them.
constexpr const char* kMacroInfo = "MacroInfo";
constexpr const char* kMacroName = "MacroName";
constexpr const char* kGuid = "Guid";
constexpr const char* kVersion = "Version";
constexpr const char* kEvents = "Events";

void Warn(const std::string& text) {
    debuglog::Warn("macros: " + text);
}

// Names pass through ValidUtf8, so duplicate checks and copied names work on cleaned text. The
// Guid is taken as it stands, and EventFilePath checks it before it becomes part of a path.
std::vector<MacroEntry> EntriesOf(const Json::Value& document) {
    const Json::Value& items = json::Member(document, kMacroInfo);
    std::vector<MacroEntry> entries;
    // Every element keeps its place, usable or not: the position is the
    // index the profiles refer to.
    for (Json::ArrayIndex i = 0; i < json::Size(items); ++i) {
        const Json::Value& item = items[i];
        entries.push_back({profiles::ValidUtf8(json::StringMember(item, kMacroName)),
                           json::StringMember(item, kGuid)});
    }
    return entries;
}

std::vector<std::string> NamesOf(const std::vector<MacroEntry>& entries) {
    std::vector<std::string> names;
    for (const MacroEntry& e : entries) {
        names.push_back(e.name);
    }
    return names;
}

// Ignores letter case: with "Macro_1" in the list, "macro_1" counts as taken.
bool NameInUse(const std::string& name, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return profiles::EqualsIgnoreCase(n, name); });
}

// The "Events" array is the only requirement. Name, Guid and version are not looked at, so a file
// made for another device or under another name still counts as a macro file.
bool IsMacroDocument(const Json::Value& document) {
    return document.isObject() && json::Member(document, kEvents).isArray();
}

std::vector<MacroEvent> EventsOf(const Json::Value& document) {
    const Json::Value& items = json::Member(document, kEvents);
    std::vector<MacroEvent> events;
    for (Json::ArrayIndex i = 0; i < json::Size(items); ++i) {
        // Files written before saving kept the list contiguous may hold null
        // holes; they are not events.
        if (items[i].isObject()) {
            events.push_back(MacroEvent::FromJson(items[i]));
        }
    }
    return events;
}

Json::Value MacroDocument(const MacroEntry& entry, const std::vector<MacroEvent>& events) {
    Json::Value document(Json::objectValue);
    document[kMacroName] = entry.name;
    document[kGuid] = entry.guid;
    document[kVersion] = kMacroFileVersion;
    // The chained assignment yields a reference into the document, so the loop appends in place.
    // Setting an explicit array matters for a macro without events: it is written as [], which
    // IsMacroDocument accepts, where a null would be refused on the next read.
    Json::Value& list = document[kEvents] = Json::Value(Json::arrayValue);
    for (const MacroEvent& e : events) {
        list.append(e.ToJson());
    }
    return document;
}

// Compares device and inode rather than text, so a link or a differently spelled path to the same
// file is recognised. If either path does not exist the answer is false, which lets a copy to a
// new file go ahead.
bool SameFile(const std::string& a, const std::string& b) {
    struct stat sa {
    }, sb{};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// The bytes of `from` written to `to` through a temporary file. A file never
// overwrites itself, whatever path names it: the temporary file would replace
// the only copy.
MacroResult CopyFileBytes(const std::string& from, const std::string& to) {
    if (SameFile(from, to)) {
        return MacroResult::kSameFile;
    }
    JsonFileStatus status = JsonFileStatus::kOk;
    const std::string text = CJsonFile().ReadText(from, &status);
    // An empty source counts as readable and gives an empty copy. CopyMacro hands over an event
    // file without parsing it; import and export run ReadMacroFile first.
    if (status != JsonFileStatus::kOk && status != JsonFileStatus::kEmpty) {
        return MacroResult::kFailed;
    }
    return platform::WriteFileAtomic(to, text) ? MacroResult::kDone : MacroResult::kFailed;
}

// For both function types code1 holds the macro's list position; for other types it means
// something else, so test this before reading code1 as an index.
bool PlaysMacro(const profiles::KeyFunction& f) {
    return f.type == keys::KF_MACRO || f.type == keys::KF_MACRO_COUNT;
}

}  // namespace

// The raw JSON and its parsed view, matched by position: entries[i] describes element i of
// "MacroInfo". SaveList writes only the document, so a change made in entries alone is lost;
// editing the raw JSON also keeps members this code does not know.
struct CMacroStore::ListDocument {
    Json::Value document;
    std::vector<MacroEntry> entries;
};

std::vector<MacroEntry> ReadMacroList(const std::string& folder) {
    return EntriesOf(CJsonFile().Load(platform::WithTrailingSlash(folder) + kMacroListFile));
}

std::vector<MacroEvent> EventsFromRows(const std::vector<EventRow>& rows) {
    std::vector<MacroEvent> events;
    for (const EventRow& row : rows) {
        if (row.eventText.empty()) {
            break;
        }
        Json::Value object;
        if (!profiles::CJsonFile::Parse(row.eventText, &object) || !object.isObject()) {
            continue;
        }
        MacroEvent e = MacroEvent::FromJson(object);
        // The cell wins over the "Delay" inside the event text: an event stored with "10" and a
        // cell of "25" gives 25, and a cell of "70000" gives 65535.
        e.delay = DelayFromText(row.delayText);
        events.push_back(e);
    }
    return events;
}

MacroResult ReadMacroFile(const std::string& path, std::vector<MacroEvent>* events) {
    // Cleared before anything can fail, so the caller has an empty list after every failure.
    // LoadEvents ignores the result and relies on this.
    events->clear();
    JsonFileStatus status = JsonFileStatus::kOk;
    const Json::Value document = CJsonFile().Load(path, &status);
    // Other load problems fall through to the document check, so a file that can be read but holds
    // no macro is reported as kNotAMacroFile instead of kFailed.
    if (status == JsonFileStatus::kMissing || status == JsonFileStatus::kUnreadable) {
        return MacroResult::kFailed;
    }
    if (!IsMacroDocument(document)) {
        return MacroResult::kNotAMacroFile;
    }
    *events = EventsOf(document);
    return MacroResult::kDone;
}

// With macro 2 deleted, a key playing 2 goes back to its default, 3 becomes 2 and 1 stays. Run it
// exactly once per key list and deletion: a second pass would take the former 3, now 2, for the
// deleted macro and reset it.
bool RenumberMacroReferences(std::vector<KeyAssignItem>& keys, int deleted) {
    if (deleted < 0) {
        return false;
    }
    bool changed = false;
    for (KeyAssignItem& key : keys) {
        profiles::KeyFunction& f = key.Current();
        if (!PlaysMacro(f)) {
            continue;
        }
        if (f.code1 == deleted) {
            // The default replaces the whole function record, so the keyIndex of the current
            // assignment is saved first and put back afterwards.
            const uint16_t keyIndex = f.keyIndex;
            f = key.Default();
            f.keyIndex = keyIndex;
            changed = true;
        } else if (f.code1 > deleted) {
            // Cannot wrap below zero: code1 is greater than deleted, which is at least 0 here.
            --f.code1;
            changed = true;
        }
    }
    return changed;
}

// Ends after at most one more try than there are names. With "macro_1" and "Macro_3" in use the
// result is "macro_2", so gaps left by deletions are filled.
std::string NextMacroName(const std::vector<std::string>& names) {
    for (int n = 1;; ++n) {
        std::string name = "macro_" + std::to_string(n);
        if (!NameInUse(name, names)) {
            return name;
        }
    }
}

std::string ImportMacroName(const std::string& title, const std::vector<std::string>& names) {
    // The names a rename would refuse are not taken from a file either: no
    // "&", no blank name.
    std::string name;
    for (char c : title) {
        if (c != '&') {
            name += c;
        }
    }
    // Trimming comes after the "&" are dropped, because removing one can expose a blank at the
    // end: "& fire" becomes " fire" and then "fire".
    const size_t first = name.find_first_not_of(" \t");
    name = first == std::string::npos
               ? std::string()
               : name.substr(first, name.find_last_not_of(" \t") - first + 1);
    if (name.empty()) {
        return NextMacroName(names);
    }
    // Each suffix is added to the name already extended, not to the title. With "fire" and
    // "fire_1" in use, "fire" becomes "fire_1" and then "fire_1_2". The name grows on each round,
    // so the loop ends.
    for (int n = 1; NameInUse(name, names); ++n) {
        name += "_" + std::to_string(n);
    }
    return name;
}

CMacroStore::CMacroStore(const std::string& folder)
    : folder_(platform::WithTrailingSlash(folder)) {}

// An empty path means there is no event file to use. LoadEvents, ExportMacro, CopyMacro and
// DeleteMacro then treat the macro as never saved, while SaveEvents gives it a new Guid.
std::string CMacroStore::EventFilePath(const MacroEntry& entry) const {
    return profiles::IsTimeName(entry.guid) ? folder_ + entry.guid + kMacroExtension
                                            : std::string();
}

bool CMacroStore::LoadList(ListDocument* list) const {
    // The shape an update may work on: a missing "MacroInfo" is an empty list to which the first
    // macro can be added, but a value of another type is not a list that could be extended.
    const auto shape = [](const Json::Value& d) {
        const Json::Value& items = json::Member(d, kMacroInfo);
        return items.isNull() || items.isArray();
    };
    if (!CJsonFile().LoadForUpdate(folder_ + kMacroListFile, &list->document, shape)) {
        return false;
    }
    list->entries = EntriesOf(list->document);
    return true;
}

bool CMacroStore::SaveList(const ListDocument& list) const {
    return CJsonFile().Save(folder_ + kMacroListFile, list.document);
}

// Both places are searched because either can hold a name alone: a new macro has its Guid in the
// list before any event file exists, and a file may lie in the folder without a list entry.
std::string CMacroStore::NewGuid(const std::vector<MacroEntry>& entries) const {
    return CJsonFile::MakeTimeName([&](const std::string& name) {
        return platform::PathExists(folder_ + name + kMacroExtension) ||
               std::any_of(entries.begin(), entries.end(),
                           [&](const MacroEntry& e) { return e.guid == name; });
    });
}

// The caller supplies a name that is already unique and valid; only the macro limit is checked
// here. With an empty sourceFile no event file is created, and the first SaveEvents writes it.
MacroAdded CMacroStore::Add(const std::string& name, const std::string& sourceFile) {
    ListDocument list;
    if (!LoadList(&list)) {
        return {MacroResult::kFailed};
    }
    if (list.entries.size() >= kMaxMacros) {
        return {MacroResult::kLimit};
    }
    const MacroEntry entry{name, NewGuid(list.entries)};
    const std::string eventFile = EventFilePath(entry);
    if (!sourceFile.empty()) {
        // The event file is copied before the list is changed, so a failed copy returns with the
        // list file untouched.
        const MacroResult copied = CopyFileBytes(sourceFile, eventFile);
        if (copied != MacroResult::kDone) {
            return {copied};
        }
    }
    Json::Value item(Json::objectValue);
    item[kMacroName] = entry.name;
    item[kGuid] = entry.guid;
    json::ArrayMember(list.document, kMacroInfo).append(item);
    if (!SaveList(list)) {
        // Takes back the copy made above. NewGuid chose a name no file had, so this does not
        // remove another macro's events.
        if (!sourceFile.empty()) {
            platform::RemoveFile(eventFile);
        }
        return {MacroResult::kFailed};
    }
    // The entries were read before the append, so their count is the new macro's index: with three
    // macros present the new one is at 3.
    return {MacroResult::kDone, static_cast<int>(list.entries.size()), entry.name};
}

MacroAdded CMacroStore::NewMacro() {
    return Add(NextMacroName(NamesOf(List())), {});
}

MacroResult CMacroStore::RenameMacro(int index, const std::string& typed) {
    // Names reach the file as UTF-8; bytes from a shell may be anything.
    const std::string name = profiles::ValidUtf8(typed);
    ListDocument list;
    if (!LoadList(&list)) {
        return MacroResult::kFailed;
    }
    if (index < 0 || static_cast<size_t>(index) >= list.entries.size()) {
        return MacroResult::kNothing;
    }
    if (profiles::Trim(name).empty()) {
        return MacroResult::kNameBlank;
    }
    if (name.find('&') != std::string::npos) {
        return MacroResult::kNameAmpersand;
    }
    // The macro's own name is among those compared, so changing only the case, "Fire" to "fire",
    // gives kNameUsed.
    if (NameInUse(name, NamesOf(list.entries))) {
        return MacroResult::kNameUsed;
    }
    Json::Value& items = json::ArrayMember(list.document, kMacroInfo);
    json::ObjectElement(items, static_cast<Json::ArrayIndex>(index))[kMacroName] = name;
    return SaveList(list) ? MacroResult::kDone : MacroResult::kFailed;
}

bool CMacroStore::IsMacroUsed(const std::vector<KeyAssignItem>& keys, int index) {
    return std::any_of(keys.begin(), keys.end(), [&](const KeyAssignItem& key) {
        return PlaysMacro(key.Current()) && key.Current().code1 == index;
    });
}

MacroResult CMacroStore::DeleteMacro(int index, profiles::CProfileList* profiles,
                                     profiles::CBasicProfiledata& data,
                                     std::vector<KeyAssignItem>& currentKeys) {
    ListDocument list;
    if (!LoadList(&list)) {
        return MacroResult::kFailed;
    }
    if (index < 0 || static_cast<size_t>(index) >= list.entries.size()) {
        return MacroResult::kNothing;
    }
    // A copy, because the erase below destroys the element while its Guid is still needed.
    const MacroEntry removed = list.entries[static_cast<size_t>(index)];
    Json::Value ignored;
    json::ArrayMember(list.document, kMacroInfo)
        .removeIndex(static_cast<Json::ArrayIndex>(index), &ignored);
    // Erased before the Guid search, or the removed macro would match itself and its file would be
    // kept every time.
    list.entries.erase(list.entries.begin() + index);

    // A hand-edited list may give two macros one Guid; the file then stays
    // for the other.
    const bool shared = std::any_of(list.entries.begin(), list.entries.end(),
                                    [&](const MacroEntry& e) { return e.guid == removed.guid; });
    // An empty path skips all the file steps below, so a shared Guid or one that names no file
    // removes only the list entry.
    const std::string eventFile = shared ? std::string() : EventFilePath(removed);
    // The event file moves to a temporary name before the list is saved: a
    // process killed at any moment leaves the macro listed (its file, if
    // already moved, goes with the start-up clean-up) or gone with its file,
    // never an event file that no list names.
    std::string aside;
    if (!eventFile.empty() && platform::PathExists(eventFile)) {
        aside = platform::TemporaryPath(eventFile);
        if (std::rename(eventFile.c_str(), aside.c_str()) != 0) {
            Warn("cannot move " + eventFile);
            return MacroResult::kFailed;
        }
    }
    // The list goes before the profiles: when it cannot be written, no
    // profile has been renumbered against a list that still holds the macro.
    if (!SaveList(list)) {
        if (!aside.empty() && std::rename(aside.c_str(), eventFile.c_str()) != 0) {
            Warn("cannot move " + eventFile + " back");
        }
        return MacroResult::kFailed;
    }
    // The saved list no longer holds the macro, so a file that cannot be removed is only logged
    // and the renumbering still goes on.
    if (!aside.empty() && !platform::RemoveFile(aside)) {
        Warn("cannot remove " + aside);
    }

    const std::string current = profiles ? profiles->CurrentProfilePath() : std::string();
    const int count = profiles ? profiles->CountProfiles() : 0;
    for (int i = 0; i < count; ++i) {
        const std::string path = profiles->GetProfilePathAt(i);
        // The current profile's keys are in currentKeys and are renumbered after the loop.
        if (path.empty() || path == current) {
            continue;
        }
        // Each profile in turn passes through the single "other" profile of data, so load, change
        // and save must be finished for one path before the next is loaded. Profiles without an
        // affected key are not written.
        data.LoadOtherProfile(path);
        std::vector<KeyAssignItem> keys = data.GetOtherKeyList();
        if (RenumberMacroReferences(keys, index)) {
            data.SetOtherKeyList(keys);
            if (!data.SaveOtherProfile(path)) {
                Warn("cannot save the renumbered macro keys of " + path);
            }
        }
    }
    RenumberMacroReferences(currentKeys, index);
    return MacroResult::kDone;
}

MacroAdded CMacroStore::ImportMacro(const std::string& path) {
    if (List().size() >= kMaxMacros) {
        return {MacroResult::kLimit};
    }
    std::vector<MacroEvent> events;
    // Parsed only to check the file; the events are discarded and Add copies the original bytes.
    // Members this code does not read therefore survive the import.
    const MacroResult read = ReadMacroFile(path, &events);
    if (read != MacroResult::kDone) {
        return {read};
    }
    const std::string title = profiles::ValidUtf8(CJsonFile::FileTitle(path));
    return Add(ImportMacroName(title, NamesOf(List())), path);
}

MacroResult CMacroStore::ExportMacro(int index, const std::string& path) {
    const std::vector<MacroEntry> entries = List();
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        return MacroResult::kNothing;
    }
    const MacroEntry& entry = entries[static_cast<size_t>(index)];
    const std::string eventFile = EventFilePath(entry);
    if (!eventFile.empty() && platform::PathExists(eventFile)) {
        // A damaged event file is not passed on as a macro file.
        std::vector<MacroEvent> events;
        const MacroResult read = ReadMacroFile(eventFile, &events);
        // Choosing the macro's own event file as the target ends in kSameFile from CopyFileBytes
        // and changes nothing.
        return read == MacroResult::kDone ? CopyFileBytes(eventFile, path) : read;
    }
    // Never saved: what the editor shows, an empty list.
    return CJsonFile().Save(path, MacroDocument(entry, {})) ? MacroResult::kDone
                                                            : MacroResult::kFailed;
}

MacroAdded CMacroStore::CopyMacro(int index) {
    const std::vector<MacroEntry> entries = List();
    if (index < 0 || static_cast<size_t>(index) >= entries.size()) {
        return {MacroResult::kNothing};
    }
    const MacroEntry& source = entries[static_cast<size_t>(index)];
    const std::string eventFile = EventFilePath(source);
    const bool saved = !eventFile.empty() && platform::PathExists(eventFile);
    // The source's own name is among the names in use, so a copy of "fire" becomes "fire_1", and a
    // second copy "fire_1_2". A source without an event file gives a copy without one.
    return Add(ImportMacroName(source.name, NamesOf(entries)), saved ? eventFile : std::string());
}

std::vector<MacroEvent> CMacroStore::LoadEvents(int index) const {
    const std::vector<MacroEntry> entries = List();
    std::vector<MacroEvent> events;
    if (index >= 0 && static_cast<size_t>(index) < entries.size()) {
        const std::string eventFile = EventFilePath(entries[static_cast<size_t>(index)]);
        if (!eventFile.empty()) {
            (void)ReadMacroFile(eventFile, &events);  // a bad file leaves no events
        }
    }
    return events;
}

MacroResult CMacroStore::SaveEvents(int index, const std::vector<MacroEvent>& events) {
    ListDocument list;
    if (!LoadList(&list)) {
        return MacroResult::kFailed;
    }
    if (index < 0 || static_cast<size_t>(index) >= list.entries.size()) {
        return MacroResult::kNothing;
    }
    // A reference, so a Guid replaced below is also the one used for the path and written into the
    // event document.
    MacroEntry& entry = list.entries[static_cast<size_t>(index)];
    if (EventFilePath(entry).empty()) {
        // A Guid that cannot name a file is replaced, so the edits are kept.
        entry.guid = NewGuid(list.entries);
        Json::Value& items = json::ArrayMember(list.document, kMacroInfo);
        json::ObjectElement(items, static_cast<Json::ArrayIndex>(index))[kGuid] = entry.guid;
        // The list is saved first, so the event file is not created under a Guid that the list on
        // disk does not name.
        if (!SaveList(list)) {
            return MacroResult::kFailed;
        }
    }
    if (!CJsonFile().Save(EventFilePath(entry), MacroDocument(entry, events))) {
        return MacroResult::kFailed;
    }
    // Both results mean the file was written: 249 events give kDone, 250 give kManyEvents. Callers
    // must not treat the latter as a failed save.
    return events.size() >= kEventWarningCount ? MacroResult::kManyEvents : MacroResult::kDone;
}

}  // namespace m640::macros
