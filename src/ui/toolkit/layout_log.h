// Where the named controls are, for scripts that drive the real window with X
// input (tests/tools/ui_e2e_test.sh). Only the program's debug mode starts it
// (M640_DEBUG=1); otherwise nothing is watched and nothing is written.
//
// Each time a shown named control moves, resizes, changes its text or goes,
// one line is written, with the place relative to its top-level window and
// that window's X id, so that `xdotool mousemove --window ID X Y` reaches it:
//   control 0x<window> <name> <x> <y> <width> <height>[ items=<n>[ popup]][ text=<shown text>]
//   control 0x<window> <name> hidden[ text=<last shown text>]
// "items" is given for drop-downs ("popup" while their list is open), "text" for labels, buttons,
// edits and drop-downs (the entry shown). Names repeat across pages; a script takes the last line
// of a name.
#pragma once

#include <QString>

#include <functional>

namespace tk {

void StartLayoutLog(std::function<void(const QString& line)> write);

}  // namespace tk
