// The macro editor's operations on the event list of the selected macro:
// moving, deleting and inserting events, and what each row shows. Plain
// C++: the editor panel shows the list and saves it after each operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "macros/macro_recorder.h"

namespace m640::macros {

enum class MoveTo : uint8_t { kUp, kDown, kTop, kBottom };
// Moves the selected event one place or to an end; it stays selected. False
// when nothing is selected or it is already there.
bool MoveEvent(EventList& list, MoveTo to);
// Removes the selected event; the one after it (or the new last) is
// selected. False without a selection.
bool DeleteEvent(EventList& list);
void DeleteAllEvents(EventList& list);

// What the editor inserts from its buttons and its action menu, in the order
// of the mouse event table's rows.
enum class MouseInsert : uint8_t {
    kLeftDown,
    kLeftUp,
    kRightDown,
    kRightUp,
    kMiddleDown,
    kMiddleUp,
    kForwardDown,
    kForwardUp,
    kBackDown,
    kBackUp,
    kMoveLeft,
    kMoveRight,
    kMoveUp,
    kMoveDown,
};
// The event for `what`; `distance` is used by the moves only.
MacroEvent MouseEventOf(MouseInsert what, uint8_t distance, uint16_t delay);
// Inserts the event after the selected one (after the first with none
// selected, first into an empty list) and selects it. False at the
// 250-event limit.
bool InsertEvent(EventList& list, const MacroEvent& event);

// A pointer-move distance as typed: a decimal number kept in 8 bits (the
// low byte of a larger one); text that is no number is 0.
uint8_t DistanceFromText(std::string_view text);

// What a row shows: the name of the event (a text key), its style, and its
// state: pressed, released, or a number (a move's distance).
struct EventLabel {
    enum class Style : uint8_t { kKeyboard, kMouse };
    enum class State : uint8_t { kDown, kUp, kNumber };
    std::string nameKey;  // empty when the event has no name
    Style style = Style::kMouse;
    State state = State::kDown;
    int number = 0;
    bool operator==(const EventLabel&) const = default;
};
EventLabel LabelOf(const MacroEvent& event);

}  // namespace m640::macros
