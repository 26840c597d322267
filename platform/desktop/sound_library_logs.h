#pragma once

// Keeps the sound libraries' own reports off standard error, so that a machine without a
// sound card hears of it in the program's one line (and the box) instead of after nine lines
// of ALSA and OpenAL: OpenAL Soft logs nothing unless ALSOFT_LOGLEVEL asks it to, and ALSA's
// errors go nowhere. Called before the first sound call.
void quietSoundLibraries();
