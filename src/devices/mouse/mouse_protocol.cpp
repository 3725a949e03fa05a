/*
 * Carries out the exchanges with the mouse: reading its info, key table and mode record, and
 * writing macros, keys and mode. Each exchange runs its commands through a CommandSequence and
 * returns that sequence's result. MouseState carries what was read from one call to the next, so
 * ReadMouseInfo has to come before the writes that rely on its key table. ApplyMouseProfile puts
 * the steps in order for a whole profile and stops at the first one that reports a failure.
 */
#include "devices/mouse/mouse_protocol.h"

#include <algorithm>
#include <new>

#include "devices/mouse/command_sequence.h"
#include "macros/event_block.h"
#include "macros/macro_model.h"

namespace m640::devices::mouse {

using devlink::CHidTransport;
using devlink::CmdResult;

// A zero-filled array would put every button in slot 0, which is a real slot, so the entries are
// filled with kNoSlot.
ButtonSlots MouseState::NoSlots() {
    ButtonSlots s;
    s.fill(kNoSlot);
    return s;
}

KbResult ReadMouseInfo(CHidTransport& transport, MouseState& state) {
    CommandSequence seq(transport);
    if (!seq.Begin()) {
        return seq.End();
    }
    devlink::InfoBytes info{};
    if (seq.Step(KbStep::kReadInfo, [&] { return transport.CmdReadInfo(info); })) {
        state.info = info;
        state.scale = DpiScale::FromInfo(info);
        const size_t tableBytes = devlink::KeyTableBytes(info);
        // A count past what the table holds is refused; the buttons then
        // have no slots and the table is never written.
        state.keyTableRead = false;
        // Cleared before the read, so a table that can't be read leaves no slots from an earlier
        // one.
        state.buttonSlots = MouseState::NoSlots();
        if (tableBytes <= kKeyTableSize && transport.SetBlockSize(uint16_t(tableBytes))) {
            // Read into a local first: a failed read leaves state.keyTable untouched. The command
            // is given no length, so the size check and SetBlockSize have to come before it.
            KeyTableImage table{};
            if (seq.Step(KbStep::kReadKeyTable,
                         [&] { return transport.CmdReadKeyTable(table.data()); })) {
                state.keyTable = table;
                state.keyTableRead = true;
                // A partial slot at the end is dropped: 64 bytes give 21 slots.
                state.buttonSlots = MapButtons(table, tableBytes / kSlotSize);
            }
        }
    }
    return seq.End();
}

ModeRead ReadMouseMode(CHidTransport& transport, MouseState& state,
                       const keyboard::EffectList& effects,
                       const profiles::LightInfoRecord& light) {
    ModeRead out;
    // Until the mode record has been read, the result names the slot known from before.
    out.slot = state.activeSlot;
    CommandSequence seq(transport);
    uint8_t slot = 0;
    if (!seq.Step(KbStep::kReadActiveSlot, [&] { return transport.CmdReadData(&slot, 1, 0); })) {
        out.io = seq.Result();
        return out;
    }
    // Slots sit at slot × 128 in memory that 16-bit offsets address.
    const uint32_t at = uint32_t{slot} * kModeSlotSize;
    if (at + kModeRecordRead > 0x10000) {
        seq.Fail(KbStep::kBadSlot);
        out.io = seq.Result();
        return out;
    }
    std::array<uint8_t, kModeRecordRead> bytes{};
    if (seq.Step(KbStep::kReadBlock,
                 [&] { return transport.CmdReadData(bytes.data(), bytes.size(), uint16_t(at)); })) {
        // The new slot is stored only once its record has been read too, so a failure between the
        // two reads leaves the state as it was.
        state.activeSlot = slot;
        out.slot = slot;
        out.decoded = ReadModeRecord(bytes, effects, light);
    }
    out.io = seq.Result();
    return out;
}

ModeRecordInput ModeInputOf(profiles::CMouseProfiledata& profile, uint16_t screenWidth,
                            uint16_t screenHeight) {
    ModeRecordInput in;
    in.light = profile.GetLightInfo();
    const std::vector<profiles::DpiStageRecord> stages = profile.GetDpiStages();
    // Padded by the profile to five; a shorter list keeps its zero stages.
    std::copy_n(stages.begin(), std::min(stages.size(), in.stages.size()), in.stages.begin());
    in.activeStage = profile.GetActiveStage();
    // The rate is held above the low 16 bits of the third entry: 0x03E80005 gives 1000.
    in.reportRate = static_cast<int>(profile.GetSystemStages()[2] >> 16);
    in.screenWidth = screenWidth;
    in.screenHeight = screenHeight;
    in.corrections = profile.GetCorrectList();
    return in;
}

KbResult WriteMouseMode(CHidTransport& transport,
                        const std::array<uint8_t, kModeRecordWritten>& record) {
    CommandSequence seq(transport);
    if (seq.Begin()) {
        (void)seq.Step(KbStep::kWriteBlock,
                       [&] { return transport.CmdWriteData(record.data(), record.size(), 0); });
    }
    return seq.End();
}

KbResult WriteMouseKeys(CHidTransport& transport, MouseState& state, const KeyTableImage& image) {
    CommandSequence seq(transport);
    if (!seq.Begin()) {
        return seq.End();
    }
    devlink::InfoBytes info{};
    if (seq.Step(KbStep::kReadInfo, [&] { return transport.CmdReadInfo(info); })) {
        state.info = info;
        const size_t tableBytes = devlink::KeyTableBytes(info);
        // The size is checked against the info just read, and the block size is set again because
        // the write command is given no length. Without a table read earlier the image has no real
        // base, so the write is refused.
        if (!state.keyTableRead || tableBytes > kKeyTableSize ||
            !transport.SetBlockSize(uint16_t(tableBytes))) {
            seq.Fail(KbStep::kKeyTableTooLarge);
        } else {
            (void)seq.Step(KbStep::kWriteKeyTable,
                           [&] { return transport.CmdWriteKeyTable(image.data(), 0); });
        }
    }
    const KbResult r = seq.End();
    // The stored table changes only after a successful write, since it is the base of the next
    // image.
    if (r.Ok()) {
        state.keyTable = image;
    }
    return r;
}

MacroWrite WriteMouseMacros(CHidTransport& transport, MouseState& state,
                            const std::vector<int>& list, const std::string& macroFolder) {
    MacroWrite out;
    std::optional<std::vector<uint8_t>> block;
    try {
        const macros::EventRecords events = keyboard::LoadMacroEvents(list, macroFolder);
        out.bytes = macros::EventBlockSize(events);
        const size_t capacity = state.MacroCapacity();
        if (out.bytes > capacity) {
            // A positive code tells how far the macros are over, in units of four bytes, rounded
            // down, plus one: 1010 bytes against a capacity of 1000 give 10 / 4 + 1 = 3. Macros
            // that fill the capacity exactly pass. Nothing has been sent at this point.
            out.code = static_cast<int>((out.bytes - capacity) / 4 + 1);
            return out;
        }
        block = macros::BuildEventBlock(events);
    } catch (const std::bad_alloc&) {
        block.reset();
    }
    if (!block) {
        out.code = -1;
        return out;
    }
    CommandSequence seq(transport);
    if (seq.Begin()) {
        (void)seq.Step(KbStep::kWriteMacros,
                       [&] { return transport.CmdWriteMacros(block->data(), block->size()); });
    }
    out.io = seq.End();
    if (!out.io.Ok()) {
        out.code = -1;
    }
    return out;
}

MouseApplied ApplyMouseProfile(CHidTransport& transport, MouseState& state,
                               profiles::CMouseProfiledata& profile, const std::string& macroFolder,
                               const keyboard::EffectList& effects, uint16_t screenWidth,
                               uint16_t screenHeight) {
    MouseApplied done;
    // Returns a copy of the result so far, so the macro count and code gathered before the failure
    // still reach the caller.
    auto failed = [&done](const char* what, const KbResult& r) {
        done.io = r;
        done.what = what;
        return done;
    };
    if (const KbResult r = ReadMouseInfo(transport, state); !r.Ok()) {
        return failed("reading the mouse", r);
    }
    // The keys are built before anything is written because they decide which macros are sent and
    // in what order: the numbers in the image are places in keys.macros. With no slots mapped,
    // that list is empty.
    const KeyTableWrite keys =
        BuildKeyTable(state.keyTable, state.buttonSlots, profile.GetKeyList(),
                      macros::ReadMacroList(macroFolder).size());
    done.macros = keys.macros.size();
    const MacroWrite m = WriteMouseMacros(transport, state, keys.macros, macroFolder);
    done.macroCode = m.code;
    // Tested apart from m.io, because macros that don't fit are found before any command is sent.
    if (m.code > 0) {
        done.what = "writing the macros";
        return done;
    }
    if (!m.io.Ok()) {
        return failed("writing the macros", m.io);
    }
    // An unread key table isn't an error here: the keys are skipped and flagged, and the mode
    // record is still written.
    if (!state.keyTableRead) {
        done.keysSkipped = true;
    } else if (const KbResult r = WriteMouseKeys(transport, state, keys.image); !r.Ok()) {
        return failed("writing the key table", r);
    }
    done.record = BuildModeRecord(ModeInputOf(profile, screenWidth, screenHeight), effects);
    if (const KbResult r = WriteMouseMode(transport, done.record); !r.Ok()) {
        return failed("writing the mode record", r);
    }
    return done;
}

}  // namespace m640::devices::mouse
