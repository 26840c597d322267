// Writes the game's five sound effects into a folder as WAV files of 8-bit stereo PCM at
// 11025 samples per second. Every sound is synthesised here: struck objects as a few
// decaying partials with a short noise burst, the voices as a pulse source shaped by vowel
// formants. The output is the same on every run.
//
//   make_sound_effects OUTPUT_FOLDER

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>
#include <string>
#include <vector>

#include "tools/output_file.h"

namespace {

constexpr int32_t sampleRate = 11025;
constexpr int32_t channelCount = 2;
constexpr int32_t bitsPerSample = 8;
constexpr double nyquistMargin = 0.82;  // harmonics stay below this share of half the rate
constexpr double twoPi = 2 * std::numbers::pi;
constexpr double silence8Bit = 128;
constexpr double fullScale8Bit = 127;
constexpr double fadeOutSeconds = 0.004;
// Brings noise through a narrow resonator back to about the level of a partial.
constexpr double resonatorMakeUp = 8;

using Signal = std::vector<double>;

Signal silentSignal(double seconds) {
  return Signal(static_cast<size_t>(std::lround(seconds * sampleRate)), 0.0);
}

double timeOf(size_t index) {
  return static_cast<double>(index) / sampleRate;
}

// A small deterministic noise source, uniform in [-1, 1).
struct Noise {
  uint32_t state;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / (1u << 23) - 1.0;
  }
};

// A two-pole resonator, for shaping noise into a band around `centre`.
struct Resonator {
  double a1 = 0;
  double a2 = 0;
  double gain = 0;
  double y1 = 0;
  double y2 = 0;
  Resonator(double centre, double bandwidth) {
    double radius = std::exp(-std::numbers::pi * bandwidth / sampleRate);
    a1 = 2 * radius * std::cos(twoPi * centre / sampleRate);
    a2 = -radius * radius;
    gain = 1 - radius;
  }
  double step(double input) {
    double y = gain * input + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    return y;
  }
};

double attackDecay(double t, double attack, double decay) {
  double rise = std::min(t / attack, 1.0);
  return rise * std::exp(-t / decay);
}

// --- struck objects: a ball on a bat, a bat on a ball, a ball on the wooden edge ---

struct Partial {
  double frequency;
  double amplitude;
  double decaySeconds;
};

struct StrikeRecipe {
  double seconds;
  double attackSeconds;
  double pitchDrop;  // share by which the partials fall during the first moments
  double pitchDropSeconds;
  std::array<Partial, 4> partials;
  double noiseAmplitude;
  double noiseDecaySeconds;
  double noiseCentre;  // the burst's band
  double noiseBandwidth;
  uint32_t noiseSeed;
};

// A light pop: a short high tone that falls a little, with a crisp click.
constexpr StrikeRecipe pop{
    0.075,
    0.0008,
    0.35,
    0.012,
    {{{1250, 1.0, 0.011}, {2300, 0.35, 0.006}, {640, 0.25, 0.014}, {0, 0, 1}}},
    0.9,
    0.0015,
    2600,
    1800,
    17u};
// A firmer knock: lower and fuller, ringing a little longer.
constexpr StrikeRecipe knock{
    0.14,
    0.0012,
    0.15,
    0.02,
    {{{330, 1.0, 0.034}, {760, 0.6, 0.018}, {1420, 0.3, 0.008}, {2150, 0.12, 0.005}}},
    0.7,
    0.003,
    1500,
    1400,
    29u};
// A dull wooden rebound: low inharmonic modes that die fast, a dark thud of noise.
constexpr StrikeRecipe woodenRebound{
    0.2,
    0.002,
    0.06,
    0.03,
    {{{155, 1.0, 0.048}, {395, 0.55, 0.026}, {640, 0.35, 0.015}, {1010, 0.15, 0.008}}},
    0.8,
    0.006,
    500,
    700,
    41u};

