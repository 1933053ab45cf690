// How long PlaySound holds the caller, and how soon its first sample is heard (ALSA's default device made a file
// device, as the sound tests have it; SDL's disk driver where ALSA is not there).
#include "sound/mci_interpreter.h"
#include "sound/sound_system.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

const std::string kBin = std::string(VORMIKA_BIN_DIR) + "/";
fs::path gHeard;  // the output file

struct Rig {
  Rig() = default;
  explicit Rig(vormika::MciAudioOptions options) : mci(std::move(options)) {}
  std::string SoundMode = "WAVE";
  std::string MusicMode = "MIDI";
  vormika::MciInterpreter mci;
  vormika::SoundSystem sound{SoundMode, MusicMode, kBin, [this](const std::string& c) { return mci.SendString(c); },
                             [this] { mci.Beep(); }};
};

double BufferMs(const vormika::MciInterpreter& mci) {
  return 1000.0 * mci.Options().bufferFrames / mci.Options().frequency;
}

// The same effect again: a single "play" on the open file.
void BM_PlaySoundRepeat(benchmark::State& state) {
  Rig rig;
  rig.sound.PlaySound(1);  // opens the device and the file
  for (auto _ : state) rig.sound.PlaySound(1);
  state.counters["buffer_ms"] = BufferMs(rig.mci);
}
BENCHMARK(BM_PlaySoundRepeat)->Unit(benchmark::kMicrosecond);

// Another effect each time: close, open (the decoded effect from memory) and play.
void BM_PlaySoundChange(benchmark::State& state) {
  Rig rig;
  rig.mci.DecodeAtFirstSound(vormika::WaveFilesIn(kBin));
  rig.sound.PlaySound(3);
  int effect = 1;
  for (auto _ : state) {
    rig.sound.PlaySound(effect);
    effect = effect == 1 ? 3 : 1;
  }
}
BENCHMARK(BM_PlaySoundChange)->Unit(benchmark::kMicrosecond);

