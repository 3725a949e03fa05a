// The macro editor's list operations at the edges, and what the rows show.
#include "macros/macro_edit.h"

#include <gtest/gtest.h>

namespace m640::macros {
namespace {

// The button codes double as identities: every event gets the same kind, press flag and zero
// delay, so an order such as 4, 5, 6 can be read back through Buttons().
EventList ListOf(std::vector<uint8_t> buttons, std::optional<size_t> selected) {
    EventList list;
    for (uint8_t b : buttons) {
        list.events.push_back(MacroEvent{true, kKindKey, b, 0});
    }
    list.selected = selected;
    return list;
}

std::vector<uint8_t> Buttons(const EventList& list) {
    std::vector<uint8_t> out;
    for (const MacroEvent& e : list.events) {
        out.push_back(e.button);
    }
    return out;
}

TEST(MacroEdit, MovesAndDeletionsAtTheEdges) {
    // Each case states three results: the return value, the order and the selection, which follows
    // a moved event. Moving index 2 up gives 4, 6, 5 with index 1 selected.
    struct Case {
        const char* what;
        std::optional<size_t> selected;
        std::function<bool(EventList&)> act;
        bool changed;
        std::vector<uint8_t> after;
        std::optional<size_t> selectedAfter;
    };
    // Wraps a direction in a function with the signature of DeleteEvent, so that moves and
    // deletions share the act column. The direction is captured by value because the inner lambda
    // outlives this call.
    auto move = [](MoveTo to) { return [to](EventList& l) { return MoveEvent(l, to); }; };
    const Case cases[] = {
        {"up from the first", 0, move(MoveTo::kUp), false, {4, 5, 6}, 0},
        {"down from the last", 2, move(MoveTo::kDown), false, {4, 5, 6}, 2},
        {"up", 2, move(MoveTo::kUp), true, {4, 6, 5}, 1},
        {"down", 0, move(MoveTo::kDown), true, {5, 4, 6}, 1},
        {"to the top", 2, move(MoveTo::kTop), true, {6, 4, 5}, 0},
        {"to the bottom", 0, move(MoveTo::kBottom), true, {5, 6, 4}, 2},
        {"nothing selected", std::nullopt, move(MoveTo::kTop), false, {4, 5, 6}, std::nullopt},
        {"a selection past the list", 7, move(MoveTo::kUp), false, {4, 5, 6}, 7},
        {"delete the last", 2, DeleteEvent, true, {4, 5}, 1},
        {"delete the first", 0, DeleteEvent, true, {5, 6}, 0},
        {"delete without a selection", std::nullopt, DeleteEvent, false, {4, 5, 6}, std::nullopt},
        {"delete all",
         1,
         [](EventList& l) {
             // The true returned below is the case's own and makes the call fit act; it says
             // nothing about DeleteAllEvents.
             DeleteAllEvents(l);
             return true;
         },
         true,
         {},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EventList list = ListOf({4, 5, 6}, c.selected);
        EXPECT_EQ(c.act(list), c.changed);
        EXPECT_EQ(Buttons(list), c.after);
        // After a deletion the selection stays on a valid index: deleting index 2 of three moves
        // it to 1, deleting index 0 leaves it at 0, on the event that followed.
        EXPECT_EQ(list.selected, c.selectedAfter);
    }
}

TEST(MacroEdit, InsertedEventsGoAfterTheSelectionUpToTheLimit) {
    const MacroEvent click = MouseEventOf(MouseInsert::kLeftDown, 0, 50);
    EXPECT_EQ(click, (MacroEvent{true, kKindMouseButton, 0x01, 50}));
    EXPECT_EQ(MouseEventOf(MouseInsert::kBackUp, 0, 7),
              (MacroEvent{false, kKindMouseButton, 0x08, 7}));
    EXPECT_EQ(MouseEventOf(MouseInsert::kMoveUp, 12, 0),
              (MacroEvent{true, kKindMoveVertical, 12, 0}));
    // For moves the press flag carries the direction, true for up and false for right, and the
    // button field holds the distance.
    EXPECT_EQ(MouseEventOf(MouseInsert::kMoveRight, 3, 0),
              (MacroEvent{false, kKindMoveHorizontal, 3, 0}));

    // A click into an empty macro: the press, then the release after it.
    EventList list;
    ASSERT_TRUE(InsertEvent(list, click));
    ASSERT_TRUE(InsertEvent(list, MouseEventOf(MouseInsert::kLeftUp, 0, 50)));
    EXPECT_EQ(list.events.size(), 2u);
    EXPECT_FALSE(list.events[1].down);
    EXPECT_EQ(list.selected, 1u);
    // Nothing selected: after the first event.
    EventList some = ListOf({4, 5}, std::nullopt);
    // The new event lands at index 1, between 4 and 5, and becomes the selection, so a further
    // insertion would follow it.
    ASSERT_TRUE(InsertEvent(some, click));
    EXPECT_EQ(Buttons(some), (std::vector<uint8_t>{4, 0x01, 5}));
    EXPECT_EQ(some.selected, 1u);
    // At 250 events nothing more goes in.
    EventList full = ListOf(std::vector<uint8_t>(kMaxRecordedEvents, 4), 0);
    EXPECT_FALSE(InsertEvent(full, click));
    EXPECT_EQ(full.events.size(), kMaxRecordedEvents);
}

TEST(MacroEdit, DistancesKeepTheirLowByte) {
    EXPECT_EQ(DistanceFromText("12"), 12);
    // 300 is 0x12C, so the low byte is 0x2C, which is 44. Distances wrap here, unlike delays,
    // which are clamped.
    EXPECT_EQ(DistanceFromText("300"), 300 & 0xFF);
    EXPECT_EQ(DistanceFromText("abc"), 0);
    EXPECT_EQ(DistanceFromText(""), 0);
}

TEST(MacroEdit, EachKindOfEventIsNamed) {
    using S = EventLabel::Style;
    using T = EventLabel::State;
    struct Case {
        MacroEvent event;
        EventLabel label;
    };
    // Keys and buttons show their press state with a number of 0; moves show the distance and take
    // the direction in their name from the press flag. An unknown usage gets an empty name but
    // keeps its style.
    const Case cases[] = {
        {{true, kKindKey, 0x04, 0}, {"keyboard_key_A", S::kKeyboard, T::kDown, 0}},
        {{false, kKindModifier, 0x02, 0}, {"keyboard_key_LShift", S::kKeyboard, T::kUp, 0}},
        {{true, kKindMouseButton, 0x10, 0}, {"mouse_key_forward", S::kMouse, T::kDown, 0}},
        {{true, kKindMoveHorizontal, 9, 0}, {"mouse_move_to_left_text", S::kMouse, T::kNumber, 9}},
        {{false, kKindMoveVertical, 4, 0}, {"mouse_move_to_down_text", S::kMouse, T::kNumber, 4}},
        {{true, kKindMouseOther2, 3, 0}, {"", S::kMouse, T::kNumber, 3}},
        {{true, kKindKey, 0xEE, 0}, {"", S::kKeyboard, T::kDown, 0}},  // no such usage
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label.nameKey);
        EXPECT_EQ(LabelOf(c.event), c.label);
    }
}

}  // namespace
}  // namespace m640::macros
