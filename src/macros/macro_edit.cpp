/*
 * Edits a macro's event list and describes single events for display. The editing functions work
 * on the list's selection and leave it on the event that was moved or inserted, or on a neighbour
 * of a deleted one, so repeated commands carry on from there. MouseEventOf builds an event from a
 * row of the mouse event table, and LabelOf goes the other way, from an event back to the name of
 * its row.
 */
#include "macros/macro_edit.h"

#include <algorithm>
#include <charconv>

#include "keys/key_tables.h"

namespace m640::macros {

namespace {

constexpr uint8_t kPressFlag = DeviceMacroEvent::kPressFlag;
// The rows of the mouse event table for the buttons (the moves follow).
constexpr size_t kButtonRows = 10;

// A selection past the list selects nothing.
std::optional<size_t> Selected(const EventList& list) {
    if (list.selected && *list.selected < list.events.size()) {
        return list.selected;
    }
    return std::nullopt;
}

}  // namespace

bool MoveEvent(EventList& list, MoveTo to) {
    const std::optional<size_t> at = Selected(list);
    auto& e = list.events;
    if (!at) {
        return false;
    }
    // Cannot wrap below zero, as a valid selection means the list is not empty.
    const size_t last = e.size() - 1;
    size_t target = *at;
    switch (to) {
        case MoveTo::kUp:
            target = *at == 0 ? 0 : *at - 1;
            break;
        case MoveTo::kDown:
            target = std::min(*at + 1, last);
            break;
        case MoveTo::kTop:
            target = 0;
            break;
        case MoveTo::kBottom:
            target = last;
            break;
    }
    // An event already at the edge it would move to counts as no change.
    if (target == *at) {
        return false;
    }
    const MacroEvent moved = e[*at];
    e.erase(e.begin() + static_cast<std::ptrdiff_t>(*at));
    // `target` is the final index, so it holds for both directions after the erase: moving A to
    // the bottom of A B C D leaves B C D, and inserting at 3 gives B C D A.
    e.insert(e.begin() + static_cast<std::ptrdiff_t>(target), moved);
    list.selected = target;
    return true;
}

bool DeleteEvent(EventList& list) {
    const std::optional<size_t> at = Selected(list);
    if (!at) {
        return false;
    }
    list.events.erase(list.events.begin() + static_cast<std::ptrdiff_t>(*at));
    if (list.events.empty()) {
        list.selected.reset();
    } else {
        // The selection passes to the event that moved into the gap, or to the new last one: of
        // four events, deleting index 1 keeps 1 selected, deleting index 3 selects 2.
        list.selected = std::min(*at, list.events.size() - 1);
    }
    return true;
}

void DeleteAllEvents(EventList& list) {
    list.events.clear();
    list.selected.reset();
}

MacroEvent MouseEventOf(MouseInsert what, uint8_t distance, uint16_t delay) {
    const auto table = MouseEventTable();
    // The enumerator is the row number, so MouseInsert and the table must keep the same order.
    const MouseEventRow& row = table[static_cast<size_t>(what)];
    MacroEvent e;
    e.delay = delay;
    e.down = (row.code2 & kPressFlag) != 0;
    // The row's code2 holds the kind in its low seven bits, next to the press flag read above.
    e.type = row.code2 & 0x7F;
    e.button = row.code1;
    // From kMoveLeft on the entries are moves, which carry the distance in `button`; `down` then
    // belongs to the direction and not to a press.
    if (what >= MouseInsert::kMoveLeft) {
        e.button = distance;
    }
    return e;
}

bool InsertEvent(EventList& list, const MacroEvent& event) {
    auto& e = list.events;
    if (e.size() >= kMaxRecordedEvents) {
        return false;
    }
    const std::optional<size_t> at = Selected(list);
    // Goes after the selected event, or after the first one when nothing is selected: of five
    // events, selection 3 inserts at 4 and no selection at 1.
    const size_t where = e.empty() ? 0 : at ? *at + 1 : 1;
    e.insert(e.begin() + static_cast<std::ptrdiff_t>(where), event);
    list.selected = where;
    return true;
}

uint8_t DistanceFromText(std::string_view text) {
    // std::from_chars does not skip leading spaces itself.
    while (!text.empty() && text.front() == ' ') {
        text.remove_prefix(1);
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    (void)end;
    // Trailing text is ignored and large numbers keep their low byte: "12px" gives 12 and "300"
    // gives 44. Empty text, a minus sign or a number beyond 64 bits gives 0.
    return error == std::errc() ? static_cast<uint8_t>(value & 0xFF) : 0;
}

EventLabel LabelOf(const MacroEvent& event) {
    EventLabel l;
    l.state = event.down ? EventLabel::State::kDown : EventLabel::State::kUp;
    const auto keys = keys::KeyTable();
    switch (event.type) {
        case kKindKey:
        case kKindModifier: {
            l.style = EventLabel::Style::kKeyboard;
            const bool modifier = event.type == kKindModifier;
            // Modifiers fill the first rows of the key table and are matched by code1; other keys
            // are matched by code2 in the rows after them. An event without a matching row keeps
            // the default name.
            const size_t from = modifier ? 0 : keys::kModifierRows;
            const size_t to = modifier ? keys::kModifierRows : keys.size();
            for (size_t r = from; r < to; ++r) {
                const keys::FunctionCode& f = keys[r].function;
                const bool match = modifier ? f.code1 == event.button && f.code2 == 0
                                            : f.type == keys::KF_KEYBOARD && f.code1 == 0 &&
                                                  f.code2 == event.button;
                if (match) {
                    l.nameKey = keys[r].name;
                    break;
                }
            }
            break;
        }
        case kKindMouseButton: {
            const auto table = MouseEventTable();
            for (size_t r = 0; r < kButtonRows; ++r) {
                if (table[r].code1 == event.button) {
                    l.nameKey = table[r].name;
                    break;
                }
            }
            break;
        }
        case kKindMoveHorizontal:
        case kKindMoveVertical: {
            // Rebuilds the row's code2 from kind and flag, the reverse of MouseEventOf, so that
            // opposite directions find their own names.
            const uint8_t code2 = static_cast<uint8_t>(event.type | (event.down ? kPressFlag : 0));
            for (const MouseEventRow& row : MouseEventTable()) {
                if (row.type == 0x15 && row.code2 == code2) {
                    l.nameKey = row.name;
                }
            }
            // Replaces the down or up state set at the start, as a move shows its distance
            // instead.
            l.state = EventLabel::State::kNumber;
            l.number = event.button;
            break;
        }
        default:
            l.state = EventLabel::State::kNumber;
            l.number = event.button;
            break;
    }
    return l;
}

}  // namespace m640::macros
