#pragma once

// Recording and replaying a run at the input seam. Everything the game reads from outside
// passes through the four reads below: the timer, the key queue, the key states and the key
// event flag (the answers at the prompts come through the key queue). Recording writes what
// each read returned, in the order of the reads; replaying answers each read from such a
// recording instead, so the run happens again frame for frame. The game does not know.

#include <cstdint>
#include <string>
#include <string_view>

// Starts writing the reads of this run into `path`, a recording of `program`. The file is
// written as the run goes (at every frame, and every second at the prompts), so a run that
// ends in any way keeps its reads up to its last frame. False with the problem in one line
// when the file cannot be written.
bool startRecording(const std::string& path, std::string_view program, std::string& problem);

// Loads the recording in `path` and checks all of it; from then on every read is answered
// from it. False with the problem in one line when the file is not a whole recording of
// `program` in this format. When the recorded reads run out, or Escape is typed, the run ends
// as Escape would end it.
bool startReplay(const std::string& path, std::string_view program, std::string& problem);

// Back to live reads, recording and replay stopped (tests).
void stopJournal();

// The seam: each read's live result goes in, the result the game is to see comes out.
int32_t journalKey(int32_t liveCode);  // 0: no key
int32_t journalKeyDown(int32_t scanCode, int32_t liveState);
bool journalKeyEvent(bool liveEvent);
int64_t journalTimer(int64_t liveTicks);  // nanoseconds
