// Sound effects and music as the game asks for them, spoken as multimedia command strings.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "game/ports.h"

namespace vormika {

// Where the command strings go: the multimedia interpreter, or a recording fake in tests.
// Returns the interface's error code (0 = success); nobody acts on it.
using MciCommandSink = std::function<uint32_t(const std::string& command)>;
// The system beep.
using BeepSink = std::function<void()>;

// The effect files "vormika1.wav" .. "vormika7.wav" in the program's folder, numbered from 1.
std::vector<std::string> WaveFilesIn(const std::string& ProgramDir);

class SoundSystem : public SoundPort {
 public:
  static constexpr int kEffectCount = 7;
  static constexpr int kPieceCount = 1;

  // The modes are read at every call, so menu commands that change them take effect at once.
  // ProgramDir ends in the platform's folder separator.
  SoundSystem(const std::string& SoundMode, const std::string& MusicMode, const std::string& ProgramDir,
              MciCommandSink sendCommand, BeepSink beep);

  void PlaySound(int effect) override;
  void PlayMusic(int piece) override;

  // Passes one command text on and returns its error code unread.
  uint32_t SendMciCommand(const std::string& command);

  // Shutdown: both devices are closed whether or not they were ever opened.
  void CloseDevices();

  int LastWaveNumber() const { return LastWaveNumber_; }
  int LastMidiNumber() const { return LastMidiNumber_; }
  // Numbered from 1, as the effects are.
  const std::string& WaveFile(int effect) const { return WaveFiles_.at(effect - 1); }
  const std::string& MidiFile(int piece) const { return MidiFiles_.at(piece - 1); }

 private:
  const std::string& SoundMode_;
  const std::string& MusicMode_;
  std::array<std::string, kEffectCount> WaveFiles_;
  std::array<std::string, kPieceCount> MidiFiles_;
  MciCommandSink sendCommand_;
  BeepSink beep_;
  int LastWaveNumber_ = 0;
  int LastMidiNumber_ = 0;
};

// Check marks of the Sound menu and whether the sound-test submenu shows.
struct SoundMenuMarks {
  bool mWave = false;
  bool mBeep = false;
  bool mNoSound = false;
  bool mSoundTestVisible = false;
  bool operator==(const SoundMenuMarks&) const = default;
};

struct MusicMenuMarks {
  bool mMidi = false;
  bool mNoMusic = false;
  bool operator==(const MusicMenuMarks&) const = default;
};

// The marks for a stored mode; nothing for a value the menu does not know, which leaves the marks as created.
std::optional<SoundMenuMarks> SoundMenuMarksFor(const std::string& SoundMode);
std::optional<MusicMenuMarks> MusicMenuMarksFor(const std::string& MusicMode);

}  // namespace vormika
