// The audio thread's queue and the choice of device: ALSA for the effects alone, SDL2 where ALSA fails, the
// mixer's device for music.
#include "sound/audio_thread.h"

#include "sound/effect_samples.h"

#include <new>
#include <optional>
#include <system_error>
#include <utility>

#ifdef __linux__
#include <pthread.h>
#endif

namespace vormika {

AudioThread::AudioThread(AudioThreadOptions options, AudioSource& source)
    : options_(std::move(options)),
      source_(source),
      sdl_(options_.sdlLibrary),
      alsa_(options_.alsaLibrary, [this](int generation) {
        Job job(Kind::kAlsaFailed);
        job.id = generation;
        Post(std::move(job));
      }),
      plain_(sdl_),
      mixer_(sdl_, options_.mixerLibrary) {}

AudioThread::~AudioThread() { End(); }

void AudioThread::End() {
  {
    std::lock_guard<std::mutex> lock(jobsMutex_);
    if (ended_) return;
    ended_ = true;
  }
  if (thread_.joinable()) {
    Post(Job(Kind::kEnd));
    thread_.join();
  } else if (posted_ > 0) {
    Post(Job(Kind::kEnd));  // the jobs ran here: so does the end
  }
}

void AudioThread::OpenDevice(bool withMixer) {
  ++deviceJobs_;
  Job job(Kind::kOpen);
  job.mixer = withMixer;
  Post(std::move(job));
}

void AudioThread::GoQuiet() { Post(Job(Kind::kQuiet)); }

void AudioThread::LoadMusic(int id, MixerOut::MidiBytes bytes, std::string soundFont) {
  ++deviceJobs_;
  Job job(Kind::kMusicLoad);
  job.id = id;
  job.midi = std::move(bytes);
  job.soundFont = std::move(soundFont);
  Post(std::move(job));
}

void AudioThread::PlayMusic(int id) {
  ++deviceJobs_;
  Job job(Kind::kMusicPlay);
  job.id = id;
  Post(std::move(job));
}

void AudioThread::ReleaseMusic(int id) {
  Job job(Kind::kMusicRelease);
  job.id = id;
  Post(std::move(job));
}

void AudioThread::DecodeBehind(std::vector<std::string> paths) {
  stopDecoding_ = false;
  decoding_ = true;
  Job job(Kind::kDecode);
  job.paths = std::move(paths);
  Post(std::move(job));
}

void AudioThread::TakeDecoded(std::vector<DecodedFile>& files, std::vector<std::string>& unreached) {
  std::lock_guard<std::mutex> lock(decodedMutex_);
  files.swap(decodedFiles_);
  unreached.swap(unreached_);
}

bool AudioThread::WaitUntilSettled(std::chrono::milliseconds bound) const {
  std::unique_lock<std::mutex> lock(jobsMutex_);
  return settled_.wait_for(lock, bound, [this] { return finished_ == posted_; });
}

void AudioThread::Post(Job job) {
  std::unique_lock<std::mutex> lock(jobsMutex_);
  ++posted_;
  if (!inline_ && !thread_.joinable()) {
    try {
      thread_ = std::thread([this] { Run(); });
    } catch (const std::system_error&) {
      inline_ = true;
    }
  }
  if (inline_) {
    lock.unlock();
    Carry(job);
    lock.lock();
    ++finished_;
    settled_.notify_all();
    return;
  }
  jobs_.push_back(std::move(job));
  jobsReady_.notify_one();
}

void AudioThread::Run() {
#ifdef __linux__
  pthread_setname_np(pthread_self(), "VormikaAudio");
#endif
  for (;;) {
    Job job;
    {
      std::unique_lock<std::mutex> lock(jobsMutex_);
      jobsReady_.wait(lock, [this] { return !jobs_.empty(); });
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    const bool end = job.kind == Kind::kEnd;
    Carry(job);
    {
      std::lock_guard<std::mutex> lock(jobsMutex_);
      ++finished_;
    }
    settled_.notify_all();
    if (end) return;
  }
}

void AudioThread::Carry(Job& job) {
  switch (job.kind) {
    case Kind::kOpen: Open(job.mixer); break;
    case Kind::kQuiet: Quiet(); break;
    case Kind::kMusicLoad:
      Open(true);
      mixer_.LoadMusic(job.id, std::move(job.midi), std::move(job.soundFont));
      break;
    case Kind::kMusicPlay:
      Open(true);
      mixer_.PlayMusic(job.id);
      break;
    case Kind::kMusicRelease: mixer_.ReleaseMusic(job.id); break;
    case Kind::kDecode: Decode(job.paths); break;
    case Kind::kAlsaFailed: AlsaFailed(job.id); break;
    case Kind::kEnd:
      Quiet();
      mixer_.Quit();
      break;
  }
  if (job.kind == Kind::kOpen || job.kind == Kind::kMusicLoad || job.kind == Kind::kMusicPlay) --deviceJobs_;
}

void AudioThread::Open(bool withMixer) {
  if (failed_) return;
  bool useMixer = false;
  if (withMixer && sdl_.Load()) {
    sdlLoaded_ = true;
    useMixer = mixer_.Load();
    mixerLoaded_ = useMixer;
  }
  if (useMixer) {
    // The mixer's device takes over, effects and all.
    if (out_ == &plain_ || out_ == &alsa_) Close();
  } else if (!out_ && !inline_) {
    // Effects alone need no SDL2. Without a thread of our own there is none to feed ALSA either: SDL2 then.
    const bool opened = alsa_.Open(options_.format, source_);
    alsaLoaded_ = alsa_.Loaded();
    if (opened) {
      out_ = &alsa_;
      alsaPlaying_ = true;
      open_ = true;
      return;
    }
  }
  if (out_) return;
  // A machine without the library or a device is not asked again on every sound.
  if (!sdl_.Load()) {
    failed_ = true;
    return;
  }
  sdlLoaded_ = true;
  AudioOut& out = useMixer ? static_cast<AudioOut&>(mixer_) : plain_;
  if (!out.Open(options_.format, source_)) {
    failed_ = true;
    return;
  }
  out_ = &out;
  open_ = true;
}

void AudioThread::Close() {
  if (out_) out_->Close();
  out_ = nullptr;
  alsaPlaying_ = false;
  open_ = false;
}

void AudioThread::Quiet() {
  Close();
  sdl_.Stop();
}

// The feeding thread found the device failed: closed, and SDL2 asked for in its place if it is still wanted.
void AudioThread::AlsaFailed(int generation) {
  alsa_.GiveUp();
  if (out_ != &alsa_ || generation != alsa_.Generation()) return;
  Close();
  Open(false);
}

// Asked to stop between files, so going quiet or the end of the program waits for one file at most.
void AudioThread::Decode(const std::vector<std::string>& paths) {
  for (size_t i = 0; i < paths.size(); ++i) {
    if (stopDecoding_) {
      std::lock_guard<std::mutex> lock(decodedMutex_);
      unreached_.insert(unreached_.end(), paths.begin() + static_cast<long>(i), paths.end());
      break;
    }
    DecodedFile decoded{paths[i], {}, nullptr};
    try {
      if (std::optional<SoundFile> file = ReadSoundFile(paths[i], kMaxWaveBytes)) {
        decoded.stamp = file->stamp;
        decoded.samples = DecodeEffect(*file, options_.format.frequency);
      }
    } catch (const std::bad_alloc&) {
      decoded.samples.reset();  // too big for memory now: left to the caller, who fails quietly as before
    }
    const bool done = decoded.samples != nullptr;
    {
      std::lock_guard<std::mutex> lock(decodedMutex_);
      decodedFiles_.push_back(std::move(decoded));
    }
    if (done && options_.decodedBehind) options_.decodedBehind(paths[i]);
  }
  decoding_ = false;
}

}  // namespace vormika
