// A macro's event file ("<Guid>.mac"): its events as the editor and the
// devices take them, encoded into the block the keyboard and mouse are sent,
// and taken in as an import.
//
// Input: the file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "macros/event_block.h"
#include "macros/macro_event.h"
#include "macros/macro_model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace m640;
    fuzz::SilenceLogs();
    const std::string folder = fuzz::PrivateFolder::Fresh("macro");
    const std::string path = folder + "import.mac";
    fuzz::WriteFile(path, data, size);

    std::vector<macros::MacroEvent> events;
    if (macros::ReadMacroFile(path, &events) == macros::MacroResult::kDone) {
        std::vector<macros::EventRow> rows;
        for (const macros::MacroEvent& e : events) {
            (void)macros::EncodeEvent(e);
            (void)macros::EncodeEvent(e.ToJson());
            rows.push_back({e.ToJson().toStyledString(), std::to_string(e.delay)});
        }
        (void)macros::EventsFromRows(rows);
        const macros::EventRecords records{events, events};
        (void)macros::EventBlockSize(records);
        (void)macros::BuildEventBlock(records);
    }
    macros::CMacroStore store(folder + "store");
    const macros::MacroAdded added = store.ImportMacro(path);
    if (added.result == macros::MacroResult::kDone) {
        (void)store.LoadEvents(added.index);
    }
    return 0;
}