Signal strike(const StrikeRecipe& recipe) {
  Signal signal = silentSignal(recipe.seconds);
  std::array<double, 4> phases{};
  Noise noise{recipe.noiseSeed};
  Resonator band(recipe.noiseCentre, recipe.noiseBandwidth);
  for (size_t i = 0; i < signal.size(); ++i) {
    double t = timeOf(i);
    double bend = 1 + recipe.pitchDrop * std::exp(-t / recipe.pitchDropSeconds);
    double rise = std::min(t / recipe.attackSeconds, 1.0);
    double value = 0;
    for (size_t p = 0; p < recipe.partials.size(); ++p) {
      const Partial& partial = recipe.partials[p];
      phases[p] += twoPi * partial.frequency * bend / sampleRate;
      value += partial.amplitude * std::exp(-t / partial.decaySeconds) * std::sin(phases[p]);
    }
    double burst = band.step(noise.next()) * recipe.noiseAmplitude * resonatorMakeUp;
    value = rise * value + burst * attackDecay(t, recipe.attackSeconds, recipe.noiseDecaySeconds);
    signal[i] = value;
  }
  return signal;
}

// --- voices: a glottal pulse source through the formants of a vowel ---

struct Formant {
  double frequency;
  double bandwidth;
  double amplitude;
};
using Vowel = std::array<Formant, 3>;

constexpr Vowel vowelA{{{760, 110, 1.0}, {1220, 130, 0.55}, {2500, 180, 0.18}}};
constexpr Vowel vowelO{{{470, 90, 1.0}, {820, 110, 0.45}, {2400, 200, 0.08}}};

// How strongly the vowel passes a harmonic at `frequency`.
double vowelResponse(const Vowel& vowel, double frequency) {
  double response = 0;
  for (const Formant& formant : vowel) {
    double detune = (frequency - formant.frequency) / (formant.bandwidth / 2);
    response += formant.amplitude / std::sqrt(1 + detune * detune);
  }
  return response;
}

// One voiced stretch: pitch moves from startPitch to endPitch, loudness follows `envelope`.
struct VoicedStretch {
  double startPitch;
  double endPitch;
  double vibratoDepth;  // share of the pitch
  double vibratoRate;   // Hz
  const Vowel* vowel;
};

constexpr int32_t maxHarmonics = 40;

void addVoice(Signal& signal, size_t begin, size_t length, const VoicedStretch& voice,
              double (*envelope)(double share)) {
  std::array<double, maxHarmonics> phases{};
  double highest = nyquistMargin * sampleRate / 2;
  for (size_t i = 0; i < length && begin + i < signal.size(); ++i) {
    double share = static_cast<double>(i) / static_cast<double>(length);
    double t = timeOf(i);
    double vibrato = 1 + voice.vibratoDepth * std::sin(twoPi * voice.vibratoRate * t);
    double pitch = (voice.startPitch + (voice.endPitch - voice.startPitch) * share) * vibrato;
    double value = 0;
    for (int32_t k = 1; k <= maxHarmonics && k * pitch < highest; ++k) {
      auto& phase = phases[static_cast<size_t>(k - 1)];
      phase += twoPi * k * pitch / sampleRate;
      // A glottal source falls by about 12 dB per octave.
      double tilt = 1.0 / (k * k);
      value += tilt * vowelResponse(*voice.vowel, k * pitch) * std::sin(phase);
    }
    signal[begin + i] += envelope(share) * value;
  }
}

// Breath shaped by the same vowel: the "h" of a laugh, the air of a groan.
void addBreath(Signal& signal, size_t begin, size_t length, const Vowel& vowel, double amplitude,
               double (*envelope)(double share), uint32_t seed) {
  Noise noise{seed};
  std::array<Resonator, 3> bands{Resonator(vowel[0].frequency, vowel[0].bandwidth * 2),
                                 Resonator(vowel[1].frequency, vowel[1].bandwidth * 2),
                                 Resonator(vowel[2].frequency, vowel[2].bandwidth * 2)};
  for (size_t i = 0; i < length && begin + i < signal.size(); ++i) {
    double share = static_cast<double>(i) / static_cast<double>(length);
    double input = noise.next();
    double value = 0;
    for (size_t b = 0; b < bands.size(); ++b) {
      value += vowel[b].amplitude * bands[b].step(input);
    }
    signal[begin + i] += amplitude * envelope(share) * value;
  }
}

