// ALSA's default device at the effects' own format, fed by a thread of its own. A real device waits inside the
// write; one that does not (a file, the null device) is paced by the clock so it runs no further ahead than its
// buffer and one of ours.
#include "sound/alsa_out.h"

#include "sound/alsa_api.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#endif

namespace vormika {

AlsaOut::AlsaOut(std::string library, FailureReport failed)
    : library_(std::move(library)), failed_(std::move(failed)) {}

AlsaOut::~AlsaOut() {
  StopFeeding();
  if (pcm_) alsa_->PcmClose(pcm_);
}

long AlsaOut::FramesSince(Clock::time_point start, Clock::time_point now) const {
  return static_cast<long>(std::chrono::duration<double>(now - start).count() * format_.frequency);
}

// How long to wait before the next buffer may be written; zero when it may go at once.
std::chrono::microseconds AlsaOut::Pause() const {
  const long ahead = writtenFrames_ - FramesSince(paceStart_, Clock::now());
  if (ahead <= AheadLimit()) return std::chrono::microseconds(0);
  return std::chrono::microseconds((ahead - AheadLimit()) * 1000000L / format_.frequency + 1);
}

// Writes all of one buffer; false if the device failed and could not be brought back.
bool AlsaOut::Write(const int16_t* samples, long frames) {
  int recoveries = 0;
  while (frames > 0) {
    const long n = alsa_->PcmWritei(pcm_, samples, static_cast<unsigned long>(frames));
    if (n == -EAGAIN || n == -EINTR) continue;
    if (n < 0) {
      // An underrun (after a stall), or a suspend: prepared again, and the buffer written once more.
      if (++recoveries > 3 || alsa_->PcmRecover(pcm_, static_cast<int>(n), 1) < 0) return false;
      continue;
    }
    samples += n;
    frames -= n;
  }
  return true;
}

// Mixes one buffer and writes it; false if the device failed.
bool AlsaOut::FeedOnce() {
  std::fill(chunk_.begin(), chunk_.end(), int16_t{0});
  source_->MixInto(chunk_.data(), chunk_.size());
  const auto before = Clock::now();
  if (!Write(chunk_.data(), static_cast<long>(chunk_.size()))) return false;
  const auto now = Clock::now();
  writtenFrames_ += static_cast<long>(chunk_.size());
  const long elapsed = FramesSince(paceStart_, now);
  const bool waited = FramesSince(before, now) * 4 >= static_cast<long>(chunk_.size());
  // Kept by the device, or fallen behind (the thread was held up): the pace starts again from here.
  if (waited || writtenFrames_ - elapsed < -ringFrames_) {
    paceStart_ = now;
    writtenFrames_ = ringFrames_;
  }
  return true;
}

void AlsaOut::Feed() {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "VormikaOutput");
#endif
  std::unique_lock<std::mutex> lock(feederMutex_);
  while (!feederStop_) {
    if (const auto pause = Pause(); pause.count() > 0) {
      feederWake_.wait_for(lock, pause, [this] { return feederStop_; });
      continue;
    }
    lock.unlock();
    const bool fed = FeedOnce();
    lock.lock();
    if (!fed) {
      // The owner closes it; this thread only reports.
      const int generation = generation_;
      lock.unlock();
      if (failed_) failed_(generation);
      return;
    }
  }
}

void AlsaOut::StopFeeding() {
  if (!feeder_.joinable()) return;
  {
    std::lock_guard<std::mutex> lock(feederMutex_);
    feederStop_ = true;
  }
  feederWake_.notify_all();
  feeder_.join();
}

void AlsaOut::Close() {
  StopFeeding();
  if (!alsa_) return;
  if (pcm_) {
    alsa_->PcmDrop(pcm_);
    alsa_->PcmClose(pcm_);
  }
  pcm_ = nullptr;
  // The library's parsed configuration is let go too; the next open reads it again.
  alsa_->ConfigUpdateFreeGlobal();
  chunk_ = {};
}

bool AlsaOut::Open(const AudioFormat& format, AudioSource& source) {
  if (givenUp_) return false;
  if (!alsa_) {
    alsa_ = LoadAlsaApi(library_);
    if (!alsa_) {
      givenUp_ = true;
      return false;
    }
  }
  format_ = format;
  source_ = &source;
  const int sampleFormat = std::endian::native == std::endian::little ? kAlsaFormatS16Le : kAlsaFormatS16Be;
  // Two of our buffers in the device: a new sound is heard within about that.
  const unsigned latencyUs =
      static_cast<unsigned>(2LL * format.bufferFrames * 1000000LL / format.frequency);
  bool ok = alsa_->PcmOpen(&pcm_, "default", kAlsaStreamPlayback, 0) == 0;
  unsigned long ring = 0, period = 0;
  // The library converts for hardware that wants another format or rate.
  ok = ok && alsa_->PcmSetParams(pcm_, sampleFormat, kAlsaAccessRwInterleaved, 1,
                                 static_cast<unsigned>(format.frequency), 1, latencyUs) == 0;
  ok = ok && alsa_->PcmGetParams(pcm_, &ring, &period) == 0;
  if (ok) {
    ringFrames_ = static_cast<long>(ring);
    chunk_.assign(static_cast<size_t>(format.bufferFrames), 0);
    paceStart_ = Clock::now();
    writtenFrames_ = 0;
    // The device starts once its buffer is full, so one that refuses the first samples is found out before
    // anyone is told it is open; one that fails later is found by the feeding thread. The first buffer carries
    // what was asked for before the open.
    for (long fed = 0; ok && fed < ringFrames_; fed += format.bufferFrames) ok = FeedOnce();
  }
  if (ok) {
    feederStop_ = false;
    ++generation_;
    try {
      feeder_ = std::thread([this] { Feed(); });
    } catch (const std::system_error&) {
      ok = false;
    }
  }
  if (!ok) {
    Close();
    givenUp_ = true;
    return false;
  }
  return true;
}

}  // namespace vormika
