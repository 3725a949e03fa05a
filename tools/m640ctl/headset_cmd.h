// m640ctl headset: the headset's sound through the audio library, as the
// headset page sets it.
#pragma once

// `m640ctl headset VERB [ARGS]` (argv[1] is "headset"); `virtualHeadset`
// says whether the virtual headset is plugged. Returns 0, 1 when the
// library is missing, does not start, finds no headset or refuses the
// setting, 2 for a usage error.
int CmdHeadset(int argc, char** argv, bool virtualHeadset);