double laughSyllableEnvelope(double share) {
  constexpr double attackShare = 0.12;
  constexpr double decayPower = 1.6;
  if (share < attackShare) {
    return share / attackShare;
  }
  return std::pow(1 - (share - attackShare) / (1 - attackShare), decayPower);
}

double breathBurstEnvelope(double share) {
  constexpr double burstShare = 0.35;
  return share < burstShare ? std::sin(std::numbers::pi * share / burstShare) : 0.0;
}

// A short laugh: five "ha"s, each a little lower and quieter than the one before.
Signal laugh() {
  constexpr int32_t syllables = 5;
  constexpr double syllableSeconds = 0.13;
  constexpr double gapSeconds = 0.055;
  constexpr double firstPitch = 285;
  constexpr double pitchStepPerSyllable = 0.93;
  constexpr double pitchFallInSyllable = 0.86;
  constexpr double loudnessStep = 0.86;
  constexpr double breathAmplitude = 14;
  constexpr double tailSeconds = 0.06;
  Signal signal = silentSignal(syllables * (syllableSeconds + gapSeconds) + tailSeconds);
  auto syllableLength = static_cast<size_t>(syllableSeconds * sampleRate);
  auto step = static_cast<size_t>((syllableSeconds + gapSeconds) * sampleRate);
  double pitch = firstPitch;
  double loudness = 1;
  for (int32_t s = 0; s < syllables; ++s) {
    Signal syllable = silentSignal(syllableSeconds);
    VoicedStretch voice{pitch, pitch * pitchFallInSyllable, 0.0, 0.0, &vowelA};
    addVoice(syllable, 0, syllableLength, voice, laughSyllableEnvelope);
    addBreath(syllable, 0, syllableLength, vowelA, breathAmplitude, breathBurstEnvelope,
              101u + static_cast<uint32_t>(s));
    size_t begin = static_cast<size_t>(s) * step;
    for (size_t i = 0; i < syllable.size() && begin + i < signal.size(); ++i) {
      signal[begin + i] += loudness * syllable[i];
    }
    pitch *= pitchStepPerSyllable;
    loudness *= loudnessStep;
  }
  return signal;
}

double groanEnvelope(double share) {
  constexpr double attackShare = 0.14;
  constexpr double releaseShare = 0.45;
  if (share < attackShare) {
    return std::sin(std::numbers::pi / 2 * share / attackShare);
  }
  if (share > 1 - releaseShare) {
    double left = (1 - share) / releaseShare;
    return left * left;
  }
  return 1.0;
}

// A groan: a low "oh" that sinks, with a slow wobble and some air in it.
Signal groan() {
  constexpr double seconds = 1.05;
  constexpr double startPitch = 128;
  constexpr double endPitch = 84;
  constexpr double wobbleDepth = 0.025;
  constexpr double wobbleRate = 4.5;
  constexpr double breathAmplitude = 2.5;
  Signal signal = silentSignal(seconds);
  VoicedStretch voice{startPitch, endPitch, wobbleDepth, wobbleRate, &vowelO};
  addVoice(signal, 0, signal.size(), voice, groanEnvelope);
  addBreath(signal, 0, signal.size(), vowelO, breathAmplitude, groanEnvelope, 211u);
  return signal;
}

// --- output ---

