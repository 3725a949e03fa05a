// What the save loop (save_loop.cpp) and the kill test (kill_test.cpp) agree
// on: the round stamp it writes into the profile and macro files, and its
// journal.
//
// The journal is a text file the loop appends one line to (with write(2), so
// a line written is kept when the loop is killed right after) around every
// operation of the program's save code it runs:
//   "R <round>"          a new round starts
//   "B <op> <args...>"   the operation is about to start
//   "E <op> <args...>"   the operation is done
// Operations and their arguments (names never hold blanks):
//   new (E: uuid name)   CProfileList::NewProfile
//   del uuid             CProfileList::DeleteProfile of the selected profile
//   sel uuid             CProfileList::SelectProfile
//   ren uuid name        CProfileList::RenameProfile
//   save uuid round      CBasicProfiledata::SaveProfile with the round stamp
//   mnew (E: guid name)  CMacroStore::NewMacro
//   mdel guid            CMacroStore::DeleteMacro
//   mren guid name       CMacroStore::RenameMacro
//   mev guid round name  CMacroStore::SaveEvents with the round's events
#pragma once

#include <cstdint>
#include <vector>

#include "macros/macro_event.h"

namespace m640::testing {

// Member of the profile's device entry that holds the round of its last save.
inline constexpr const char* kSaveRoundMember = "SaveRound";

// The events a macro is saved with in `round`: two to four key events, the
// round in the delays of the first two.
inline std::vector<macros::MacroEvent> EventsOfRound(int64_t round) {
    std::vector<macros::MacroEvent> events;
    const int count = 2 + static_cast<int>(round % 3);
    for (int i = 0; i < count; ++i) {
        const uint16_t delay = i == 0   ? static_cast<uint16_t>(round & 0xffff)
                               : i == 1 ? static_cast<uint16_t>((round >> 16) & 0xffff)
                                        : static_cast<uint16_t>(10 * i);
        events.push_back({i % 2 == 0, macros::kKindKey, static_cast<uint8_t>(4 + i / 2), delay});
    }
    return events;
}

// The round EventsOfRound wrote into `events`, or -1 when there is none.
inline int64_t RoundOfEvents(const std::vector<macros::MacroEvent>& events) {
    if (events.size() < 2) {
        return -1;
    }
    return static_cast<int64_t>(events[0].delay) | (static_cast<int64_t>(events[1].delay) << 16);
}

}  // namespace m640::testing
