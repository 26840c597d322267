#include "apps/tablo2_sound.h"

#include "sound/device.h"

const SoundService tablo2Sound = {createSoundSlots, setSoundFormat,  openSound, loadSound,
                                  playSound,        playSoundIfIdle, closeSound};
