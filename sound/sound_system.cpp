// PlaySound and PlayMusic: the command strings for the wave device "VormWav" and the sequencer "VormMid".
#include "sound/sound_system.h"

#include <algorithm>
#include <utility>

namespace vormika {

std::vector<std::string> WaveFilesIn(const std::string& ProgramDir) {
  std::vector<std::string> files;
  for (int n = 1; n <= SoundSystem::kEffectCount; ++n) files.push_back(ProgramDir + "vormika" + std::to_string(n) + ".wav");
  return files;
}

SoundSystem::SoundSystem(const std::string& SoundMode, const std::string& MusicMode,
                         const std::string& ProgramDir, MciCommandSink sendCommand, BeepSink beep)
    : SoundMode_(SoundMode), MusicMode_(MusicMode), sendCommand_(std::move(sendCommand)), beep_(std::move(beep)) {
  const std::vector<std::string> waves = WaveFilesIn(ProgramDir);
  std::copy(waves.begin(), waves.end(), WaveFiles_.begin());
  for (int n = 1; n <= kPieceCount; ++n) MidiFiles_[n - 1] = ProgramDir + "vormika" + std::to_string(n) + ".mid";
}

uint32_t SoundSystem::SendMciCommand(const std::string& command) {
  return sendCommand_ ? sendCommand_(command) : 0;
}

void SoundSystem::PlaySound(int effect) {
  if (SoundMode_ == "NO") return;
  if (SoundMode_ == "BEEP") {
    if (beep_) beep_();
    return;
  }
  // There is no file for a number outside the list; play nothing rather than index past it.
  if (effect < 1 || effect > kEffectCount) return;
  if (effect != LastWaveNumber_) {
    SendMciCommand("close VormWav");
    SendMciCommand("open " + WaveFiles_[effect - 1] + " type waveaudio alias VormWav");
  }
  SendMciCommand("play VormWav from 0");
  // Kept even when the open failed, so a missing file costs only a failing "play" next time.
  LastWaveNumber_ = effect;
}

void SoundSystem::PlayMusic(int piece) {
  if (MusicMode_ == "NO") return;
  if (piece < 1 || piece > kPieceCount) return;
  if (piece != LastMidiNumber_) {
    SendMciCommand("close VormMid");
    SendMciCommand("open " + MidiFiles_[piece - 1] + " type sequencer alias VormMid");
  }
  SendMciCommand("play VormMid notify from 0");
  LastMidiNumber_ = piece;
}

void SoundSystem::CloseDevices() {
  SendMciCommand("close VormWav");
  SendMciCommand("close VormMid");
}

std::optional<SoundMenuMarks> SoundMenuMarksFor(const std::string& SoundMode) {
  if (SoundMode == "WAVE") return SoundMenuMarks{true, false, false, true};
  if (SoundMode == "BEEP") return SoundMenuMarks{false, true, false, false};
  if (SoundMode == "NO") return SoundMenuMarks{false, false, true, false};
  return std::nullopt;
}

std::optional<MusicMenuMarks> MusicMenuMarksFor(const std::string& MusicMode) {
  if (MusicMode == "MIDI") return MusicMenuMarks{true, false};
  if (MusicMode == "NO") return MusicMenuMarks{false, true};
  return std::nullopt;
}

}  // namespace vormika
