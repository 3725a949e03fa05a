// m640ctl list's access check: which of our vendor's nodes this user may not
// open for commands (the udev rule is not installed).
#pragma once

#include "devlink/hid_bus.h"

// How many nodes of our vendor are present but refuse a read-write open for
// want of access. A node counts once, however many collections it has.
int CountNodesWithoutAccess(m640::devlink::HidBus& bus);
