// m640ctl spectrum: the spectrum record of 1024 values of a 16-bit PCM WAV
// file, as the reference transform gives it, to check the transform by hand.
#pragma once

#include <cstdio>

// `m640ctl spectrum FILE.wav [--offset N]` (argv[1] is "spectrum"). Returns
// 0, 1 when the file cannot be read or is no 16-bit PCM WAV file, 2 for a
// usage error.
int CmdSpectrum(int argc, char** argv);

// The same, printing the record to `out` and messages to `err`.
int CmdSpectrum(int argc, char** argv, std::FILE* out, std::FILE* err);