// The first sound of a run, as the game has it: the caller hands the effect over (the audio thread loads the
// library, once per process, and opens the device); ready_ms is until the device is open. Then the other six
// effects, decoded by the audio thread meanwhile, each played once. longest_stall_ms is the longest single call
// the caller made, the first included.
void BM_FirstSound(benchmark::State& state) {
  double readyTotal = 0, longestFirst = 0, longestChange = 0;
  for (auto _ : state) {
    auto rig = std::make_unique<Rig>();
    rig->mci.SetWakeUp([](int) {});
    rig->mci.DecodeAtFirstSound(vormika::WaveFilesIn(kBin));
    auto start = Clock::now();
    rig->sound.PlaySound(3);
    const double first = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.SetIterationTime(first / 1000);
    longestFirst = std::max(longestFirst, first);
    while (!rig->mci.AudioOpen() && Clock::now() - start < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    readyTotal += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!rig->mci.WaitUntilSettled() || !rig->mci.AudioOpen()) {
      state.SkipWithError("no audio device");
      return;
    }
    for (int effect : {1, 2, 4, 5, 6, 7}) {
      start = Clock::now();
      rig->sound.PlaySound(effect);
      longestChange = std::max(longestChange, std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
  }
  state.counters["ready_ms"] = benchmark::Counter(readyTotal, benchmark::Counter::kAvgIterations);
  state.counters["longest_first_ms"] = longestFirst;
  state.counters["longest_change_ms"] = longestChange;
  state.counters["longest_stall_ms"] = std::max(longestFirst, longestChange);
}
BENCHMARK(BM_FirstSound)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// Ending the interpreter while its audio thread is decoding an effect waits for that effect at most, never for
// the rest. end_ms is from the first effect decoded behind to the interpreter's end; end_plain_ms is the same end
// with nothing being decoded (the device's close takes most of both), in the same iterations.
void BM_EndWhileDecoding(benchmark::State& state) {
  double plain = 0, ended = 0;
  int stoppedEarly = 0;
  for (auto _ : state) {
    auto timedEnd = [](std::unique_ptr<vormika::MciInterpreter>& mci) {
      const auto start = Clock::now();
      mci.reset();
      return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    };
    std::atomic<int> done{0};
    vormika::MciAudioOptions options;
    options.decodedBehind = [&done](const std::string&) { ++done; };
    auto mci = std::make_unique<vormika::MciInterpreter>(options);
    mci->DecodeAtFirstSound(vormika::WaveFilesIn(kBin));
    mci->SendString("open " + kBin + "vormika3.wav type waveaudio alias VormWav");
    mci->SendString("play VormWav");
    while (done == 0) std::this_thread::sleep_for(std::chrono::microseconds(50));
    const double ms = timedEnd(mci);
    ended += ms;
    if (done < 6) ++stoppedEarly;
    state.SetIterationTime(ms / 1000);

    auto quiet = std::make_unique<vormika::MciInterpreter>();
    quiet->SendString("open " + kBin + "vormika3.wav type waveaudio alias VormWav");
    quiet->SendString("play VormWav");
    quiet->WaitUntilSettled();
    plain += timedEnd(quiet);
  }
  state.counters["end_ms"] = benchmark::Counter(ended, benchmark::Counter::kAvgIterations);
  state.counters["end_plain_ms"] = benchmark::Counter(plain, benchmark::Counter::kAvgIterations);
  state.counters["end_extra_ms"] = benchmark::Counter(ended - plain, benchmark::Counter::kAvgIterations);
  state.counters["stopped_early"] = stoppedEarly;  // ends that left effects undecoded: the list was cut short
}
BENCHMARK(BM_EndWhileDecoding)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

// Each throw restarts the music from its beginning. Throws are seconds apart, so the synthesiser is given a
// buffer's time between restarts; back to back, its event queue would overflow.
void BM_PlayMusicRestart(benchmark::State& state) {
  Rig rig;
  rig.sound.PlayMusic(1);
  rig.mci.WaitUntilSettled();
  if (!rig.mci.IsPlaying("VormMid")) {
    state.SkipWithError("the music did not start (no soundfont?)");
    return;
  }
  for (auto _ : state) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    auto start = Clock::now();
    rig.sound.PlayMusic(1);
    state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
  }
}
BENCHMARK(BM_PlayMusicRestart)->UseManualTime()->Iterations(100)->Unit(benchmark::kMicrosecond);

// True once a sample past offset in the heard file is audible; offset moves on past what was read.
bool AudibleSince(std::uintmax_t& offset) {
  std::ifstream in(gHeard, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(offset));
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  size_t whole = bytes.size() / 2 * 2;
  offset += whole;
  for (size_t i = 0; i < whole; i += 2) {
    int16_t sample = static_cast<int16_t>(static_cast<uint8_t>(bytes[i]) | (static_cast<uint8_t>(bytes[i + 1]) << 8));
    if (sample > 64 || sample < -64) return true;
  }
  return false;
}

// Waits for the first audible sample past offset; keeps the worst and the total delay since start.
struct Heard {
  double worst = 0, total = 0;
  bool Wait(std::uintmax_t& offset, Clock::time_point start, benchmark::State& state) {
    while (!AudibleSince(offset)) {
      if (Clock::now() - start > std::chrono::seconds(2)) {
        state.SkipWithError("no sample heard within 2 s");
        return false;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    worst = std::max(worst, seconds * 1000);
    total += seconds * 1000;
    state.SetIterationTime(seconds);
    return true;
  }
  void Report(benchmark::State& state) const {
    state.counters["first_sample_ms"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
    state.counters["worst_ms"] = worst;
  }
};

// From a call to the first audible sample in the device's output file, against the device's buffer length. Each
// call waits for the previous click to end and the device to write a little silence, so every figure here falls at
// the same point of the device's buffer cycle and they compare. `before` runs first in each round.
template <class Before, class Call>
void FirstAudibleSample(benchmark::State& state, Rig& rig, Before before, Call call) {
  rig.sound.PlaySound(3);  // the device open, as during a game
  Heard heard;
  for (auto _ : state) {
    before();
    while (rig.mci.IsPlaying("VormWav")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    std::uintmax_t offset = fs::file_size(gHeard);
    auto start = Clock::now();
    call();
    if (!heard.Wait(offset, start, state)) return;
  }
  state.counters["buffer_ms"] = BufferMs(rig.mci);
  heard.Report(state);
}

// A plain effect.
void BM_FirstAudibleSample(benchmark::State& state) {
  Rig rig;
  FirstAudibleSample(state, rig, [] {}, [&] { rig.sound.PlaySound(3); });
}
BENCHMARK(BM_FirstAudibleSample)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The audible gauge against a plain effect: the tone starting (as at a SET!, after the silence of a run) and a
// tick. Both ride the effects' device and voices, so they are heard with the next buffer just as the click is.
void BM_GaugeToneFirstAudibleSample(benchmark::State& state) {
  Rig rig;
  // Stopped with a click before each round, and then waited for as the click is.
  FirstAudibleSample(
      state, rig,
      [&] {
        rig.mci.GaugeTone(0);
        rig.sound.PlaySound(3);
      },
      [&] { rig.mci.GaugeTone(440.0); });
  rig.mci.GaugeTone(0);
}
BENCHMARK(BM_GaugeToneFirstAudibleSample)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

void BM_GaugeTickFirstAudibleSample(benchmark::State& state) {
  Rig rig;
  FirstAudibleSample(state, rig, [] {}, [&] { rig.mci.GaugeTick(); });
}
BENCHMARK(BM_GaugeTickFirstAudibleSample)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

// The same after the device went quiet: PlaySound opens it again, and the first buffer carries the sound.
void BM_FirstAudibleSampleAfterQuiet(benchmark::State& state) {
  vormika::MciAudioOptions options;
  options.quietAfterMs = 0;
  auto rig = std::make_unique<Rig>(options);
  rig->sound.PlaySound(3);
  rig->mci.WaitUntilSettled();  // open, so the first round's silence closes it
  Heard heard;
  double reopen = 0;
  for (auto _ : state) {
    while (rig->mci.IsPlaying("VormWav")) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    rig->mci.GoQuietIfSilent();
    rig->mci.WaitUntilSettled();  // the old device's file is closed before the new one starts
    if (rig->mci.AudioOpen()) {
      state.SkipWithError("the device did not go quiet");
      return;
    }
    std::uintmax_t offset = 0;  // the device starts its file anew when it opens
    auto start = Clock::now();
    rig->sound.PlaySound(3);
    reopen += std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (!heard.Wait(offset, start, state)) return;
  }
  state.counters["buffer_ms"] = BufferMs(rig->mci);
  state.counters["reopen_ms"] = benchmark::Counter(reopen, benchmark::Counter::kAvgIterations);
  heard.Report(state);
}
BENCHMARK(BM_FirstAudibleSampleAfterQuiet)->UseManualTime()->Iterations(30)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  // What would be heard goes to a file, so the benchmark runs the same on a machine without speakers.
  gHeard = fs::temp_directory_path() / ("vormika_bench_sound_" + std::to_string(::getpid()) + ".raw");
  const fs::path alsaConfig = fs::path(gHeard).replace_extension(".conf");
  std::ofstream(alsaConfig) << "pcm.!default { type file slave.pcm { type null } file \"" << gHeard.string()
                            << "\" format raw }\n";
  setenv("ALSA_CONFIG_PATH", alsaConfig.c_str(), 1);
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", gHeard.c_str(), 1);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ignored;
  fs::remove(gHeard, ignored);
  fs::remove(alsaConfig, ignored);
  return 0;
}
