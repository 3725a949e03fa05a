// The keyboard's lighting engine, without Qt.
#pragma once

namespace m640::devices::keyboard {}  // namespace m640::devices::keyboard
