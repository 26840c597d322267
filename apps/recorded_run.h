#pragma once

// Recording and replaying a run as the command line asks: the journal started before the
// game, the set-up of a replay without a window, and the summary line at the program's end.

#include "apps/command_line.h"
#include "game/edition.h"

// Starts recording or replaying when the options ask for it and returns the edition to run
// (a replay plays with one or two players as its recording says):
// for a headless replay the same one without sound, on the memory display and with pauses
// that return at once. A file that cannot be recorded into, or is not a recording of this
// program, ends the program with a one-line message and status 2.
const Edition& prepareRecordedRun(const Edition& edition, const CommandLine& options);

// The line printed at the end of a recorded or replayed run: frames, score, the digest of
// every 60th frame, the digest of the last picture, and then for a headless replay the frames
// per second it replayed at, for any other run the seconds it took from start to end (the
// prompts and pauses included).
std::string runSummaryLine();
