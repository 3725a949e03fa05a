/*
 * Checks the verb and its argument count in one place, then hands the work to a macro store opened
 * on the given folder. encode needs only a file, so it is served before a store is made. A
 * MacroResult that is not kDone becomes a message on `err` and exit code 1 in Report, while
 * results go to `out`, so the two can be redirected apart.
 */
#include "macro_cmd.h"

#include <charconv>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "macros/macro_model.h"
#include "platform/atomic_file.h"
#include "profiles/profile_data.h"
#include "profiles/profile_list.h"

using m640::macros::CMacroStore;
using m640::macros::MacroResult;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

void Usage(std::FILE* err) {
    std::fputs(
        "usage: m640ctl macro VERB ...\n"
        "\n"
        "  list FOLDER                      one line per macro: INDEX GUID NAME\n"
        "  new FOLDER                       add macro_N; prints INDEX NAME\n"
        "  rename FOLDER INDEX NAME         rename a macro\n"
        "  delete FOLDER INDEX              delete a macro; the macro keys of every\n"
        "                                   profile in the folder's profile list follow\n"
        "  import FOLDER FILE.mac           add a macro from a file; prints INDEX NAME\n"
        "  export FOLDER INDEX FILE.mac     write a macro's event file\n"
        "  encode FILE.mac                  the events as the device plays them, 4 bytes\n"
        "                                   a line in hex: delay (low, high), kind with\n"
        "                                   the press flag, button\n"
        "\n"
        "FOLDER is a device's profile folder, such as\n"
        "~/.local/share/M640-ARC-ONE/<device>/. INDEX counts from 0.\n",
        err);
}

// from_chars takes no blank and no plus sign but does take a minus, hence the test for a negative
// value. "3a" stops before the a and is refused, and a number too large for int sets `ec`. Whether
// a macro exists at the index is not known here.
std::optional<int> ParseIndex(const char* text) {
    const std::string_view s(text);
    int value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    if (s.empty() || ec != std::errc() || end != s.data() + s.size() || value < 0) {
        return std::nullopt;
    }
    return value;
}

// There is no default case, so a compiler that warns about unhandled enum values points here when
// MacroResult grows. The line after the switch answers for values outside the list.
const char* Describe(MacroResult result) {
    switch (result) {
        case MacroResult::kDone:
            return "done";
        case MacroResult::kNothing:
            return "no macro at that index";
        case MacroResult::kLimit:
            return "the list already holds 50 macros";
        case MacroResult::kNameBlank:
            return "the name is blank";
        case MacroResult::kNameAmpersand:
            return "a name cannot hold \"&\"";
        case MacroResult::kNameUsed:
            return "a macro already has that name";
        case MacroResult::kNotAMacroFile:
            return "not a macro file (no \"Events\" list)";
        case MacroResult::kSameFile:
            return "that is the macro's own event file";
        case MacroResult::kFailed:
            return "a file could not be read or written";
        case MacroResult::kManyEvents:
            return "saved, but longer than the devices play";
    }
    return "unknown result";
}

// Any result but kDone exits with 1, kManyEvents included, although its text says the macro was
// saved.
int Report(MacroResult result, std::FILE* err) {
    if (result == MacroResult::kDone) {
        return kExitOk;
    }
    std::fprintf(err, "m640ctl: %s\n", Describe(result));
    return kExitFailed;
}

// The line is printed only on kDone, so a script reading `out` gets one INDEX NAME line or
// nothing.
int Added(const m640::macros::MacroAdded& added, std::FILE* out, std::FILE* err) {
    if (added.result == MacroResult::kDone) {
        std::fprintf(out, "%d %s\n", added.index, added.name.c_str());
    }
    return Report(added.result, err);
}

