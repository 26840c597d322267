#include "platform/desktop/sound_library_logs.h"

#include <cstdlib>

#ifdef TABLO_HAVE_ALSA
#include <alsa/asoundlib.h>
#endif

namespace {

#ifdef TABLO_HAVE_ALSA
// OpenAL reports a device that did not open itself, and the program says what follows.
void ignoreAlsaError(const char*, int, const char*, int, const char*, ...) {}
#endif

}  // namespace

void quietSoundLibraries() {
  // A level the user set stays: ALSOFT_LOGLEVEL=3 shows what OpenAL Soft tried.
  setenv("ALSOFT_LOGLEVEL", "0", 0);
#ifdef TABLO_HAVE_ALSA
  snd_lib_error_set_handler(ignoreAlsaError);
#endif
}
