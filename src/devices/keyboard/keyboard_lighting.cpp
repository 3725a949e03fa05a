// The keyboard's lighting engine.
#include "devices/keyboard/keyboard_lighting.h"
