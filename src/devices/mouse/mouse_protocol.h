// The mouse's command sequences: what it reads at connection, its mode
// record both ways, the key table, the macro block and a whole profile.
// Through the receiver every command is preceded by the link check, and a
// failed check ends the sequence at once. A session that was begun is always
// ended, so a failure never leaves the mouse inside one.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "devices/keyboard/keyboard_effect_list.h"
#include "devices/keyboard/keyboard_protocol.h"
#include "devices/mouse/mouse_keys.h"
#include "devices/mouse/mouse_records.h"
#include "devlink/hid_transport.h"
#include "profiles/device_profile_data.h"

namespace m640::devices::mouse {

using keyboard::KbResult;
using keyboard::KbStep;

// What the device object keeps of the mouse between its sequences.
struct MouseState {
    devlink::InfoBytes info{};
    // The table last read: the base of every key-table write.
    KeyTableImage keyTable{};
    // Whether the table could be read: a mouse that names more slots than a
    // key table holds has none the program can write.
    bool keyTableRead = false;
    ButtonSlots buttonSlots = NoSlots();
    std::optional<DpiScale> scale;  // none for a DPI step of 0
    uint8_t activeSlot = 0;

    static ButtonSlots NoSlots();
    size_t MacroCapacity() const { return devlink::MacroMemoryBytes(info); }
};

// Connection: information block and key table in one session; the buttons'
// slots and the DPI scale follow from them.
KbResult ReadMouseInfo(devlink::CHidTransport& transport, MouseState& state);

struct [[nodiscard]] ModeRead {
    KbResult io;
    uint8_t slot = 0;
    std::optional<ModeRecordRead> decoded;  // only when both reads went through
};
// The active slot's mode record, decoded over `light`.
ModeRead ReadMouseMode(devlink::CHidTransport& transport, MouseState& state,
                       const keyboard::EffectList& effects, const profiles::LightInfoRecord& light);

// What the profile says for the mode record (the screen size is the
// caller's: the primary screen the pointer moves on).
ModeRecordInput ModeInputOf(profiles::CMouseProfiledata& profile, uint16_t screenWidth,
                            uint16_t screenHeight);
// Writes the 66 bytes into slot 0.
KbResult WriteMouseMode(devlink::CHidTransport& transport,
                        const std::array<uint8_t, kModeRecordWritten>& record);

// Writes a key-table image built by BuildKeyTable. The information block is
// read again first: its key count gives the length. A mouse whose table was
// never read, or whose count is more than a table holds, gets nothing (and
// the result says so), never a table of another length.
KbResult WriteMouseKeys(devlink::CHidTransport& transport, MouseState& state,
                        const KeyTableImage& image);

struct [[nodiscard]] MacroWrite {
    // 0 sent; -1 not sent (no link, or the mouse refused the block);
    // n > 0 too long by n - 1 four-byte events, nothing sent.
    int code = 0;
    KbResult io;
    size_t bytes = 0;  // the block's length
};
// The macro block of the macros `list` names (indices into the folder's
// macro list; a macro that is gone plays nothing), checked against the
// macro memory before anything is sent.
MacroWrite WriteMouseMacros(devlink::CHidTransport& transport, MouseState& state,
                            const std::vector<int>& list, const std::string& macroFolder);

// What applying a profile did. `what` names the step that failed.
struct [[nodiscard]] MouseApplied {
    KbResult io;
    const char* what = "";
    int macroCode = 0;
    size_t macros = 0;
    bool keysSkipped = false;  // the mouse has no key table the program can write
    std::array<uint8_t, kModeRecordWritten> record{};
    bool Ok() const { return io.Ok() && macroCode == 0; }
};

// Writes a loaded profile as selecting it does: information and key table
// read, then the macros its buttons use (the list is built from the profile
// alone, before any key is written), the key table, and the mode record. Too
// long macros stop it before anything is sent.
MouseApplied ApplyMouseProfile(devlink::CHidTransport& transport, MouseState& state,
                               profiles::CMouseProfiledata& profile, const std::string& macroFolder,
                               const keyboard::EffectList& effects, uint16_t screenWidth,
                               uint16_t screenHeight);

}  // namespace m640::devices::mouse
