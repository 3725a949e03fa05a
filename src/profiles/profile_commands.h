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
    // The chosen path, empty when the dialog was cancelled.
    virtual std::string ChooseOpenFile(const std::string& filterName,
                                       const std::string& pattern) = 0;
    virtual std::string ChooseSaveFile(const std::string& filterName,
                                       const std::string& pattern) = 0;
};

inline constexpr const char* kProfileFilterName = "Profile Files(*.json)";
inline constexpr const char* kProfileFilterPattern = "*.json;";

enum class ProfileCommand { kNew, kDelete, kCopy, kImport, kExport, kReset, kRename };

// Runs one command. kNothing when the user cancelled or nothing is selected.
// After kDone of kReset the caller applies the profile to the device again;
// a delete switches the device through the list's selection notice.
ProfileResult RunProfileCommand(CProfileList& list, ProfileCommand command,
                                IProfileDialogs& dialogs, const std::string& nameText = {});

}  // namespace m640::profiles
