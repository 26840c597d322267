// Key-to-screen delay of a program on an X display: presses a key through XTest and polls a
// region of the root window through MIT-SHM, as fast as the server answers, for the first
// pixel whose "is the bat's colour" changes. One line per attempt on standard output:
//
//   delay 14.213 up      the first changed bat pixel came 14.213 ms after the key-down
//   moving               the region changed while it should have been still: not counted
//   paused               the play region did not change meanwhile (the game pauses, a key
//                        would move nothing yet): not counted
//   timeout up           nothing changed within the time-out
//
//   key_to_screen --samples 60 --region 10,0,11,480 [--colour FF0000] [--gap 150,250]
//                 [--quiet 40] [--timeout 500] [--seed 1]
//                 [--play 22,14,618,466 --play-colour FFFF00]
//
// The display is $DISPLAY; the program under test must have the keyboard focus. Keys go
// alternately Up and Down (Down when the bat is in the region's top quarter, Up in its bottom
// quarter), each released as soon as its change is seen, so the bat stays in play. The next
// key-down follows after a random gap; the region must stay still for the quiet time before
// it, else the attempt counts as moving (the bat still walking, the ball passing). With a play
// region given, the pixels of the play colour there (the ball) must change in that time too.

#include <sys/ipc.h>
#include <sys/shm.h>
#include <time.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr uint32_t upKeysym = 0xFF52;
constexpr uint32_t downKeysym = 0xFF54;
constexpr uint32_t rgbMask = 0xFFFFFF;
constexpr int64_t quietPollNs = 1'000'000;
// Attempts per wanted sample before giving up (the program ended, the bat is gone).
constexpr int32_t attemptsPerSample = 4;

// A rectangle of the root window and the colour whose pixels count there.
struct Region {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  uint32_t colour = 0;
  size_t offset = 0;  // of its pixels in the shared memory, in bytes
};

struct Options {
  int32_t samples = 60;
  Region bat = {10, 0, 11, 480, 0xFF0000, 0};
  Region play;  // none while its width is 0
  int32_t gapMinMs = 150;
  int32_t gapMaxMs = 250;
  int32_t quietMs = 40;
  int32_t timeoutMs = 500;
  uint32_t seed = 1;
};

struct Probe {
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  xcb_shm_seg_t segment = 0;
  const uint8_t* memory = nullptr;
  xcb_keycode_t up = 0;
  xcb_keycode_t down = 0;
};

int64_t nowNs() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

void sleepNs(int64_t ns) {
  if (ns > 0) {
    timespec t{time_t(ns / 1'000'000'000), long(ns % 1'000'000'000)};
    nanosleep(&t, nullptr);
  }
}

bool parsePair(const char* text, int32_t& a, int32_t& b) {
  return std::sscanf(text, "%d,%d", &a, &b) == 2;
}

bool parseOption(Options& o, const std::string& name, const char* value) {
  if (name == "--samples") {
    o.samples = std::atoi(value);
  } else if (name == "--region" || name == "--play") {
    Region& r = name == "--region" ? o.bat : o.play;
    return std::sscanf(value, "%d,%d,%d,%d", &r.left, &r.top, &r.width, &r.height) == 4;
  } else if (name == "--colour" || name == "--play-colour") {
    (name == "--colour" ? o.bat : o.play).colour =
        uint32_t(std::strtoul(value, nullptr, 16)) & rgbMask;
  } else if (name == "--gap") {
    return parsePair(value, o.gapMinMs, o.gapMaxMs) && o.gapMinMs <= o.gapMaxMs;
  } else if (name == "--quiet") {
    o.quietMs = std::atoi(value);
  } else if (name == "--timeout") {
    o.timeoutMs = std::atoi(value);
  } else if (name == "--seed") {
    o.seed = uint32_t(std::strtoul(value, nullptr, 10));
  } else {
    return false;
  }
  return true;
}

bool parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    if (!parseOption(o, argv[i], argv[i + 1])) {
      return false;
    }
  }
  o.play.offset = size_t(o.bat.width) * size_t(o.bat.height) * 4;
  return argc % 2 == 1 && o.samples > 0 && o.bat.width > 0 && o.bat.height > 0 &&
         o.play.width >= 0 && o.play.height >= 0 && o.quietMs > 0;
}

