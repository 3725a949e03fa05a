// m640ctl macro: a device's macro list and macro files from the shell, through
// the same store the macro panel uses.
#pragma once

#include <cstdio>

// `m640ctl macro VERB ...` (argv[1] is "macro"). Returns 0, 1 when a file
// cannot be read or written or the store refuses, 2 for a usage error.
int CmdMacro(int argc, char** argv);

// The same, printing results to `out` and messages to `err`.
int CmdMacro(int argc, char** argv, std::FILE* out, std::FILE* err);
