// One audio device that plays what the interpreter mixes: ALSA's, SDL2's, or SDL2_mixer's with the music under
// the effects. The interpreter's audio thread opens and closes it; the device's own thread asks for buffers.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vormika {

// The device plays 16-bit mono at the effects' own rate, one buffer mixed at a time.
struct AudioFormat {
  int frequency = 22050;
  int bufferFrames = 512;
};

// Adds the next n samples into out, which holds silence or the music the mixer plays under them. Called on the
// device's thread, buffer after buffer, for as long as the device is open.
class AudioSource {
 public:
  virtual void MixInto(int16_t* out, size_t n) = 0;

 protected:
  ~AudioSource() = default;
};

class AudioOut {
 public:
  virtual ~AudioOut() = default;
  // Opens the device and starts it playing source; false, with nothing left open, where it does not open.
  virtual bool Open(const AudioFormat& format, AudioSource& source) = 0;
  // Stops the device and closes it; harmless when it is not open.
  virtual void Close() = 0;
};

}  // namespace vormika
