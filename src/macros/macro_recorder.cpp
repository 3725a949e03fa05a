#include "macros/macro_recorder.h"

#include <algorithm>
#include <charconv>

#include "keys/key_tables.h"

namespace m640::macros {

namespace {

// Held buttons are kept apart from key codes in one set.
constexpr uint32_t kButtonBase = 0x10000;

// The button bit of the mouse event table for an X11 button number.
std::optional<uint8_t> ButtonBitOf(unsigned x11Button) {
    switch (x11Button) {
        case 1:
            return 0x01;  // left
        case 2:
            return 0x04;  // middle
        case 3:
            return 0x02;  // right
        case 8:
            return 0x08;  // back
        case 9:
            return 0x10;  // forward
        default:
            return std::nullopt;  // the wheel and the rest
    }
}

}  // namespace

void CMacroRecorder::Start(const Options& options, uint64_t nowMs) {
    options_ = options;
    recording_ = true;
    hasRecorded_ = false;
    held_.clear();
    topInserted_ = 0;
    lastTick_ = nowMs;
}

void CMacroRecorder::Stop(EventList* list) {
    // Replacing changes rows in place: there is no press of its own to drop.
    if (list != nullptr && options_.place != RecordPlace::kReplace) {
        auto& events = list->events;
        for (const auto& [id, press] : held_) {
            (void)id;
            for (size_t i = events.size(); i-- > 0;) {
                const MacroEvent& e = events[i];
                if (e.down && e.type == press.type && e.button == press.button) {
                    events.erase(events.begin() + static_cast<std::ptrdiff_t>(i));
                    if (list->selected && *list->selected >= i && *list->selected > 0) {
                        list->selected = *list->selected - 1;
                    }
                    break;
                }
            }
        }
        if (events.empty()) {
            list->selected.reset();
        } else if (list->selected && *list->selected >= events.size()) {
            list->selected = events.size() - 1;
        }
    }
    recording_ = false;
    held_.clear();
}

bool CMacroRecorder::Takes(uint32_t id, bool press, const MacroEvent& event) {
    if (press) {
        // A press of a key already down is the key's auto-repeat.
        return held_.emplace(id, event).second;
    }
    // A release of a key pressed before the recording began has no press
    // in the list to end.
    return held_.erase(id) != 0;
}

bool CMacroRecorder::Key(EventList& list, unsigned x11Keycode, bool press, uint64_t nowMs) {
    if (!recording_ || x11Keycode < keys::kX11KeycodeOffset) {
        return false;
    }
    const std::optional<size_t> row =
        keys::FindEvdevRow(static_cast<uint16_t>(x11Keycode - keys::kX11KeycodeOffset));
    if (!row) {
        return false;  // a key the table does not know
    }
    const keys::KeyRow& k = keys::KeyTable()[*row];
    MacroEvent e;
    e.down = press;
    if (*row < keys::kModifierRows) {
        e.type = kKindModifier;
        e.button = k.function.code1;
    } else {
        e.type = kKindKey;
        e.button = k.function.code2;
    }
    if (e.button == 0 || !Takes(x11Keycode, press, e)) {
        return false;
    }
    return Recorded(list, e, x11Keycode, nowMs);
}

bool CMacroRecorder::Button(EventList& list, unsigned x11Button, bool press, uint64_t nowMs) {
    const std::optional<uint8_t> bit = ButtonBitOf(x11Button);
    if (!recording_ || !bit) {
        return false;
    }
    MacroEvent e;
    e.down = press;
    e.type = kKindMouseButton;
    e.button = *bit;
    if (!Takes(kButtonBase + x11Button, press, e)) {
        return false;
    }
    return Recorded(list, e, kButtonBase + x11Button, nowMs);
}

bool CMacroRecorder::Recorded(EventList& list, const MacroEvent& event, uint32_t id,
                              uint64_t nowMs) {
    const bool recorded = Record(list, event, nowMs);
    // A press that found no place (the list is full) is not held: its
    // release, and the stop, have nothing to end.
    if (!recorded && event.down) {
        held_.erase(id);
    }
    return recorded;
}

bool CMacroRecorder::Record(EventList& list, MacroEvent event, uint64_t nowMs) {
    auto& events = list.events;
    if (list.selected && *list.selected >= events.size()) {
        list.selected.reset();  // a selection past the list selects nothing
    }
    if (options_.place == RecordPlace::kReplace) {
        // The selected event takes each event; its delay stays. At the
        // limit too: replacing adds nothing.
        if (!list.selected) {
            return false;
        }
        MacroEvent& replaced = events[*list.selected];
        event.delay = replaced.delay;
        replaced = event;
        return true;
    }
    if (events.size() >= kMaxRecordedEvents) {
        return false;
    }
    uint16_t gap = 0;
    switch (options_.timing) {
        case RecordTiming::kFixed:
            gap = options_.fixedDelay;
            break;
        case RecordTiming::kNone:
            break;
        case RecordTiming::kRecorded:
            gap = static_cast<uint16_t>(
                std::min<uint64_t>(nowMs >= lastTick_ ? nowMs - lastTick_ : 0, kMaxDelay));
            lastTick_ = nowMs;
            break;
    }
    size_t at = events.size();
    switch (options_.place) {
        case RecordPlace::kBefore:
            // With none selected the events go to the top, in the order
            // they came.
            at = list.selected ? *list.selected : std::min(topInserted_, events.size());
            break;
        case RecordPlace::kAfter:
            at = list.selected ? *list.selected + 1 : events.size();
            break;
        default:
            break;
    }
    event.delay =
        events.empty() || options_.timing != RecordTiming::kFixed ? 0 : options_.fixedDelay;
    events.insert(events.begin() + static_cast<std::ptrdiff_t>(at), event);
    // Each delay is the time until the next event: the event before the new
    // one learns it now.
    if (hasRecorded_ && at > 0) {
        events[at - 1].delay = gap;
    }
    hasRecorded_ = true;
    if (options_.place == RecordPlace::kBefore) {
        // The selection stays on the event the new ones go before.
        if (list.selected) {
            list.selected = *list.selected + 1;
        } else {
            topInserted_ = at + 1;
        }
    } else {
        list.selected = at;
    }
    return true;
}

uint16_t FixedDelayFromText(std::string_view text, bool* tooShort) {
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        value = kMaxDelay;
    } else if (error != std::errc()) {
        value = 0;
    }
    (void)end;
    if (tooShort != nullptr) {
        *tooShort = value < kMinFixedDelay;
    }
    return static_cast<uint16_t>(std::clamp<uint64_t>(value, kMinFixedDelay, kMaxDelay));
}

}  // namespace m640::macros
