/*
 * Carries a panel command from the button press to its reported result. RunProfileCommand is the
 * way in: it settles the refusals and questions that come before any change, hands the command to
 * Run, and turns the returned ProfileResult into a message. Run is the step that calls the list's
 * operations, opening a file dialog first for import and export. The two file name helpers shape
 * the name offered to the export dialog and the path that comes back from it. No state is kept
 * here between calls.
 */
#include "profiles/profile_commands.h"

#include <string_view>

namespace m640::profiles {
namespace {

// The confirmation asked before a command, or nullptr for none.
const char* ConfirmationOf(ProfileCommand command) {
    // Import, export and rename need no question: the first two open a file dialog that can be
    // cancelled, and a rename acts on a name that was already typed.
    switch (command) {
        case ProfileCommand::kNew:
            return "message_text_27";
        case ProfileCommand::kDelete:
            return "message_text_30";
        case ProfileCommand::kCopy:
            return "message_text_28";
        case ProfileCommand::kReset:
            return "message_text_22";
        default:
            return nullptr;
    }
}

// The message that reports a result, or nullptr for none.
const char* MessageOf(ProfileResult result) {
    // Success and kNothing both fall to the default, so a finished command and a cancelled one end
    // without a message.
    switch (result) {
        case ProfileResult::kLimit:
            return "message_text_32";
        case ProfileResult::kNameUsed:
            return "message_text_5";
        case ProfileResult::kNameBlank:
            return "message_text_25";
        case ProfileResult::kOnlyProfile:
            return kMessageOnlyProfile;
        case ProfileResult::kNotAProfile:
            return kMessageNotAProfile;
        case ProfileResult::kNameTooLong:
            return kMessageNameTooLong;
        default:
            return nullptr;
    }
}

ProfileResult Run(CProfileList& list, ProfileCommand command, IProfileDialogs& dialogs,
                  const std::string& nameText) {
    const bool selected = list.GetSelectedIndex() >= 0;
    switch (command) {
        case ProfileCommand::kNew:
            return list.NewProfile();
        case ProfileCommand::kDelete:
            return list.DeleteProfile();
        case ProfileCommand::kCopy:
            return list.CopyProfile();
        case ProfileCommand::kReset:
            return list.ResetProfile();
        case ProfileCommand::kImport: {
            // With nothing selected the dialog is never opened; the empty path then takes the same
            // way out as a cancelled dialog.
            const std::string path =
                selected ? dialogs.ChooseOpenFile(kProfileFilterName, kProfileFilterPattern) : "";
            return path.empty() ? ProfileResult::kNothing : list.ImportProfile(path);
        }
        case ProfileCommand::kExport: {
            if (!selected) {
                return ProfileResult::kNothing;
            }
            // The cast is valid only because a negative index has already returned above. An index
            // past the names gives an empty name, which ExportFileName turns into "profile.json".
            const auto index = static_cast<size_t>(list.GetSelectedIndex());
            const std::string suggested =
                ExportFileName(index < list.Names().size() ? list.Names()[index] : std::string());
            const std::string path =
                dialogs.ChooseSaveFile(kProfileFilterName, kProfileFilterPattern, suggested);
            return path.empty() ? ProfileResult::kNothing
                                : list.ExportProfile(WithExportExtension(path));
        }
        case ProfileCommand::kRename:
            // An empty name stops here as kNothing, so the list is not called and no message
            // appears.
            return nameText.empty() ? ProfileResult::kNothing : list.RenameProfile(nameText);
    }
    return ProfileResult::kNothing;
}

}  // namespace

std::string WithExportExtension(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    const size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    // The last dot may belong to a folder: in "/a.b/mine" it is at 2 while the name starts at 5,
    // so it does not count and the result is "/a.b/mine.json".
    const size_t dot = path.rfind('.');
    // A dot that starts the name (".profile") marks a hidden file, not an
    // extension.
    const bool dotted = dot != std::string::npos && dot > nameStart;
    // Left unchanged are a path with no file name, such as "/dir/", and a name with at least one
    // character after its dot, such as "mine.txt".
    if (nameStart >= path.size() || (dotted && dot + 1 < path.size())) {
        return path;
    }
    // "mine." was meant as "mine" with the extension left to us.
    return dotted ? path + (kExportExtension + 1) : path + kExportExtension;
}

std::string ExportFileName(const std::string& profileName) {
    std::string name;
    for (const char c : profileName) {
        // Without the cast, bytes of 0x80 and above would be negative where char is signed, and
        // UTF-8 letters would be replaced as control characters.
        const bool awkward = static_cast<unsigned char>(c) < 0x20 || c == 0x7f ||
                             std::string_view("/\\:*?\"<>|").find(c) != std::string_view::npos;
        name += awkward ? '_' : c;
    }
    // Leading dots would hide the file; surrounding blanks are easily lost.
    const size_t first = name.find_first_not_of(". ");
    // Trimming follows the replacement: " .a/b " becomes " .a_b " and then "a_b.json". A name of
    // only dots and blanks has no first character to keep and ends as "profile.json".
    const size_t last = name.find_last_not_of(' ');
    name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
    return (name.empty() ? std::string("profile") : name) + kExportExtension;
}

const char* ProfileSwitchMessage(int downloadResult) {
    if (downloadResult == 0 || downloadResult == 1) {
        return nullptr;
    }
    return downloadResult == -1 ? "message_text_7" : "message_text_16";
}

ProfileResult RunProfileCommand(CProfileList& list, ProfileCommand command,
                                IProfileDialogs& dialogs, const std::string& nameText) {
    // Said before asking: a confirmation that then does nothing leaves the
    // user guessing.
    if (command == ProfileCommand::kDelete && list.Names().size() == 1) {
        dialogs.ShowMessage(kMessageOnlyProfile);
        return ProfileResult::kOnlyProfile;
    }
    const char* confirmation = ConfirmationOf(command);
    // A refusal leaves before Run, so the list is still untouched.
    if (confirmation != nullptr && !dialogs.Confirm(confirmation)) {
        return ProfileResult::kNothing;
    }
    const ProfileResult result = Run(list, command, dialogs, nameText);
    // The message is shown here and the result is still returned, so the caller can act on it
    // without reporting it again.
    if (const char* message = MessageOf(result)) {
        dialogs.ShowMessage(message);
    }
    return result;
}

}  // namespace m640::profiles
