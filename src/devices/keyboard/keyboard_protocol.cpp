// The keyboard's blocks and command sequences.
#include "devices/keyboard/keyboard_protocol.h"
