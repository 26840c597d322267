#pragma once

// Recording and replaying a run at the input seam. The game takes everything it reads from
// outside (key codes, key states, the clock) as one input value per tick (see
// display/input.h). Recording writes each tick's value; replaying hands the recorded values
// to the game in their place, so the run happens again frame for frame. How often the game
// reads between two ticks does not matter. A recording ends with how its run ended.

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/frame_input.h"
#include "record/journal_format.h"

// Starts recording this run of `program` into `path`. The file must be a regular file that
// can be written; it is not touched (nor truncated) until the run's first frame, so a start
// that fails leaves it as it was, and a file made here is removed again. From the first frame
// on it is written at every frame and every second between frames. A write that fails stops
// the recording at its last whole tick with one line on standard error; the run goes on.
// False with the problem in one line when the file cannot be written.
bool startRecording(const std::string& path, std::string_view program, std::string& problem,
                    const RecordedOptions& options = {});

// Loads the recording in `path` and checks all of it; from then on every tick's input comes
// from it. False with the problem in one line when the file is not a whole recording of
// `program` in this format. When the recorded ticks run out the run ends as the recorded one
// did: a lost display, a sound error and a network game's problem again so, with their status
// (the problem's line on standard error); a recording cut short
// says so on standard error and, like Escape typed during a replay, ends as Escape would.
bool startReplay(const std::string& path, std::string_view program, std::string& problem);
// The options of the run being replayed, which the caller sets again before the game starts.
RecordedOptions replayedOptions();

// Back to live input, recording and replay stopped (tests). A recording gets its end.
void stopJournal();

// The seam: a tick's live input goes in, the input the game is to see comes out.
FrameInput journalInput(const FrameInput& live, InputTick tick);

// How the run is ending, noted just before the program ends; the end record takes the last
// one noted (a lost display is found by itself), with the exit status the program ends with.
// `message` is the text of the error box, if any.
void noteRunEnd(RunEnd reason, std::string_view message = {});

// How a replay ends whose recording ended with a sound error: shows `message` as the sound
// subsystem's box does and ends with `status`. Without one, the message goes to standard
// error.
using SoundErrorReplay = void (*)(const std::string& message, int32_t status);
void onReplayedSoundError(SoundErrorReplay ending);