// Scales to the given peak, fades the last few milliseconds out and removes any offset.
void finish(Signal& signal, double peakDecibels) {
  double mean = 0;
  for (double value : signal) {
    mean += value;
  }
  mean /= static_cast<double>(signal.size());
  auto fadeLength = static_cast<size_t>(fadeOutSeconds * sampleRate);
  for (size_t i = 0; i < signal.size(); ++i) {
    signal[i] -= mean;
    size_t fromEnd = signal.size() - 1 - i;
    if (fromEnd < fadeLength) {
      signal[i] *= static_cast<double>(fromEnd) / static_cast<double>(fadeLength);
    }
  }
  double peak = 0;
  for (double value : signal) {
    peak = std::max(peak, std::abs(value));
  }
  double target = std::pow(10.0, peakDecibels / 20);
  for (double& value : signal) {
    value *= target / peak;
  }
}

// Unsigned 8-bit samples, with a little triangular dither so that quiet tails stay smooth.
std::vector<uint8_t> toStereo8Bit(const Signal& signal, uint32_t ditherSeed) {
  Noise dither{ditherSeed};
  constexpr double ditherLsb = 0.5;
  std::vector<uint8_t> frames;
  frames.reserve(signal.size() * channelCount);
  for (size_t i = 0; i < signal.size(); ++i) {
    double noise = (dither.next() + dither.next()) * ditherLsb;
    bool edge = i == 0 || i + 1 == signal.size();  // start and end exactly on silence
    double level = edge ? silence8Bit : silence8Bit + signal[i] * fullScale8Bit + noise;
    auto sample = static_cast<uint8_t>(std::clamp(std::lround(level), 0L, 255L));
    for (int32_t c = 0; c < channelCount; ++c) {
      frames.push_back(sample);
    }
  }
  return frames;
}

void put16(std::vector<uint8_t>& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value & 0xFF));
  out.push_back(static_cast<uint8_t>(value >> 8 & 0xFF));
}

void put32(std::vector<uint8_t>& out, uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

void putCode(std::vector<uint8_t>& out, const char* code) {
  constexpr int32_t codeLength = 4;
  for (int32_t i = 0; i < codeLength; ++i) {
    out.push_back(static_cast<uint8_t>(code[i]));
  }
}

std::vector<uint8_t> waveFile(std::span<const uint8_t> samples) {
  constexpr uint32_t formatChunkBytes = 16;
  constexpr uint32_t pcmTag = 1;
  constexpr uint32_t blockAlign = channelCount * bitsPerSample / 8;
  constexpr uint32_t headerBytesAfterRiffSize = 4 + 8 + formatChunkBytes + 8;
  auto dataBytes = static_cast<uint32_t>(samples.size());
  std::vector<uint8_t> out;
  putCode(out, "RIFF");
  put32(out, headerBytesAfterRiffSize + dataBytes);
  putCode(out, "WAVE");
  putCode(out, "fmt ");
  put32(out, formatChunkBytes);
  put16(out, pcmTag);
  put16(out, channelCount);
  put32(out, sampleRate);
  put32(out, sampleRate * blockAlign);
  put16(out, blockAlign);
  put16(out, bitsPerSample);
  putCode(out, "data");
  put32(out, dataBytes);
  out.insert(out.end(), samples.begin(), samples.end());
  return out;
}

struct Effect {
  const char* fileName;
  Signal (*make)();
  double peakDecibels;
};

Signal makePop() {
  return strike(pop);
}
Signal makeKnock() {
  return strike(knock);
}
Signal makeWoodenRebound() {
  return strike(woodenRebound);
}

constexpr std::array<Effect, 5> effects{{
    {"tennisball.wav", makePop, -4.0},
    {"aufschlag.wav", makeKnock, -2.5},
    {"bande.wav", makeWoodenRebound, -3.0},
    {"lachen.wav", laugh, -3.0},
    {"groan2.wav", groan, -3.0},
}};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
    return 2;
  }
  std::string folder = argv[1];
  uint32_t ditherSeed = 7u;
  for (const Effect& effect : effects) {
    Signal signal = effect.make();
    finish(signal, effect.peakDecibels);
    std::string path = folder + "/" + effect.fileName;
    if (!writeWholeFile(path, waveFile(toStereo8Bit(signal, ditherSeed++)))) {
      std::fprintf(stderr, "cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