// The first key code whose first symbol is `keysym`.
xcb_keycode_t keycodeOf(xcb_connection_t* c, uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(c);
  uint8_t first = setup->min_keycode;
  uint8_t count = uint8_t(setup->max_keycode - first + 1);
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, first, count), nullptr);
  if (map == nullptr) {
    return 0;
  }
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map);
  xcb_keycode_t found = 0;
  for (int32_t k = 0; k < count && found == 0; ++k) {
    if (syms[k * map->keysyms_per_keycode] == keysym) {
      found = xcb_keycode_t(first + k);
    }
  }
  std::free(map);
  return found;
}

bool hasExtension(xcb_connection_t* c, xcb_extension_t* id) {
  const xcb_query_extension_reply_t* extension = xcb_get_extension_data(c, id);
  return extension != nullptr && extension->present != 0;
}

bool openProbe(Probe& p, const Options& o) {
  p.connection = xcb_connect(nullptr, nullptr);
  if (xcb_connection_has_error(p.connection) != 0 || !hasExtension(p.connection, &xcb_shm_id) ||
      !hasExtension(p.connection, &xcb_test_id)) {
    std::fprintf(stderr, "key_to_screen: no display, or no MIT-SHM or XTEST on it\n");
    return false;
  }
  p.root = xcb_setup_roots_iterator(xcb_get_setup(p.connection)).data->root;
  p.up = keycodeOf(p.connection, upKeysym);
  p.down = keycodeOf(p.connection, downKeysym);
  size_t bytes = o.play.offset + size_t(o.play.width) * size_t(o.play.height) * 4;
  int shmId = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* pixels = shmId < 0 ? reinterpret_cast<void*>(-1) : shmat(shmId, nullptr, SHM_RDONLY);
  if (pixels == reinterpret_cast<void*>(-1) || p.up == 0 || p.down == 0) {
    std::fprintf(stderr, "key_to_screen: no shared memory or no arrow keys\n");
    return false;
  }
  p.memory = static_cast<const uint8_t*>(pixels);
  p.segment = xcb_generate_id(p.connection);
  xcb_generic_error_t* error = xcb_request_check(
      p.connection, xcb_shm_attach_checked(p.connection, p.segment, uint32_t(shmId), 0));
  shmctl(shmId, IPC_RMID, nullptr);
  if (error != nullptr) {
    std::fprintf(stderr, "key_to_screen: the server cannot attach the shared memory\n");
    std::free(error);
    return false;
  }
  return true;
}

// Which pixels of the region have its colour now, one byte each.
bool takeMask(Probe& p, const Region& r, std::vector<uint8_t>& mask) {
  xcb_shm_get_image_reply_t* reply = xcb_shm_get_image_reply(
      p.connection,
      xcb_shm_get_image(p.connection, p.root, int16_t(r.left), int16_t(r.top), uint16_t(r.width),
                        uint16_t(r.height), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, p.segment,
                        uint32_t(r.offset)),
      nullptr);
  if (reply == nullptr) {
    return false;
  }
  std::free(reply);
  size_t count = size_t(r.width) * size_t(r.height);
  const auto* pixels = reinterpret_cast<const uint32_t*>(p.memory + r.offset);
  mask.resize(count);
  for (size_t i = 0; i < count; ++i) {
    mask[i] = (pixels[i] & rgbMask) == r.colour;
  }
  return true;
}

void sendKey(Probe& p, xcb_keycode_t key, bool down) {
  xcb_test_fake_input(p.connection, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, key, XCB_CURRENT_TIME,
                      p.root, 0, 0, 0);
  xcb_flush(p.connection);
}

// The middle row of the bat's pixels in the region, or -1 when none is there.
int32_t batMiddle(const std::vector<uint8_t>& mask, const Region& r) {
  int32_t first = -1;
  int32_t last = -1;
  for (int32_t y = 0; y < r.height; ++y) {
    for (int32_t x = 0; x < r.width; ++x) {
      if (mask[size_t(y) * size_t(r.width) + size_t(x)] != 0) {
        first = first < 0 ? y : first;
        last = y;
      }
    }
  }
  return first < 0 ? -1 : (first + last) / 2;
}

// Up or down: alternating, but away from the region's top and bottom quarters.
bool chooseUp(const std::vector<uint8_t>& mask, const Region& r, bool lastUp) {
  int32_t middle = batMiddle(mask, r);
  if (middle >= 0 && middle < r.height / 4) {
    return false;
  }
  if (middle >= 0 && middle > r.height * 3 / 4) {
    return true;
  }
  return !lastUp;
}

