// m640ctl descriptor: shows how the device link splits a report descriptor
// into top-level collections, from a saved descriptor or a live hidraw node.
#pragma once

#include <cstdio>

#include "devlink/hid_bus.h"

// `m640ctl descriptor FILE|/dev/hidrawN` (argv[1] is "descriptor"). Returns
// 0, 1 when the descriptor cannot be had or used, 2 for a usage error.
int CmdDescriptor(int argc, char** argv);

// The same, printing the collections to `out` and messages to `err`. A
// node of `bus` (/dev/hidrawN, virtual/NAME) is read from its listing, which
// needs no access to the node.
int CmdDescriptor(int argc, char** argv, std::FILE* out, std::FILE* err,
                  m640::devlink::HidBus& bus);
