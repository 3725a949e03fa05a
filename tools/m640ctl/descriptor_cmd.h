// m640ctl descriptor: shows how the device link splits a report descriptor
// into top-level collections, from a saved descriptor or a live hidraw node.
#pragma once

#include <cstdio>

// `m640ctl descriptor FILE|/dev/hidrawN` (argv[1] is "descriptor"). Returns
// 0, 1 when the descriptor cannot be had or used, 2 for a usage error.
int CmdDescriptor(int argc, char** argv);

// The same, printing the collections to `out` and messages to `err`.
int CmdDescriptor(int argc, char** argv, std::FILE* out, std::FILE* err);
