/*
 * Keeps a device's profiles in step across the profile files, the list file that orders them, and
 * the names and selection held in memory. Operations take a fresh ListState from LoadList, which
 * repairs it on the way, change it and hand it to SaveList. A new profile's file is written before
 * the list names it, and a deleted one's is removed after the list has dropped it, so an
 * interruption leaves a stray file for the next load to adopt rather than an entry without a file.
 * The selection survives between operations as a bare index and is checked against each fresh
 * list. SetPaths has to come before Init, because profile paths are built from the folder it
 * stores.
 */
#include "profiles/profile_list.h"

#include <algorithm>
#include <filesystem>

#include "platform/app_paths.h"
#include "platform/atomic_file.h"
#include "profiles/json_value.h"
#include "profiles/profile_keys.h"
#include "profiles/string_util.h"

namespace m640::profiles {
namespace {

// A profile's name as the list holds it: a name typed as a number keeps its
// digits; anything else that is no text is no name.
std::string NameText(const Json::Value& value) {
    // Zero and above take the unsigned branch, so a number beyond the signed 64-bit range still
    // converts; negative ones need the signed branch.
    if (value.isIntegral()) {
        return value.isUInt64() ? std::to_string(value.asUInt64())
                                : std::to_string(value.asInt64());
    }
    return value.isString() ? value.asString() : std::string();
}

// Members that ResetProfile carries over from the old profile when the device kind is
// kHeadsetKind.
constexpr const char* kHeadsetEqMembers[] = {keys::kCustomEqNames, keys::kCustomEqBands};
constexpr int kHeadsetKind = 7;

std::vector<std::string> NamesOf(const auto& entries) {
    std::vector<std::string> names;
    for (const auto& e : entries) {
        names.push_back(e.name);
    }
    return names;
}

// Letter case is ignored, so "Game" counts as taken when "game" is listed.
bool NameInUse(const std::string& name, const std::vector<std::string>& names) {
    return std::any_of(names.begin(), names.end(),
                       [&](const std::string& n) { return EqualsIgnoreCase(n, name); });
}

}  // namespace

// Counts up from 1 and returns the first free name, so gaps are filled: with "Profile1" and
// "profile3" in use the result is "profile2".
std::string NextProfileName(const std::vector<std::string>& names) {
    for (int n = 1;; ++n) {
        std::string name = "profile" + std::to_string(n);
        if (!NameInUse(name, names)) {
            return name;
        }
    }
}

// The suffix is added at least once, then repeated until the name is free: copying "Game" while
// "Game copy" exists gives "Game copy copy".
std::string CopyName(const std::string& source, const std::vector<std::string>& names) {
    std::string name = source + " copy";
    while (NameInUse(name, names)) {
        name += " copy";
    }
    return name;
}

// A free title is returned unchanged. Otherwise the numbers pile up instead of replacing one
// another: with "Game" and "Game(1)" in use, the first round gives "Game(1)" and the second
// "Game(1)(2)".
std::string ImportName(const std::string& title, const std::vector<std::string>& names) {
    std::string name = title;
    for (int n = 1; NameInUse(name, names); ++n) {
        name += "(" + std::to_string(n) + ")";
    }
    return name;
}

CProfileList::CProfileList(ProfileListView view) : view_(std::move(view)) {}

// The trailing slash lets later code build paths by plain concatenation. Both values are stored
// even when the result is false, which reports an empty folder.
bool CProfileList::SetPaths(const std::string& profileFolder, const std::string& templatePath) {
    folder_ = platform::WithTrailingSlash(profileFolder);
    templatePath_ = templatePath;
    return !profileFolder.empty();
}

std::string CProfileList::ProfilePath(const std::string& uuid) const {
    return IsTimeName(uuid) ? folder_ + uuid + kProfileExtension : std::string();
}

// The object test comes first because isMember is meant for objects. Only the presence of the two
// members counts, not their values, since WriteProfile replaces both on import.
bool CProfileList::IsImportable(const Json::Value& document) {
    return document.isObject() && document.isMember("profilename") &&
           document.isMember("profileUUID");
}

// The callback reports a candidate as taken when a profile file of that name exists or an entry
// already holds it, so a new profile cannot overwrite a stray file that the list does not know.
std::string CProfileList::NewUuid(const std::vector<Entry>& entries) const {
    return CJsonFile::MakeTimeName([&](const std::string& name) {
        return platform::PathExists(ProfilePath(name)) ||
               std::any_of(entries.begin(), entries.end(),
                           [&](const Entry& e) { return e.uuid == name; });
    });
}

// Stamps the entry's name and identifier into the document, whatever it held before, so a copied,
// imported or reset profile agrees with its list entry. The document is taken by value, which
// leaves the caller's own untouched. Anything but an object becomes an empty object first, because
// members cannot be set on an array or a string; a template that loads as such gives a profile
// with just these two members.
bool CProfileList::WriteProfile(const Entry& entry, Json::Value document) {
    if (!document.isObject()) {
        document = Json::Value(Json::objectValue);
    }
    document["profilename"] = entry.name;
    document["profileUUID"] = entry.uuid;
    return jsonFile_.Save(ProfilePath(entry.uuid), document);
}

bool CProfileList::WriteFromTemplate(const Entry& entry) {
    return WriteProfile(entry, jsonFile_.Load(templatePath_));
}

// Builds entries from the profile files alone, without the list file. LoadList uses it both to
// rebuild a list and to find profiles the list lacks.
std::vector<CProfileList::Entry> CProfileList::ScanFolder() {
    std::vector<Entry> found;
    std::error_code error;
    // With the error code overload, a folder that cannot be opened gives an empty range instead of
    // an exception.
    for (const auto& file : std::filesystem::directory_iterator(folder_, error)) {
        const std::filesystem::path& path = file.path();
        const std::string uuid = path.stem().string();
        // The stem becomes the identifier, so it must have the form ProfilePath accepts. The list
        // file itself drops out here by its extension.
        if (path.extension() != kProfileExtension || !IsTimeName(uuid) ||
            !file.is_regular_file(error)) {
            continue;
        }
        const Json::Value document = jsonFile_.Load(path.string());
        if (document.isObject()) {
            found.push_back({ValidUtf8(json::StringMember(document, "profilename")), uuid, {}});
        }
    }
    // Time names sort in the order the profiles were made.
    std::sort(found.begin(), found.end(),
              [](const Entry& a, const Entry& b) { return a.uuid < b.uuid; });
    std::vector<std::string> names;
    for (Entry& e : found) {
        // Names are settled in age order, so the oldest profile keeps its name: of two files both
        // named "Game", the later one becomes "Game(1)". A blank name gets the lowest free
        // "profileN".
        e.name = Trim(e.name).empty() ? NextProfileName(names) : ImportName(e.name, names);
        names.push_back(e.name);
    }
    return found;
}

// Reads the list file, drops unusable entries, adds unlisted profiles from the folder, creates a
// first profile if none is left, and saves the result only if something changed. Even callers that
// merely want to read can therefore cause a write.
CProfileList::ListState CProfileList::LoadList() {
    const std::string listPath = folder_ + kProfileListName;
    JsonFileStatus status = JsonFileStatus::kOk;
    const Json::Value document = jsonFile_.Load(listPath, &status);
    const Json::Value& items = json::Member(document, "profilelist");
    // A missing or empty list file is a first start, not damage, so there is nothing to keep
    // aside.
    const bool exists = status != JsonFileStatus::kMissing && status != JsonFileStatus::kEmpty;
    // Repairs that leave out something the list file held keep the file
    // aside first; profiles only added to an intact list do not.
    bool repaired = exists && !items.isArray();
    bool added = false;

    ListState list;
    std::vector<std::string> names;
    // The selection names an entry as stored; entries that go move the rest.
    const int64_t storedSelect = json::IntMember(document, "profileselect");
    std::string selectedUuid;
    // The index i is the position in the file, which runs ahead of list.entries as soon as an item
    // is skipped.
    for (Json::ArrayIndex i = 0; i < json::Size(items); ++i) {
        const Json::Value& item = items[i];
        const std::string uuid = json::StringMember(item, "profileUUID");
        const bool duplicate = std::any_of(list.entries.begin(), list.entries.end(),
                                           [&](const Entry& e) { return e.uuid == uuid; });
        // The first entry with an identifier wins; a second one would make two entries share a
        // single profile file.
        if (!IsTimeName(uuid) || duplicate) {
            repaired = true;
            continue;
        }
        if (!platform::IsRegularFile(ProfilePath(uuid))) {
            repaired = true;  // no file: no ghost entry in the list
            continue;
        }
        std::string name = ValidUtf8(NameText(json::Member(item, "profilename")));
        if (Trim(name).empty()) {
            name = NextProfileName(names);
            repaired = true;
        }
        names.push_back(name);
        // The identifier is remembered because the position may shift. With a stored selection of
        // 2 and item 0 dropped, the selected profile ends up at index 1, and the loop below finds
        // it there. If the selected item itself was dropped, the selection falls back to 0.
        if (static_cast<int64_t>(i) == storedSelect) {
            selectedUuid = uuid;
        }
        list.entries.push_back({name, uuid, item});
    }
    list.select = 0;
    for (size_t i = 0; i < list.entries.size(); ++i) {
        if (list.entries[i].uuid == selectedUuid) {
            list.select = static_cast<int>(i);
        }
    }

    // No listed entry survived, so the folder decides alone. An existing list file then counts as
    // repaired and is kept aside, and list.stored stays null, so the new list starts from an empty
    // document.
    if (list.entries.empty()) {
        list.entries = ScanFolder();
        list.select = 0;
        repaired = repaired || exists;
    } else {
        list.stored = document;
        // Every intact profile file of the folder is offered, also one whose
        // entry was damaged or lost: after the listed ones, oldest first.
        for (Entry& e : ScanFolder()) {
            const bool listed = std::any_of(list.entries.begin(), list.entries.end(),
                                            [&](const Entry& l) { return l.uuid == e.uuid; });
            if (listed) {
                continue;
            }
            // Only the newly found profile gives way in a name clash; names already in the list
            // stay as they are.
            e.name = ImportName(e.name, names);
            names.push_back(e.name);
            list.entries.push_back(std::move(e));
            // A profile whose save was cut off before its entry was written:
            // the list is saved over in one step, never left missing.
            added = true;
        }
    }
    // Neither the list nor the folder holds a usable profile. The file is written before the entry
    // is added, and if that fails the caller gets an empty list, which Init and ImportProfile
    // report as kFailed.
    if (list.entries.empty()) {
        const Entry first{"profile1", NewUuid({}), {}};
        if (!WriteFromTemplate(first)) {
            return list;
        }
        list.entries.push_back(first);
    }
    if (repaired && platform::PathExists(listPath) && platform::KeepAside(listPath).empty()) {
        return list;
    }
    // An intact list with nothing added is not rewritten, so plain reads leave the file alone.
    if (repaired || added || !exists) {
        SaveList(list);
    }
    return list;
}

// Works on copies of the stored document and items, so the ListState stays valid for callers that
// go on using it after the save.
bool CProfileList::SaveList(const ListState& list) {
    // Written over what was read, so members of other tools survive.
    Json::Value document = list.stored.isObject() ? list.stored : Json::Value(Json::objectValue);
    // The old array is replaced as a whole and refilled in the order of list.entries; this is how
    // dropped entries disappear and how the order is recorded.
    Json::Value& items = document["profilelist"] = Json::Value(Json::arrayValue);
    for (const Entry& e : list.entries) {
        Json::Value item = e.stored.isObject() ? e.stored : Json::Value(Json::objectValue);
        item["profilename"] = e.name;
        item["profileUUID"] = e.uuid;
        // The link members (spelt so in the file) are not ours to change.
        if (!item.isMember("profileislink")) {
            item["profileislink"] = 0;
        }
        if (!item.isMember("profilelinkmame")) {
            item["profilelinkmame"] = "";
        }
        items.append(item);
    }
    document["profileselect"] = list.select;
    return jsonFile_.Save(folder_ + kProfileListName, document);
}

// The selection is brought into range before the callback runs, so a panel that asks for the index
// while rebuilding gets one that fits the new names, or -1 when there are none.
void CProfileList::ShowNames(const std::vector<Entry>& entries) {
    names_ = NamesOf(entries);
    if (selected_ >= static_cast<int>(names_.size())) {
        selected_ = names_.empty() ? -1 : 0;
    }
    if (view_.namesChanged) {
        view_.namesChanged();
    }
}

// The index was set by an earlier operation, while the list was just read and may have become
// shorter. The initial -1 fails here too, so nothing can be copied or deleted before a selection
// is made.
bool CProfileList::IsValidSelection(const ListState& list) const {
    return selected_ >= 0 && selected_ < static_cast<int>(list.entries.size());
}

// The folder must exist before LoadList, which may write the first profile into it. Names are
// published before SelectProfile, so the panel has its list when the selected name arrives. No
// selection notice is sent on this path.
ProfileResult CProfileList::Init() {
    if (!platform::EnsureFolder(folder_)) {
        return ProfileResult::kFailed;
    }
    const ListState list = LoadList();
    ShowNames(list.entries);
    if (list.entries.empty()) {
        return ProfileResult::kFailed;
    }
    return SelectProfile(list.select, false);
}

// The selection and the panel are updated before the save. A kFailed result therefore means that
// the list file was not updated, not that the old selection is still in force.
ProfileResult CProfileList::SelectProfile(int index, bool notify) {
    ListState list = LoadList();
    if (index < 0 || index >= static_cast<int>(list.entries.size())) {
        return ProfileResult::kNothing;
    }
    selected_ = index;
    currentUuid_ = list.entries[index].uuid;
    if (view_.showName) {
        view_.showName(list.entries[index].name);
    }
    list.select = index;
    const bool saved = SaveList(list);
    if (notify && view_.selectionNotified) {
        view_.selectionNotified(index);
    }
    return saved ? ProfileResult::kDone : ProfileResult::kFailed;
}

// If the list cannot be saved, the entry and its file are taken back; a file left behind would be
// adopted by the next LoadList as an unlisted profile. The selection in the list is not touched
// here, so copies and imports leave it where it was.
ProfileResult CProfileList::Append(ListState& list, const Entry& entry) {
    list.entries.push_back(entry);
    if (!SaveList(list)) {
        list.entries.pop_back();
        platform::RemoveFile(ProfilePath(entry.uuid));
        return ProfileResult::kFailed;
    }
    ShowNames(list.entries);
    return ProfileResult::kDone;
}

ProfileResult CProfileList::NewProfile() {
    ListState list = LoadList();
    if (list.entries.size() >= kMaxNewProfiles) {
        return ProfileResult::kLimit;
    }
    const Entry entry{NextProfileName(NamesOf(list.entries)), NewUuid(list.entries), {}};
    if (!WriteFromTemplate(entry)) {
        return ProfileResult::kFailed;
    }
    // The list file names the new profile as selected, so the panel shows it
    // and the device switches to it: what the user sees is what a restart
    // brings back.
    const int index = static_cast<int>(list.entries.size());
    // This is the position the entry gets once Append has pushed it: with three profiles present,
    // index 3. Until then it points one past the end.
    list.select = index;
    const ProfileResult added = Append(list, entry);
    if (added != ProfileResult::kDone) {
        return added;
    }
    return SelectProfile(index, true);
}

// The list is saved without the entry first, so a failed save leaves the profile file in place.
// SelectProfile is not needed, because that same save already records the new selection.
ProfileResult CProfileList::DeleteProfile() {
    ListState list = LoadList();
    if (!IsValidSelection(list)) {
        return ProfileResult::kNothing;
    }
    if (list.entries.size() <= 1) {
        return ProfileResult::kOnlyProfile;
    }
    // A copy, since the erase below shifts the entries and the identifier is still needed to
    // remove the file.
    const Entry removed = list.entries[static_cast<size_t>(selected_)];
    // The previous entry takes over, so deleting index 2 selects 1. Deleting index 0 keeps 0,
    // which is then the former second entry.
    const int next = selected_ == 0 ? 0 : selected_ - 1;
    list.entries.erase(list.entries.begin() + selected_);
    list.select = next;
    if (!SaveList(list)) {
        return ProfileResult::kFailed;
    }
    platform::RemoveFile(ProfilePath(removed.uuid));
    // Set before ShowNames, so that the panel rebuilds with the new selection.
    selected_ = next;
    currentUuid_ = list.entries[static_cast<size_t>(next)].uuid;
    ShowNames(list.entries);
    if (view_.showName) {
        view_.showName(list.entries[static_cast<size_t>(next)].name);
    }
    if (view_.selectionNotified) {
        view_.selectionNotified(next);
    }
    return ProfileResult::kDone;
}

ProfileResult CProfileList::CopyProfile() {
    ListState list = LoadList();
    if (!IsValidSelection(list)) {
        return ProfileResult::kNothing;
    }
    // A reference into list.entries, usable only until Append pushes the new entry, which may move
    // the vector's storage.
    const Entry& source = list.entries[static_cast<size_t>(selected_)];
    JsonFileStatus status = JsonFileStatus::kOk;
    const Json::Value document = jsonFile_.Load(ProfilePath(source.uuid), &status);
    // An unreadable source is refused, because WriteProfile would otherwise turn it into a nearly
    // empty copy.
    if (status != JsonFileStatus::kOk || !document.isObject()) {
        return ProfileResult::kFailed;
    }
    const Entry entry{CopyName(source.name, NamesOf(list.entries)), NewUuid(list.entries), {}};
    if (!WriteProfile(entry, document)) {
        return ProfileResult::kFailed;
    }
    return Append(list, entry);
}

// The document is checked before the list is loaded, so a refused file changes nothing. A file
// that could be read but does not hold the two members gives kNotAProfile, not kFailed.
ProfileResult CProfileList::ImportProfile(const std::string& path) {
    JsonFileStatus status = JsonFileStatus::kOk;
    const Json::Value document = jsonFile_.Load(path, &status);
    if (status == JsonFileStatus::kMissing || status == JsonFileStatus::kUnreadable) {
        return ProfileResult::kFailed;
    }
    if (!IsImportable(document)) {
        return ProfileResult::kNotAProfile;
    }
    ListState list = LoadList();
    if (list.entries.empty()) {
        return ProfileResult::kFailed;
    }
    std::string title = ValidUtf8(CJsonFile::FileTitle(path));
    if (Trim(title).empty()) {
        title = "profile";
    }
    // The name inside the document is ignored in favour of the file title, and the identifier is
    // new, so the same file can be imported twice: "Game" is then followed by "Game(1)".
    const Entry entry{ImportName(title, NamesOf(list.entries)), NewUuid(list.entries), {}};
    if (!WriteProfile(entry, document)) {
        return ProfileResult::kFailed;
    }
    return Append(list, entry);
}

ProfileResult CProfileList::ExportProfile(const std::string& path) {
    const ListState list = LoadList();
    if (!IsValidSelection(list)) {
        return ProfileResult::kNothing;
    }
    JsonFileStatus status = JsonFileStatus::kOk;
    const Json::Value document =
        jsonFile_.Load(ProfilePath(list.entries[static_cast<size_t>(selected_)].uuid), &status);
    if (status != JsonFileStatus::kOk || !document.isObject()) {
        return ProfileResult::kFailed;
    }
    return jsonFile_.Save(path, document) ? ProfileResult::kDone : ProfileResult::kFailed;
}

// Name and identifier survive the reset because WriteProfile stamps them again, so the list file
// needs no change.
ProfileResult CProfileList::ResetProfile() {
    const ListState list = LoadList();
    if (!IsValidSelection(list)) {
        return ProfileResult::kNothing;
    }
    const Entry& entry = list.entries[static_cast<size_t>(selected_)];
    Json::Value document = jsonFile_.Load(templatePath_);
    // Without this test WriteProfile would replace the user's profile with an empty object.
    if (!document.isObject()) {
        return ProfileResult::kFailed;
    }
    if (deviceKind_ == kHeadsetKind) {
        // The old settings have to be read before the profile is overwritten. They come from the
        // first element of the devices array and go to the same place in the template; a null
        // member leaves the template's value standing.
        const Json::Value current = jsonFile_.Load(ProfilePath(entry.uuid));
        const Json::Value& currentEntry = json::Element(json::Member(current, keys::kDevices), 0);
        for (const char* member : kHeadsetEqMembers) {
            const Json::Value& kept = json::Member(currentEntry, member);
            if (!kept.isNull()) {
                json::ObjectElement(json::ArrayMember(document, keys::kDevices), 0)[member] = kept;
            }
        }
    }
    return WriteProfile(entry, document) ? ProfileResult::kDone : ProfileResult::kFailed;
}

ProfileResult CProfileList::RenameProfile(const std::string& name) {
    if (Trim(name).empty()) {
        return ProfileResult::kNameBlank;
    }
    // The length is counted after conversion to wide characters, not in UTF-8 bytes: 32 letters
    // "é" take 64 bytes and still pass.
    if (Utf8ToWide(name).size() > kMaxProfileNameLength) {
        return ProfileResult::kNameTooLong;
    }
    ListState list = LoadList();
    if (!IsValidSelection(list)) {
        return ProfileResult::kNothing;
    }
    for (size_t i = 0; i < list.entries.size(); ++i) {
        // The profile's own entry is left out of the comparison, so a change of letter case alone,
        // "game" to "Game", is accepted.
        if (static_cast<int>(i) != selected_ && EqualsIgnoreCase(list.entries[i].name, name)) {
            return ProfileResult::kNameUsed;
        }
    }
    Entry& entry = list.entries[static_cast<size_t>(selected_)];
    entry.name = name;
    if (!SaveList(list)) {
        return ProfileResult::kFailed;
    }
    ShowNames(list.entries);
    if (view_.showName) {
        view_.showName(name);
    }
    // The name is also kept in the profile file, where ScanFolder finds it if the list has to be
    // rebuilt. The file is loaded first so that its other members are written back with it.
    Json::Value document;
    const std::string path = ProfilePath(entry.uuid);
    if (!jsonFile_.LoadForUpdate(path, &document) || !WriteProfile(entry, document)) {
        return ProfileResult::kFailed;
    }
    return ProfileResult::kDone;
}

int CProfileList::CountProfiles() {
    return static_cast<int>(LoadList().entries.size());
}

// The index counts in the freshly read list; one out of range gives an empty path.
std::string CProfileList::GetProfilePathAt(int index) {
    const ListState list = LoadList();
    if (index < 0 || index >= static_cast<int>(list.entries.size())) {
        return {};
    }
    return ProfilePath(list.entries[static_cast<size_t>(index)].uuid);
}

}  // namespace m640::profiles
