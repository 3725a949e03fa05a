// Turning live key and pointer-button events into macro events: where each
// goes in the event list, the delays between them, and what is left out
// (auto-repeat, keys the table does not know, releases of keys held before
// the recording began, the wheel). Plain C++: the input layer that observes
// the keyboard and the editor that shows the list call it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string_view>
#include <vector>

#include "macros/macro_event.h"

namespace m640::macros {

// How the delays are taken.
enum class RecordTiming : uint8_t {
    kRecorded = 1,  // the time between the events, as they came
    kFixed = 2,     // the same delay after every event
    kNone = 3,      // no delay
};

// Where the events go.
enum class RecordPlace : uint8_t {
    kAppend = 4,    // after the last event
    kBefore = 8,    // before the selected event (at the top with none selected)
    kAfter = 16,    // after the selected event (at the end with none selected)
    kReplace = 32,  // each event replaces the selected one
};

inline constexpr size_t kMaxRecordedEvents = 250;
inline constexpr uint16_t kDefaultFixedDelay = 50;
inline constexpr uint16_t kMinFixedDelay = 10;

// The list being recorded into and its selected row (none when empty or
// when nothing is selected).
struct EventList {
    std::vector<MacroEvent> events;
    std::optional<size_t> selected;
};

class CMacroRecorder {
  public:
    struct Options {
        RecordTiming timing = RecordTiming::kRecorded;
        RecordPlace place = RecordPlace::kAppend;
        uint16_t fixedDelay = kDefaultFixedDelay;
    };

    // Starts a recording: nothing of an earlier one is remembered (no keys or
    // buttons held, no event recorded yet), the clock starts at `nowMs`.
    void Start(const Options& options, uint64_t nowMs);
    // Ends the recording. With the list, a key or button still held (the
    // click that left the window, a key down when it lost the focus) loses
    // its press: a macro never ends holding something down.
    void Stop(EventList* list = nullptr);
    bool Recording() const { return recording_; }

    // A key by its X11 key code (the evdev code + 8), pressed or released.
    // True when the list changed.
    bool Key(EventList& list, unsigned x11Keycode, bool press, uint64_t nowMs);
    // A pointer button by its X11 number: 1 left, 2 middle, 3 right, 8 back,
    // 9 forward; the wheel (4-7) and others are left out. True when the
    // list changed.
    bool Button(EventList& list, unsigned x11Button, bool press, uint64_t nowMs);

  private:
    bool Record(EventList& list, MacroEvent event, uint64_t nowMs);
    // Record, and the held set kept in step with what was recorded.
    bool Recorded(EventList& list, const MacroEvent& event, uint32_t id, uint64_t nowMs);
    // Whether a press or release of `id` (a key code, or a button number
    // above 0x10000) is one to record, keeping the held set.
    bool Takes(uint32_t id, bool press, const MacroEvent& event);

    Options options_;
    bool recording_ = false;
    bool hasRecorded_ = false;
    uint64_t lastTick_ = 0;
    // Keys and buttons pressed during this recording and not yet released,
    // with the event their press recorded.
    std::map<uint32_t, MacroEvent> held_;
    // Events put at the top so far (before the first event, none selected).
    size_t topInserted_ = 0;
};

// A fixed delay as typed: a decimal number (text that is none counts as 0)
// held to kMinFixedDelay..65535; below the least, `tooShort` is set so the
// user can be told.
uint16_t FixedDelayFromText(std::string_view text, bool* tooShort = nullptr);

}  // namespace m640::macros