enum class Before { Still, Moving, Paused };

// Polls until `until`: the bat must keep the mask `still` and, with a play region, the play
// must change from the first look at it.
Before watchBefore(Probe& p, const Options& o, const std::vector<uint8_t>& still, int64_t until) {
  std::vector<uint8_t> now;
  std::vector<uint8_t> playFirst;
  std::vector<uint8_t> playNow;
  bool watchPlay = o.play.width > 0 && o.play.height > 0;
  bool played = !watchPlay;
  if (watchPlay && !takeMask(p, o.play, playFirst)) {
    return Before::Moving;
  }
  while (nowNs() < until) {
    if (!takeMask(p, o.bat, now) || now != still) {
      return Before::Moving;
    }
    if (!played && takeMask(p, o.play, playNow)) {
      played = playNow != playFirst;
    }
    sleepNs(quietPollNs);
  }
  return played ? Before::Still : Before::Paused;
}

// Presses the key and polls flat out for a change; the delay in ms, or a negative value.
double pressAndWatch(Probe& p, const Options& o, const std::vector<uint8_t>& before,
                     xcb_keycode_t key) {
  std::vector<uint8_t> now;
  int64_t pressed = nowNs();
  sendKey(p, key, true);
  int64_t deadline = pressed + int64_t(o.timeoutMs) * 1'000'000;
  double delay = -1;
  while (nowNs() < deadline) {
    if (!takeMask(p, o.bat, now)) {
      break;
    }
    if (now != before) {
      delay = double(nowNs() - pressed) / 1e6;
      break;
    }
  }
  sendKey(p, key, false);
  return delay;
}

void report(const char* line) {
  std::printf("%s\n", line);
  std::fflush(stdout);
}

// One attempt once the bat was still: the key-down and what it showed.
bool takeSample(Probe& p, const Options& o, const std::vector<uint8_t>& still, bool& lastUp) {
  bool up = chooseUp(still, o.bat, lastUp);
  double delay = pressAndWatch(p, o, still, up ? p.up : p.down);
  lastUp = up;
  char line[64];
  if (delay < 0) {
    std::snprintf(line, sizeof line, "timeout %s", up ? "up" : "down");
  } else {
    std::snprintf(line, sizeof line, "delay %.3f %s", delay, up ? "up" : "down");
  }
  report(line);
  return delay >= 0;
}

int32_t run(Probe& p, const Options& o) {
  std::mt19937 random(o.seed);
  std::uniform_int_distribution<int32_t> gapMs(o.gapMinMs, o.gapMaxMs);
  const int64_t quietNs = int64_t(o.quietMs) * 1'000'000;
  std::vector<uint8_t> still;
  bool lastUp = false;
  int64_t nextPress = nowNs();
  int32_t taken = 0;
  for (int32_t attempt = 0; taken < o.samples && attempt < o.samples * attemptsPerSample;
       ++attempt) {
    sleepNs(nextPress - quietNs - nowNs());
    if (!takeMask(p, o.bat, still)) {
      std::fprintf(stderr, "key_to_screen: the screen cannot be read\n");
      return 1;
    }
    int64_t pressAt = std::max(nextPress, nowNs() + quietNs);
    nextPress = pressAt + int64_t(gapMs(random)) * 1'000'000;
    switch (watchBefore(p, o, still, pressAt)) {
      case Before::Moving:
        report("moving");
        break;
      case Before::Paused:
        report("paused");
        break;
      case Before::Still:
        taken += takeSample(p, o, still, lastUp) ? 1 : 0;
        break;
    }
  }
  return taken == o.samples ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parseOptions(argc, argv, options)) {
    std::fprintf(stderr,
                 "usage: key_to_screen [--samples N] [--region LEFT,TOP,WIDTH,HEIGHT] "
                 "[--colour RRGGBB] [--gap MIN,MAX] [--quiet MS] [--timeout MS] [--seed N] "
                 "[--play LEFT,TOP,WIDTH,HEIGHT --play-colour RRGGBB]\n");
    return 2;
  }
  Probe probe;
  if (!openProbe(probe, options)) {
    return 1;
  }
  int32_t status = run(probe, options);
  xcb_disconnect(probe.connection);
  return status;
}
