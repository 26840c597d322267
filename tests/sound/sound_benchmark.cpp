// How long the start-up of the sound takes: opening the device with the game's format and
// loading the five effects into slots 0 to 4, as Tablo2 does, then closing it again; what a
// play request costs; and, with --start-latency, how long a requested sound takes to reach
// the mix. Run with ALSOFT_DRIVERS=null for the real device path, or with --loopback.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "game/constants.h"
#include "platform/desktop/openal_sound_output.h"
#include "platform/platform.h"
#include "sound/device.h"
#include "tests/sound/openal_probe.h"

namespace {

constexpr const char* effectFiles[] = {"tennisball.wav", "aufschlag.wav", "bande.wav", "lachen.wav",
                                       "groan2.wav"};

// A fresh sound module with the game's slots and format, its device open.
void openGameSound() {
  soundModule() = SoundModule{};
  createSoundSlots();
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  openSound(nullptr);
}

void loadEffect(int32_t slot, const char* file) {
  std::string path = std::string(TABLO_RUN_DIR) + "/" + file;
  loadSound(slot, path.c_str(), 1);
}

// The five effects into slots 0 to 4, as Tablo2 loads them.
void loadTheFiveEffects() {
  for (int32_t slot = 0; slot < 5; ++slot) {
    loadEffect(slot, effectFiles[slot]);
  }
}

void openAndLoadTheFive(benchmark::State& state) {
  for (auto _ : state) {
    openGameSound();
    loadTheFiveEffects();
    state.PauseTiming();
    closeSound();
    state.ResumeTiming();
  }
}
BENCHMARK(openAndLoadTheFive)->Unit(benchmark::kMillisecond);

// The five loads alone, on a device that stays open.
void loadTheFive(benchmark::State& state) {
  openGameSound();
  for (auto _ : state) {
    loadTheFiveEffects();
  }
  closeSound();
}
BENCHMARK(loadTheFive)->Unit(benchmark::kMicrosecond);

// A play request of the game: a rewind and a play, or a status query.
void playRequest(benchmark::State& state) {
  openGameSound();
  loadEffect(0, "bande.wav");
  for (auto _ : state) {
    benchmark::DoNotOptimize(playSoundIfIdle(0, 1));
  }
  closeSound();
}
BENCHMARK(playRequest)->Unit(benchmark::kNanosecond);

// A play on the paused mixer, which starts it again, and the stop that pauses it at once.
void playOnPausedMixer(benchmark::State& state) {
  openGameSound();
  loadEffect(0, "bande.wav");
  for (auto _ : state) {
    playSound(0);
    stopSound(0);
  }
  closeSound();
}
BENCHMARK(playOnPausedMixer)->Unit(benchmark::kMicrosecond);

using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// From playSound to the first mix that holds the sound: its play position leaves 0 once the
// mixer has mixed its first samples, and a timed back end (null, wave) puts out each mix as
// it is made. Either on the paused mixer or, with another slot looping, on a running one.
std::vector<double> startLatencies(bool mixerRunning, int32_t plays) {
  std::vector<double> latencies;
  SoundDevice* device = soundModule().soundDevice;
  if (mixerRunning) {
    loopSound(1);
  }
  for (int32_t play = 0; play < plays; ++play) {
    stopSound(0);  // with nothing else sounding, the mixer pauses at once
    if (isMixerPaused(device) == mixerRunning) {
      break;
    }
    // Requests fall at every phase of the mixer's period.
    std::this_thread::sleep_for(std::chrono::microseconds(1000 + 7919 * play % 30000));
    Clock::time_point requested = Clock::now();
    playSound(0);
    while (getSoundPosition(0) == 0 && millisecondsSince(requested) < 1000) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    latencies.push_back(millisecondsSince(requested));
  }
  stopSound(1);
  return latencies;
}

void printLatencies(const char* label, std::vector<double> latencies) {
  if (latencies.empty()) {
    std::printf("%s: no measurement (the mixer was not in that state)\n", label);
    return;
  }
  std::sort(latencies.begin(), latencies.end());
  auto at = [&](double share) {
    return latencies[std::min(latencies.size() - 1, static_cast<size_t>(share * latencies.size()))];
  };
  std::printf("%s: %zu plays, min %.2f, median %.2f, 90%% %.2f, max %.2f ms\n", label,
              latencies.size(), latencies.front(), at(0.5), at(0.9), latencies.back());
}

void reportStartLatency() {
  constexpr int32_t plays = 60;
  openGameSound();
  loadEffect(0, "bande.wav");
  loadEffect(1, "bande.wav");
  SoundDeviceTiming timing = soundDeviceTiming(soundModule().soundDevice);
  std::printf("mixing rate %d Hz, %d periods per second (%.1f ms each)\n", timing.mixingRate,
              timing.refreshRate, 1000.0 / std::max(timing.refreshRate, 1));
  printLatencies("start on the paused mixer", startLatencies(false, plays));
  printLatencies("start on the running mixer", startLatencies(true, plays));
  closeSound();
}

// What the device reports once opened with the game's format: its mixing rate, its mixing
// periods per second and the latency of its output.
void reportDeviceTiming() {
  openGameSound();
  SoundDeviceTiming timing = soundDeviceTiming(soundModule().soundDevice);
  std::printf("mixing rate %d Hz, %d periods per second, latency %.2f ms\n", timing.mixingRate,
              timing.refreshRate, static_cast<double>(timing.latencyNs) / 1e6);
  closeSound();
}

}  // namespace

int main(int argc, char** argv) {
  Platform withSound = platformWithoutDisplay;
  withSound.sound = &openalSoundOutput;
  usePlatform(withSound);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--loopback") == 0) {
      withSound.sound = &openalLoopbackOutput;
      usePlatform(withSound);
    }
    if (std::strcmp(argv[i], "--device-timing") == 0) {
      reportDeviceTiming();
      return 0;
    }
    if (std::strcmp(argv[i], "--start-latency") == 0) {
      reportStartLatency();
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
