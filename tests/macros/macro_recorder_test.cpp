// Live key and button events turned into macro events: their place in the
// list, their delays, and what is left out.
#include "macros/macro_recorder.h"

#include <gtest/gtest.h>

namespace m640::macros {
namespace {

// X11 key codes (evdev + 8).
constexpr unsigned kA = 30 + 8, kB = 48 + 8, kLeftShift = 42 + 8;
constexpr unsigned kLeft = 1, kMiddle = 2, kRight = 3, kWheelUp = 4, kBack = 8, kForward = 9;

CMacroRecorder Started(RecordTiming timing, RecordPlace place, uint64_t now = 1000,
                       uint16_t fixed = kDefaultFixedDelay) {
    CMacroRecorder r;
    r.Start({timing, place, fixed}, now);
    return r;
}

MacroEvent Event(bool down, uint8_t type, uint8_t button, uint16_t delay) {
    return MacroEvent{down, type, button, delay};
}

TEST(MacroRecorder, DelaysAreTheTimeUntilTheNextEventInEachTiming) {
    struct Case {
        RecordTiming timing;
        std::vector<uint16_t> delays;
    };
    // Three events 120 ms apart: press A, release A, press B.
    const Case cases[] = {
        {RecordTiming::kRecorded, {120, 120, 0}},
        {RecordTiming::kFixed, {70, 70, 70}},  // every row after the first starts at 70
        {RecordTiming::kNone, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.timing));
        CMacroRecorder r = Started(c.timing, RecordPlace::kAppend, 1000, 70);
        EventList list;
        EXPECT_TRUE(r.Key(list, kA, true, 1000));
        EXPECT_TRUE(r.Key(list, kA, false, 1120));
        EXPECT_TRUE(r.Key(list, kB, true, 1240));
        std::vector<uint16_t> delays;
        for (const MacroEvent& e : list.events) {
            delays.push_back(e.delay);
        }
        EXPECT_EQ(delays, c.delays);
        EXPECT_EQ(list.events[0], Event(true, kKindKey, 0x04, delays[0]));
        EXPECT_EQ(list.selected, 2u);
    }
    // A pause longer than a delay holds is held to the longest.
    CMacroRecorder r = Started(RecordTiming::kRecorded, RecordPlace::kAppend);
    EventList list;
    ASSERT_TRUE(r.Key(list, kA, true, 1000));
    ASSERT_TRUE(r.Key(list, kA, false, 1000 + 100000));
    EXPECT_EQ(list.events[0].delay, kMaxDelay);
}

TEST(MacroRecorder, RepeatsHeldKeysForeignReleasesAndTheWheelAreLeftOut) {
    CMacroRecorder r = Started(RecordTiming::kNone, RecordPlace::kAppend);
    EventList list;
    // Shift was down when the recording began: its release has no press.
    EXPECT_FALSE(r.Key(list, kLeftShift, false, 1000));
    // A held key repeats its press; it is one press and one release.
    EXPECT_TRUE(r.Key(list, kA, true, 1000));
    EXPECT_FALSE(r.Key(list, kA, true, 1030));
    EXPECT_FALSE(r.Key(list, kA, true, 1060));
    // Each button is held on its own: left and right overlap.
    EXPECT_TRUE(r.Button(list, kLeft, true, 1070));
    EXPECT_TRUE(r.Button(list, kRight, true, 1080));
    EXPECT_FALSE(r.Button(list, kLeft, true, 1085));
    EXPECT_TRUE(r.Button(list, kLeft, false, 1090));
    EXPECT_TRUE(r.Button(list, kRight, false, 1100));
    EXPECT_TRUE(r.Key(list, kA, false, 1110));
    EXPECT_FALSE(r.Button(list, kWheelUp, true, 1120));
    EXPECT_TRUE(r.Key(list, kLeftShift, true, 1130));  // a modifier: its bit
    EXPECT_FALSE(r.Key(list, 255, true, 1140));        // no row for this key
    EXPECT_FALSE(r.Key(list, 3, true, 1140));          // below the X11 codes
    EXPECT_TRUE(r.Button(list, kMiddle, true, 1150));
    EXPECT_TRUE(r.Button(list, kBack, true, 1160));
    EXPECT_TRUE(r.Button(list, kForward, true, 1170));
    const std::vector<MacroEvent> want = {
        Event(true, kKindKey, 0x04, 0),          Event(true, kKindMouseButton, 0x01, 0),
        Event(true, kKindMouseButton, 0x02, 0),  Event(false, kKindMouseButton, 0x01, 0),
        Event(false, kKindMouseButton, 0x02, 0), Event(false, kKindKey, 0x04, 0),
        Event(true, kKindModifier, 0x02, 0),     Event(true, kKindMouseButton, 0x04, 0),
        Event(true, kKindMouseButton, 0x08, 0),  Event(true, kKindMouseButton, 0x10, 0)};
    EXPECT_EQ(list.events, want);

    // A new recording remembers nothing of this one: A, left, shift and the
    // others count as up again, and nothing was recorded yet.
    r.Stop();
    EXPECT_FALSE(r.Key(list, kB, true, 1200));  // not recording
    r.Start({RecordTiming::kRecorded, RecordPlace::kAppend, kDefaultFixedDelay}, 2000);
    list.events.clear();
    list.selected.reset();
    EXPECT_TRUE(r.Key(list, kLeftShift, true, 2050));
    EXPECT_TRUE(r.Button(list, kBack, true, 2100));
    ASSERT_EQ(list.events.size(), 2u);
    EXPECT_EQ(list.events[0].delay, 50);  // from the first event, not the last tick before
}

TEST(MacroRecorder, EventsGoBeforeOrAfterTheSelectionOrReplaceIt) {
    const std::vector<MacroEvent> start = {Event(true, kKindKey, 0x10, 5),
                                           Event(false, kKindKey, 0x10, 6)};
    struct Case {
        const char* what;
        RecordPlace place;
        std::optional<size_t> selected;
        std::vector<uint8_t> buttons;  // of the list afterwards
        std::optional<size_t> selectedAfter;
    };
    const Case cases[] = {
        {"before the selected, which stays selected",
         RecordPlace::kBefore,
         1,
         {0x10, 4, 5, 0x10},
         3},
        {"before with none selected: at the top",
         RecordPlace::kBefore,
         std::nullopt,
         {4, 5, 0x10, 0x10},
         std::nullopt},
        {"after the selected, the new one selected", RecordPlace::kAfter, 0, {0x10, 4, 5, 0x10}, 2},
        {"after with none selected: at the end",
         RecordPlace::kAfter,
         std::nullopt,
         {0x10, 0x10, 4, 5},
         3},
        {"a selection past the list is none", RecordPlace::kAfter, 9, {0x10, 0x10, 4, 5}, 3},
        {"replace: the last event wins, the delay stays", RecordPlace::kReplace, 1, {0x10, 5}, 1},
        {"replace with none selected: nothing",
         RecordPlace::kReplace,
         std::nullopt,
         {0x10, 0x10},
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CMacroRecorder r = Started(RecordTiming::kNone, c.place);
        EventList list{start, c.selected};
        r.Key(list, kA, true, 1000);  // usage 4
        r.Key(list, kB, true, 1010);  // usage 5
        std::vector<uint8_t> buttons;
        for (const MacroEvent& e : list.events) {
            buttons.push_back(e.button);
        }
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(list.selected, c.selectedAfter);
        if (c.place == RecordPlace::kReplace && c.selected) {
            EXPECT_EQ(list.events[1].delay, 6);
        }
    }
}

TEST(MacroRecorder, WhatIsStillHeldAtTheStopLosesItsPress) {
    CMacroRecorder r = Started(RecordTiming::kNone, RecordPlace::kAppend);
    EventList list;
    r.Key(list, kA, true, 1000);
    r.Key(list, kA, false, 1010);
    r.Key(list, kLeftShift, true, 1020);  // still down at the stop
    r.Button(list, kLeft, true, 1030);    // the click that left the window
    r.Stop(&list);
    ASSERT_EQ(list.events.size(), 2u);
    EXPECT_EQ(list.events[1], (MacroEvent{false, kKindKey, 0x04, 0}));
    EXPECT_EQ(list.selected, 1u);
    // A press the full list did not take is nothing to drop at the stop.
    EventList full;
    full.events.assign(kMaxRecordedEvents, MacroEvent{true, kKindMouseButton, 0x01, 0});
    CMacroRecorder f = Started(RecordTiming::kNone, RecordPlace::kAppend);
    EXPECT_FALSE(f.Button(full, kLeft, true, 1000));
    f.Stop(&full);
    EXPECT_EQ(full.events.size(), kMaxRecordedEvents);
}

TEST(MacroRecorder, TheListStopsAtItsLimitButReplacingGoesOn) {
    EventList full;
    full.events.assign(kMaxRecordedEvents - 1, Event(true, kKindKey, 0x10, 0));
    CMacroRecorder r = Started(RecordTiming::kNone, RecordPlace::kAppend);
    EXPECT_TRUE(r.Key(full, kA, true, 1000));  // the 250th
    EXPECT_FALSE(r.Key(full, kA, false, 1010));
    EXPECT_EQ(full.events.size(), kMaxRecordedEvents);
    CMacroRecorder replace = Started(RecordTiming::kNone, RecordPlace::kReplace);
    full.selected = 0;
    EXPECT_TRUE(replace.Key(full, kB, true, 1020));
    EXPECT_EQ(full.events[0].button, 5);
}

TEST(MacroRecorder, AFixedDelayIsHeldToWhatItMayBe) {
    struct Case {
        const char* text;
        uint16_t value;
        bool tooShort;
    };
    const Case cases[] = {{"120", 120, false},     {"5", 10, true},
                          {"", 10, true},          {"abc", 10, true},
                          {"70000", 65535, false}, {"99999999999999999999", 65535, false},
                          {" 10", 10, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        bool tooShort = false;
        EXPECT_EQ(FixedDelayFromText(c.text, &tooShort), c.value);
        EXPECT_EQ(tooShort, c.tooShort);
    }
}

}  // namespace
}  // namespace m640::macros
