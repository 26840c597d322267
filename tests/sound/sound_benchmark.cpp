// How long the start-up of the sound takes: opening the device with the game's format and
// loading the five effects into slots 0 to 4, as Tablo2 does, then closing it again.
// Run with ALSOFT_DRIVERS=null for the real device path, or with --loopback.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "game/constants.h"
#include "platform/sound_service.h"
#include "sound/device.h"

namespace {

constexpr const char* effectFiles[] = {"tennisball.wav", "aufschlag.wav", "bande.wav", "lachen.wav",
                                       "groan2.wav"};

void openAndLoadTheFive(benchmark::State& state) {
  for (auto _ : state) {
    soundModule() = SoundModule{};
    createSoundSlots();
    setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
    openSound(nullptr);
    for (int32_t slot = 0; slot < 5; ++slot) {
      std::string path = std::string(TABLO_RUN_DIR) + "/" + effectFiles[slot];
      loadSound(slot, path.c_str(), 1);
    }
    state.PauseTiming();
    closeSound();
    state.ResumeTiming();
  }
}
BENCHMARK(openAndLoadTheFive)->Unit(benchmark::kMillisecond);

// The five loads alone, on a device that stays open.
void loadTheFive(benchmark::State& state) {
  soundModule() = SoundModule{};
  createSoundSlots();
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  openSound(nullptr);
  for (auto _ : state) {
    for (int32_t slot = 0; slot < 5; ++slot) {
      std::string path = std::string(TABLO_RUN_DIR) + "/" + effectFiles[slot];
      loadSound(slot, path.c_str(), 1);
    }
  }
  closeSound();
}
BENCHMARK(loadTheFive)->Unit(benchmark::kMicrosecond);

// A play request of the game: a rewind and a play, or a status query.
void playRequest(benchmark::State& state) {
  soundModule() = SoundModule{};
  createSoundSlots();
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  openSound(nullptr);
  std::string path = std::string(TABLO_RUN_DIR) + "/bande.wav";
  loadSound(0, path.c_str(), 1);
  for (auto _ : state) {
    benchmark::DoNotOptimize(playSoundIfIdle(0, 1));
  }
  closeSound();
}
BENCHMARK(playRequest)->Unit(benchmark::kNanosecond);

// What the device reports once opened with the game's format: its mixing rate, its mixing
// periods per second and the latency of its output.
void reportDeviceTiming() {
  soundModule() = SoundModule{};
  createSoundSlots();
  setSoundFormat(soundChannels, soundSamplesPerSec, soundBitsPerSample);
  openSound(nullptr);
  SoundDeviceTiming timing = soundDeviceTiming(soundModule().soundDevice);
  std::printf("mixing rate %d Hz, %d periods per second, latency %.2f ms\n", timing.mixingRate,
              timing.refreshRate, static_cast<double>(timing.latencyNs) / 1e6);
  closeSound();
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--loopback") == 0) {
      useLoopbackOutput({.enabled = true, .renderType = 0});
    }
    if (std::strcmp(argv[i], "--device-timing") == 0) {
      reportDeviceTiming();
      return 0;
    }
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
