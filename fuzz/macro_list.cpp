// A device's macro list ("macro.config") and the event files it names, read
// as the keyboard reads the macros its keys play (LoadMacroEvents), as the
// macro panel lists them, and a new macro added.
//
// Input: the list file, then the event files of its first entries in order,
// separated by InputReader::kMarker (each written where the list's entry
// puts it; an entry whose Guid is no file name of ours gets none).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "devices/keyboard/keyboard_protocol.h"
#include "fuzz_support.h"
#include "macros/event_block.h"
#include "macros/macro_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    const std::string folder = fuzz::PrivateFolder::Fresh("macros");
    fuzz::InputReader input(data, size);
    fuzz::WriteFile(folder + macros::kMacroListFile, input.Piece());

    macros::CMacroStore store(folder);
    const std::vector<macros::MacroEntry> entries = store.List();
    std::vector<std::string> names;
    std::vector<int> all;
    for (size_t i = 0; i < entries.size(); ++i) {
        names.push_back(entries[i].name);
        all.push_back(static_cast<int>(i));
        const std::string path = store.EventFilePath(entries[i]);
        if (input.Left() > 0 && !path.empty()) {
            fuzz::WriteFile(path, input.Piece());
        }
    }
    all.push_back(-1);
    const macros::EventRecords records = devices::keyboard::LoadMacroEvents(all, folder);
    (void)macros::BuildEventBlock(records);
    (void)macros::NextMacroName(names);
    if (!names.empty()) {
        (void)macros::ImportMacroName(names.front(), names);
    }
    const macros::MacroAdded added = store.NewMacro();
    if (added.result == macros::MacroResult::kDone) {
        (void)store.RenameMacro(added.index, "fuzz");
    }
    return 0;
}
