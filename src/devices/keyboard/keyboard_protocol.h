// The keyboard's blocks and command sequences, without Qt.
#pragma once

namespace m640::devices::keyboard {}  // namespace m640::devices::keyboard
