#include "profiles/profile_commands.h"

namespace m640::profiles {
namespace {

// The confirmation asked before a command, or nullptr for none.
const char* ConfirmationOf(ProfileCommand command) {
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
    switch (result) {
        case ProfileResult::kLimit:
            return "message_text_32";
        case ProfileResult::kNameUsed:
            return "message_text_5";
        case ProfileResult::kNameBlank:
            return "message_text_25";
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
            const std::string path =
                selected ? dialogs.ChooseOpenFile(kProfileFilterName, kProfileFilterPattern) : "";
            return path.empty() ? ProfileResult::kNothing : list.ImportProfile(path);
        }
        case ProfileCommand::kExport: {
            const std::string path =
                selected ? dialogs.ChooseSaveFile(kProfileFilterName, kProfileFilterPattern) : "";
            return path.empty() ? ProfileResult::kNothing : list.ExportProfile(path);
        }
        case ProfileCommand::kRename:
            return nameText.empty() ? ProfileResult::kNothing : list.RenameProfile(nameText);
    }
    return ProfileResult::kNothing;
}

}  // namespace

ProfileResult RunProfileCommand(CProfileList& list, ProfileCommand command,
                                IProfileDialogs& dialogs, const std::string& nameText) {
    const char* confirmation = ConfirmationOf(command);
    if (confirmation != nullptr && !dialogs.Confirm(confirmation)) {
        return ProfileResult::kNothing;
    }
    const ProfileResult result = Run(list, command, dialogs, nameText);
    if (const char* message = MessageOf(result)) {
        dialogs.ShowMessage(message);
    }
    return result;
}

}  // namespace m640::profiles
