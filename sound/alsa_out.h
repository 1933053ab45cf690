// The effects written straight to ALSA's default device by a thread of ours, with libasound loaded at the first
// open. Once it has failed (no library, no device, writes that fail) it is not tried again.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/audio_out.h"

namespace vormika {

struct AlsaApi;
struct AlsaPcm;

class AlsaOut : public AudioOut {
 public:
  // Told on the feeding thread when the device fails past recovery, with the generation of the device that did;
  // whoever owns the device closes it (never from inside the report).
  using FailureReport = std::function<void(int generation)>;

  AlsaOut(std::string library, FailureReport failed);
  ~AlsaOut() override;
  AlsaOut(const AlsaOut&) = delete;
  AlsaOut& operator=(const AlsaOut&) = delete;

  // The device's buffer is filled here before it returns, so a device that refuses samples is found out at once.
  bool Open(const AudioFormat& format, AudioSource& source) override;
  void Close() override;

  // Whether libasound was loaded.
  bool Loaded() const { return alsa_ != nullptr; }
  // Never opened again: after a failure reported by the feeding thread, say.
  void GiveUp() { givenUp_ = true; }
  // Counts the devices opened, so a late report of an old one is told apart.
  int Generation() const { return generation_; }

 private:
  using Clock = std::chrono::steady_clock;
  long AheadLimit() const { return ringFrames_ + static_cast<long>(chunk_.size()); }
  long FramesSince(Clock::time_point start, Clock::time_point now) const;
  std::chrono::microseconds Pause() const;
  bool Write(const int16_t* samples, long frames);
  bool FeedOnce();
  void Feed();
  void StopFeeding();

  std::string library_;
  FailureReport failed_;
  const AlsaApi* alsa_ = nullptr;
  bool givenUp_ = false;
  AudioFormat format_;
  AudioSource* source_ = nullptr;

  // The device, one buffer being mixed, and the pace kept when the device takes samples faster than it plays
  // them (a file or null device never makes a write wait). While the device is open a thread of its own feeds
  // it, so the audio thread's jobs (decoding the effects behind the first) never hold the sound up.
  AlsaPcm* pcm_ = nullptr;
  int generation_ = 0;
  std::vector<int16_t> chunk_;
  long ringFrames_ = 0;     // what the device holds
  long writtenFrames_ = 0;  // since paceStart_
  Clock::time_point paceStart_{};
  std::thread feeder_;
  std::mutex feederMutex_;
  std::condition_variable feederWake_;
  bool feederStop_ = false;
};

}  // namespace vormika
