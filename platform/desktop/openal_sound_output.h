#pragma once

// The desktop's sound output over OpenAL, the record the desktop platform carries.
//
// The device's mixer is paused while no buffer plays and resumed by the next play, so that a
// silent game costs no mixing; OpenAL reports the end of each sound, and the pause follows
// the last one. Where OpenAL cannot report or pause, and on its wave file writer (which loses
// its file's end when paused), the mixer runs while the device is open.

#include <cstdint>

#include "platform/sound_output.h"

extern const SoundOutput openalSoundOutput;
