// The interpreter's audio thread: it loads the audio libraries, opens, feeds and closes the device, makes and
// starts the music, and decodes effects behind the first sound, so the caller's thread never waits on any of it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/alsa_out.h"
#include "sound/audio_out.h"
#include "sound/mixer_out.h"
#include "sound/sdl_out.h"
#include "sound/sound_file.h"

namespace vormika {

struct AudioThreadOptions {
  std::string alsaLibrary, sdlLibrary, mixerLibrary;
  AudioFormat format;
  // Called on the audio thread after it has decoded each effect behind the first sound.
  std::function<void(const std::string& path)> decodedBehind;
};

// Jobs are carried out one after another in the order asked; the thread starts with the first one (or, where no
// thread can be had, each job runs on the caller's thread). The device plays source: ALSA's where it opens,
// SDL2's elsewhere, and the mixer's, which replaces either, once music is wanted.
class AudioThread {
 public:
  using Samples = std::shared_ptr<const std::vector<int16_t>>;
  struct DecodedFile {
    std::string path;
    FileStamp stamp;
    Samples samples;  // nothing where the file was no effect
  };

  AudioThread(AudioThreadOptions options, AudioSource& source);
  // Ends as End() does.
  ~AudioThread();
  AudioThread(const AudioThread&) = delete;
  AudioThread& operator=(const AudioThread&) = delete;

  // The device, the mixer's once withMixer has been asked.
  void OpenDevice(bool withMixer);
  // Closes the device and the audio subsystem with its threads.
  void GoQuiet();
  void LoadMusic(int id, MixerOut::MidiBytes bytes, std::string soundFont);
  void PlayMusic(int id);
  void ReleaseMusic(int id);
  // Decodes these effect files one after another; StopDecoding() stops it between two files.
  void DecodeBehind(std::vector<std::string> paths);
  void StopDecoding() { stopDecoding_ = true; }
  // What has been decoded since last asked, and the files a stop left unread.
  void TakeDecoded(std::vector<DecodedFile>& files, std::vector<std::string>& unreached);
  // Closes everything and lets the thread go; the last job.
  void End();

  // Waits (up to bound) until every job asked so far has been carried out.
  bool WaitUntilSettled(std::chrono::milliseconds bound) const;

  // What the thread has learnt, safe from any thread.
  bool Failed() const { return failed_; }             // no device can be had: not asked again
  bool DeviceOpen() const { return open_; }
  bool DeviceJobsPending() const { return deviceJobs_ > 0; }  // opening or starting music: not yet silent
  bool AlsaLoaded() const { return alsaLoaded_; }
  bool PlayingThroughAlsa() const { return alsaPlaying_; }
  bool SdlLoaded() const { return sdlLoaded_; }
  bool MixerLoaded() const { return mixerLoaded_; }
  bool MusicPlaying() const { return mixer_.MusicPlaying(); }
  bool Decoding() const { return decoding_; }

 private:
  enum class Kind { kOpen, kQuiet, kMusicLoad, kMusicPlay, kMusicRelease, kDecode, kAlsaFailed, kEnd };
  struct Job {
    explicit Job(Kind k = Kind::kOpen) : kind(k) {}
    Kind kind;
    bool mixer = false;
    int id = 0;
    MixerOut::MidiBytes midi;
    std::string soundFont;
    std::vector<std::string> paths;
  };
  void Post(Job job);
  void Run();
  void Carry(Job& job);
  void Open(bool withMixer);
  void Close();
  void Quiet();
  void AlsaFailed(int generation);
  void Decode(const std::vector<std::string>& paths);

  AudioThreadOptions options_;
  AudioSource& source_;

  mutable std::mutex jobsMutex_;
  mutable std::condition_variable jobsReady_, settled_;
  std::deque<Job> jobs_;
  uint64_t posted_ = 0, finished_ = 0;
  bool inline_ = false;
  bool ended_ = false;
  std::thread thread_;

  std::atomic<bool> alsaLoaded_{false}, sdlLoaded_{false}, mixerLoaded_{false}, open_{false}, failed_{false};
  std::atomic<bool> alsaPlaying_{false}, decoding_{false}, stopDecoding_{false};
  std::atomic<int> deviceJobs_{0};
  std::mutex decodedMutex_;
  std::vector<DecodedFile> decodedFiles_;
  std::vector<std::string> unreached_;

  // The audio thread's own.
  SdlAudio sdl_;
  AlsaOut alsa_;
  SdlOut plain_;
  MixerOut mixer_;
  AudioOut* out_ = nullptr;  // the open device
};

}  // namespace vormika