// Renumbers the folder's profiles through the profile list, as the device
// does for its other profiles. There is no current profile here: every
// profile is renumbered on disk. A folder without a list has no profiles, and
// none is made for it.
int Delete(CMacroStore& store, int index, std::FILE* err) {
    const std::string& folder = store.Folder();
    m640::profiles::CProfileList profiles;
    profiles.SetPaths(folder, {});
    // The two parts are joined without a separator, so Folder() has to end with a slash for the
    // list to be found.
    const bool hasProfiles = m640::platform::PathExists(folder + m640::profiles::kProfileListName);
    m640::profiles::CBasicProfiledata data;
    std::vector<m640::profiles::KeyAssignItem> noCurrentKeys;
    const MacroResult result =
        store.DeleteMacro(index, hasProfiles ? &profiles : nullptr, data, noCurrentKeys);
    // Said only after a successful delete. It is a note, not a failure: the exit code stays 0.
    if (result == MacroResult::kDone && !hasProfiles) {
        std::fprintf(err, "m640ctl: no %s in %s: no profile renumbered\n",
                     m640::profiles::kProfileListName, folder.c_str());
    }
    return Report(result, err);
}

int Encode(const char* path, std::FILE* out, std::FILE* err) {
    std::vector<m640::macros::MacroEvent> events;
    const MacroResult read = m640::macros::ReadMacroFile(path, &events);
    // The file is read completely before the first line is printed, so a file that fails to read
    // leaves `out` empty.
    if (read != MacroResult::kDone) {
        return Report(read, err);
    }
    for (const m640::macros::MacroEvent& e : events) {
        const auto bytes = m640::macros::EncodeEvent(e).Bytes();
        // Each byte is padded to two digits, so every line is 11 characters long and the columns
        // line up.
        std::fprintf(out, "%02x %02x %02x %02x\n", bytes[0], bytes[1], bytes[2], bytes[3]);
    }
    return kExitOk;
}

}  // namespace

int CmdMacro(int argc, char** argv) {
    return CmdMacro(argc, argv, stdout, stderr);
}

int CmdMacro(int argc, char** argv, std::FILE* out, std::FILE* err) {
    // With no verb the name is empty, matches nothing below and ends in the usage text.
    const std::string verb = argc >= 3 ? argv[2] : "";
    // Counts the arguments after the verb. The program, "macro" and the verb take three places, so
    // rename with FOLDER INDEX NAME is args(3), an argc of 6.
    const auto args = [&](int n) { return argc == 3 + n; };
    if (verb == "encode" && args(1)) {
        return Encode(argv[3], out, err);
    }
    // This test is what makes argv[3] to argv[5] valid wherever the branches below use them. A new
    // verb must be added here as well as given a branch, or it gets the usage text.
    const bool known = (verb == "list" && args(1)) || (verb == "new" && args(1)) ||
                       (verb == "rename" && args(3)) || (verb == "delete" && args(2)) ||
                       (verb == "import" && args(2)) || (verb == "export" && args(3));
    if (!known) {
        Usage(err);
        return kExitUsage;
    }
    CMacroStore store(argv[3]);
    std::optional<int> index;
    // These three verbs carry INDEX in the same place. It is checked here once, so the branches
    // below may dereference `index`.
    if (verb == "rename" || verb == "delete" || verb == "export") {
        index = ParseIndex(argv[4]);
        if (!index) {
            std::fprintf(err, "m640ctl: \"%s\" is not a macro index\n", argv[4]);
            return kExitUsage;
        }
    }
    if (verb == "list") {
        const auto entries = store.List();
        for (size_t i = 0; i < entries.size(); ++i) {
            // The dash keeps the columns in place for a macro without a GUID. The conditional
            // yields a temporary string, which the reference keeps alive until the end of the loop
            // body.
            const std::string& guid = entries[i].guid.empty() ? "-" : entries[i].guid;
            std::fprintf(out, "%zu %s %s\n", i, guid.c_str(), entries[i].name.c_str());
        }
        return kExitOk;
    }
    if (verb == "new") {
        return Added(store.NewMacro(), out, err);
    }
    if (verb == "rename") {
        return Report(store.RenameMacro(*index, argv[5]), err);
    }
    if (verb == "delete") {
        return Delete(store, *index, err);
    }
    if (verb == "import") {
        return Added(store.ImportMacro(argv[4]), out, err);
    }
    // export is the one verb that can still reach this line.
    return Report(store.ExportMacro(*index, argv[5]), err);
}
