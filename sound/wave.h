#pragma once

// Reads a WAV file of the device's PCM format into a new static buffer.

#include <cstdint>

#include "platform/sound_output.h"

// Returns 0 with the new buffer in `slotEntry`. Every failure ends the program through
// soundError: an unreadable file, a format other than the device's, a buffer that cannot be
// made (the data chunk claims fewer than 4 or more than maxBufferBytes bytes) or filled.
// A file that ends before its data chunk's size leaves the rest of the buffer silent.
int32_t loadWaveFile(SoundBuffer*& slotEntry, const char* fileName);

struct RiffFile;
// The same from a RIFF file already opened (nullptr: it could not be), which it closes;
// `fileName` names it in the messages.
int32_t loadWave(SoundBuffer*& slotEntry, RiffFile* file, const char* fileName);
