// The profile panel's buttons as the main window runs them: the confirmation,
// the file dialog, the operation on the profile list and the message that
// reports its result. Dialogs and message windows sit behind IProfileDialogs.
#pragma once

#include <string>

#include "profiles/profile_list.h"

namespace m640::profiles {

class IProfileDialogs {
  public:
    virtual ~IProfileDialogs() = default;
    // A confirmation window with the text of `messageId`; true for yes.
    virtual bool Confirm(const std::string& messageId) = 0;
    virtual void ShowMessage(const std::string& messageId) = 0;
    // The chosen path, empty when the dialog was cancelled. The filter name is
    // a text identifier; the dialog adds the pattern to it and offers all files
    // beside it.
    virtual std::string ChooseOpenFile(const std::string& filterName,
                                       const std::string& pattern) = 0;
    // `suggestedName` is the file name the dialog proposes.
    virtual std::string ChooseSaveFile(const std::string& filterName, const std::string& pattern,
                                       const std::string& suggestedName) = 0;
};

inline constexpr const char* kProfileFilterName = "file_filter_profiles";
inline constexpr const char* kProfileFilterPattern = "*.json";
inline constexpr const char* kExportExtension = ".json";

// Messages of the results that are not the user's own choice.
inline constexpr const char* kMessageOnlyProfile = "message_profile_only_one";
inline constexpr const char* kMessageNotAProfile = "message_profile_not_a_profile";
inline constexpr const char* kMessageNameTooLong = "message_profile_name_too_long";

enum class ProfileCommand { kNew, kDelete, kCopy, kImport, kExport, kReset, kRename };

// The export path with ".json" added when the user typed a name without an
// extension, so the file shows in the import dialog's filter.
std::string WithExportExtension(const std::string& path);
// A file name for the export dialog from a profile name (user text): the
// characters that separate folders or trouble other systems become "_".
std::string ExportFileName(const std::string& profileName);

// The message after the device was switched to another profile: nullptr when
// it loaded, "message_text_7" for -1 (nothing could be written), otherwise
// "message_text_16" with the device's count. A device's load gives 0 or 1 when
// all went well.
const char* ProfileSwitchMessage(int downloadResult);

// Runs one command. kNothing when the user cancelled or nothing is selected.
// After kDone of kReset the caller applies the profile to the device again;
// a delete switches the device through the list's selection notice.
ProfileResult RunProfileCommand(CProfileList& list, ProfileCommand command,
                                IProfileDialogs& dialogs, const std::string& nameText = {});

}  // namespace m640::profiles
