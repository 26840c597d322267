#pragma once

// The sound output of Windows: DirectSound itself. The device is DirectSoundCreate's, its
// cooperation SetCooperativeLevel at the priority level (which lets the primary buffer's
// format be set), and every buffer a DirectSound buffer; each call gives DirectSound's own
// result code (0 for DS_OK, a failure's HRESULT otherwise), which the sound layer passes on.

#include "platform/sound_output.h"

extern const SoundOutput directSoundOutput;
