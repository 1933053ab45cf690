// Composes the seven sound effects (additive synthesis) and the background music (a General MIDI file).
// Usage: compose_sounds <output folder>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Builds sounds as lists of doubles by summing decaying sine partials, then writes them as 16-bit
// mono WAV files, and builds a tune as timed MIDI events written as one multi-track file. An
// effect function makes a silent buffer and mixes notes into it with AddNote; WriteWave levels a
// copy and stores it. For the tune, ComposeMusic fills tracks in whatever order is handy, and
// EncodeTrack sorts them and turns absolute ticks into the gaps the format wants. The effects
// share the sample rate and the music shares the tick constants, so both must stay consistent
// throughout.
constexpr int kRate = 22050;
constexpr double kTwoPi = 2 * std::numbers::pi;
constexpr double kPeak = 0.8;  // about -2 dBFS: loud enough, never clipped
constexpr double kMaxRms = 0.25;  // dense brass and buzz would otherwise drown the bells

using Buffer = std::vector<double>;

// Equal temperament around MIDI note 69 at 440 Hz: 12 notes up doubles the frequency, so 81 gives
// 880 Hz and 60 about 261.6 Hz.
double NoteHz(int midi) { return 440.0 * std::pow(2.0, (midi - 69) / 12.0); }

struct Partial {
  double ratio;  // of the fundamental
  double amp;
  double decay;  // per second, exponential; 0 = sustained
};

// The effects fill this by position (partials, attack, release), so reordering the fields would
// silently change the sounds. AddNote divides by attack and release, so neither may be zero.
struct Voice {
  std::vector<Partial> partials;
  double attack = 0.005;  // s
  double release = 0.03;  // s, at the end of the note
  double vibratoHz = 0;
  double vibratoDepth = 0;  // fraction of the frequency
  double vibratoDelay = 0;  // s before the vibrato sets in
};

// The length is cut to whole samples: 1.0 s gives 22050 zeros. AddNote never grows the buffer, so
// this sets the final duration.
Buffer Silence(double seconds) { return Buffer(static_cast<size_t>(seconds * kRate), 0.0); }

// Adds one note of the voice; the phase is integrated so vibrato bends the pitch smoothly.
void AddNote(Buffer& out, double start, double length, double hz, const Voice& voice, double gain) {
  size_t first = static_cast<size_t>(start * kRate);
  size_t count = static_cast<size_t>(length * kRate);
  std::vector<double> phases(voice.partials.size(), 0.0);
  for (size_t i = 0; i < count && first + i < out.size(); ++i) {
    double t = double(i) / kRate;
    double left = length - t;
    // The lowest of full level, attack ramp and release ramp wins. With Bell's 0.002 s attack the
    // level is 0.5 after 0.001 s, and with its 0.08 s release it is 0.5 again 0.04 s before the
    // end.
    double env = std::min({1.0, t / voice.attack, left / voice.release});
    double vib = 1.0;
    if (voice.vibratoDepth > 0 && t > voice.vibratoDelay) {
      // Vibrato fades in over 0.15 s, so the pitch doesn't start to wobble abruptly.
      double ramp = std::min(1.0, (t - voice.vibratoDelay) / 0.15);
      vib += ramp * voice.vibratoDepth * std::sin(kTwoPi * voice.vibratoHz * (t - voice.vibratoDelay));
    }
    double sample = 0;
    for (size_t k = 0; k < voice.partials.size(); ++k) {
      const Partial& p = voice.partials[k];
      double f = hz * p.ratio * vib;
      // For the C6 in Fanfare, at about 1046.5 Hz, harmonics 11 to 14 start at 11511 Hz and are
      // skipped, while the tenth at 10465 Hz still sounds.
      if (f >= kRate / 2.0) continue;  // nothing above Nyquist, so no aliasing
      phases[k] += kTwoPi * f / kRate;
      sample += p.amp * std::exp(-p.decay * t) * std::sin(phases[k]);
    }
    out[first + i] += gain * env * sample;
  }
}

// A fixed-seed noise source, so every build writes the same files.
struct Noise {
  uint32_t state = 0x2545F491u;
  double Next() {
    state = state * 1664525u + 1013904223u;
    // Takes the upper 24 bits, because the low bits of such a generator repeat quickly. Dividing
    // by 2^23 gives 0 up to just under 2, and subtracting 1 centres it on zero.
    return (state >> 8) / double(1u << 23) - 1.0;
  }
};

void Normalise(Buffer& buffer) {
  double peak = 0;
  for (double s : buffer) peak = std::max(peak, std::abs(s));
  // Silent and empty buffers leave here, which keeps the divisions by peak and by size below from
  // dividing by zero.
  if (peak == 0) return;
  double sum = 0;
  for (double s : buffer) sum += s * s;
  double rms = std::sqrt(sum / buffer.size()) * kPeak / peak;
  // Scales the peak to 0.8, then turns down further if the sound is still too dense. A peak of 2
  // with RMS 1 would become RMS 0.4, so the gain drops from 0.4 to 0.25 and the peak ends at 0.5.
  double gain = kPeak / peak * std::min(1.0, kMaxRms / rms);
  for (double& s : buffer) s *= gain;
}

// A band-limited sawtooth-like tone for brass and buzzer: harmonics falling as 1/k^slope.
std::vector<Partial> Harmonics(int count, double slope, double decay = 0) {
  std::vector<Partial> partials;
  // Decay grows with the harmonic number, so upper harmonics would die sooner; with the default 0
  // the tone is sustained.
  for (int k = 1; k <= count; ++k) partials.push_back({double(k), 1.0 / std::pow(k, slope), decay * k});
  return partials;
}

Voice Bell() {
  // Inharmonic partials of a small bell; the high ones die first.
  return Voice{{{1.0, 1.0, 2.2}, {2.0, 0.45, 3.5}, {2.76, 0.35, 5.0}, {4.07, 0.18, 7.0}, {5.4, 0.1, 9.0}},
               0.002, 0.08};
}

Voice Brass() {
  Voice v{Harmonics(14, 1.3), 0.025, 0.06};
  v.vibratoHz = 5.5;
  v.vibratoDepth = 0.006;
  // Notes shorter than this, such as the 0.11 s ones in Fanfare, stay perfectly steady.
  v.vibratoDelay = 0.25;
  return v;
}

Buffer Ding() {
  Buffer b = Silence(1.4);
  AddNote(b, 0.0, 1.4, NoteHz(84), Bell(), 1.0);   // C6
  AddNote(b, 0.0, 1.4, NoteHz(91), Bell(), 0.25);  // G6, a fifth above, for sweetness
  return b;
}

Buffer Buzzer() {
  Buffer b = Silence(0.75);
  Voice v{Harmonics(60, 1.0), 0.008, 0.05};
  AddNote(b, 0.0, 0.75, 98.0, v, 1.0);
  // The fundamentals differ by 5.5 Hz and the k-th harmonics by k times that, so the beating gets
  // faster higher up.
  AddNote(b, 0.0, 0.75, 103.5, v, 0.8);  // detuned: the beating gives the rasp
  return b;
}

Buffer Click() {
  Buffer b = Silence(0.06);
  Voice wood{{{1.0, 1.0, 90}, {2.3, 0.5, 140}, {3.9, 0.25, 200}}, 0.0005, 0.01};
  AddNote(b, 0.0, 0.06, 1600.0, wood, 1.0);
  Noise noise;
  // A burst of noise over the first 4 ms, 88 samples, fading linearly to almost nothing, gives the
  // hit its sharp edge.
  for (size_t i = 0; i < static_cast<size_t>(0.004 * kRate); ++i) b[i] += 0.5 * noise.Next() * (1.0 - i / (0.004 * kRate));
  return b;
}

Buffer SadDescent() {
  // Four falling semitones, the last one long and wavering.
  Buffer b = Silence(2.3);
  Voice v = Brass();
  const int notes[] = {67, 66, 65};
  // Transposed an octave down, the notes sound as 55, 54 and 53. Starting every 0.38 s but lasting
  // 0.34 s, they leave a short gap between them.
  for (int i = 0; i < 3; ++i) AddNote(b, i * 0.38, 0.34, NoteHz(notes[i] - 12), v, 1.0);
  Voice last = v;
  last.vibratoDepth = 0.02;
  last.vibratoHz = 4.5;
  last.vibratoDelay = 0.2;
  last.release = 0.5;
  // Starts at 1.14 s and ends at 2.24 s, so its half-second release finishes inside the 2.3 s
  // buffer.
  AddNote(b, 3 * 0.38, 1.1, NoteHz(64 - 12), last, 1.0);
  return b;
}

Buffer BrightArpeggio() {
  Buffer b = Silence(1.0);
  Voice pluck{{{1.0, 1.0, 4.0}, {2.0, 0.5, 6.0}, {3.0, 0.25, 9.0}, {4.0, 0.12, 12.0}}, 0.002, 0.06};
  const int notes[] = {72, 76, 79, 84, 88};  // C major, rising over two octaves
  // The length shrinks by the start time, so the five notes pile up into a chord and end together
  // at 1.0 s.
  for (int i = 0; i < 5; ++i) AddNote(b, i * 0.075, 1.0 - i * 0.075, NoteHz(notes[i]), pluck, 1.0);
  return b;
}

Buffer StartChime() {
  Buffer b = Silence(2.2);
  Voice soft = Bell();
  // Changes this copy of the bell so that it rings longer: the first partial's decay goes from 2.2
  // to 1.32 per second.
  for (Partial& p : soft.partials) p.decay *= 0.6;
  soft.attack = 0.01;
  const int notes[] = {67, 71, 74, 79};  // G major
  for (int i = 0; i < 4; ++i) AddNote(b, i * 0.16, 2.2 - i * 0.16, NoteHz(notes[i]), soft, 0.8);
  return b;
}

Buffer Fanfare() {
  Buffer b = Silence(2.4);
  Voice v = Brass();
  // Running start time: the three short notes bring it to 0.42, the long one to 0.78 and the
  // pickup to 0.92, leaving 1.48 s for the closing chord.
  double t = 0;
  for (int i = 0; i < 3; ++i, t += 0.14) AddNote(b, t, 0.11, NoteHz(67), v, 1.0);  // ta-ta-ta
  AddNote(b, t, 0.32, NoteHz(72), v, 1.0);
  t += 0.36;
  AddNote(b, t, 0.12, NoteHz(67), v, 0.9);
  t += 0.14;
  Voice held = v;
  held.release = 0.35;
  for (int note : {72, 76, 79, 84}) AddNote(b, t, 2.4 - t, NoteHz(note), held, note == 84 ? 0.8 : 0.55);
  return b;
}

// Lowest byte first, as WAV requires: 22050 is 0x5622 and goes out in four bytes as 22 56 00 00.
void PutLe(std::ostream& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Takes the buffer by value, so levelling leaves the caller's sound as it was.
bool WriteWave(const std::string& path, Buffer buffer) {
  Normalise(buffer);
  std::ofstream out(path, std::ios::binary);
  uint32_t dataBytes = static_cast<uint32_t>(buffer.size() * 2);
  out << "RIFF";
  // The RIFF size excludes its own first 8 bytes: the header is 44 bytes, leaving 36 plus the
  // samples.
  PutLe(out, 36 + dataBytes, 4);
  out << "WAVEfmt ";
  PutLe(out, 16, 4);
  PutLe(out, 1, 2);  // PCM
  PutLe(out, 1, 2);  // mono
  PutLe(out, kRate, 4);
  PutLe(out, kRate * 2, 4);
  PutLe(out, 2, 2);
  PutLe(out, 16, 2);
  out << "data";
  PutLe(out, dataBytes, 4);
  for (double s : buffer) {
    long v = std::lround(std::clamp(s, -1.0, 1.0) * 32767);
    // Going through int16_t and then uint16_t keeps the two's complement bits, so -1 is written as
    // FF FF.
    PutLe(out, static_cast<uint16_t>(static_cast<int16_t>(v)), 2);
  }
  return static_cast<bool>(out);
}

// ---- Music: a Standard MIDI File, format 1 ----

constexpr int kTicks = 480;  // per quarter note
constexpr int kEighth = kTicks / 2;
constexpr int kBar = 4 * kTicks;
constexpr int kBpm = 132;

struct Event {
  int tick;
  int order;  // note-offs before note-ons at the same tick
  std::vector<uint8_t> bytes;
};

struct Track {
  std::vector<Event> events;
  void Add(int tick, std::vector<uint8_t> bytes, int order = 1) { events.push_back({tick, order, std::move(bytes)}); }
  // The channel fills the low four bits of the status byte, so it must be 0 to 15; drums on 9
  // start with 0x99. The note-off gets order 0 to sort ahead of a note-on at its tick.
  void Note(int channel, int tick, int length, int key, int velocity) {
    Add(tick, {uint8_t(0x90 | channel), uint8_t(key), uint8_t(velocity)});
    Add(tick + length, {uint8_t(0x80 | channel), uint8_t(key), 0}, 0);
  }
};

// Splits the value into groups of 7 bits, lowest first, then emits them in reverse with the top
// bit set on all but the last. 240 becomes 81 70, and 0 still yields one byte.
void PutVarLen(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t bytes[5];
  int n = 0;
  do {
    bytes[n++] = value & 0x7F;
    value >>= 7;
  } while (value);
  while (n--) out.push_back(bytes[n] | (n ? 0x80 : 0));
}

// Sorts its own copy. At tick 49920 the bass releases key 36 and strikes it again for the final
// chord; with the release second, the new note would be cut off at once. The stable sort also
// keeps program changes ahead of notes added later at the same tick and order.
std::vector<uint8_t> EncodeTrack(Track track) {
  std::stable_sort(track.events.begin(), track.events.end(), [](const Event& a, const Event& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  std::vector<uint8_t> data;
  int last = 0;
  for (const Event& e : track.events) {
    // Stores the gap since the previous event; sorting guarantees it is never negative, which the
    // unsigned encoding relies on.
    PutVarLen(data, e.tick - last);
    last = e.tick;
    data.insert(data.end(), e.bytes.begin(), e.bytes.end());
  }
  data.insert(data.end(), {0x00, 0xFF, 0x2F, 0x00});  // end of track
  return data;
}

bool WriteMidi(const std::string& path, const std::vector<Track>& tracks) {
  std::ofstream out(path, std::ios::binary);
  // MIDI stores its numbers highest byte first, the opposite of PutLe.
  auto be = [&](uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.put(static_cast<char>((v >> (8 * i)) & 0xFF));
  };
  out << "MThd";
  be(6, 4);
  be(1, 2);
  be(static_cast<uint32_t>(tracks.size()), 2);
  be(kTicks, 2);
  for (const Track& t : tracks) {
    // The chunk length comes before the data, so the track is encoded in memory first.
    std::vector<uint8_t> data = EncodeTrack(t);
    out << "MTrk";
    be(static_cast<uint32_t>(data.size()), 4);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
  }
  return static_cast<bool>(out);
}

// C4 gives 0 + 12 * 5 = 60 and Bb3 gives 11 - 1 + 48 = 58. An unknown letter or a missing octave
// throws.
int ParsePitch(const std::string& name) {
  static const std::map<char, int> steps{{'C', 0}, {'D', 2}, {'E', 4}, {'F', 5}, {'G', 7}, {'A', 9}, {'B', 11}};
  int pitch = steps.at(name[0]);
  size_t i = 1;
  if (name[i] == '#') pitch += 1, ++i;
  if (name[i] == 'b') pitch -= 1, ++i;
  return pitch + 12 * (std::stoi(name.substr(i)) + 1);
}

// A melody written as "E5:2 G5:2 r:2 ...": pitch (or r for a rest) and length in eighths.
int AddMelody(Track& track, int channel, int tick, const std::string& text, int velocity) {
  std::istringstream in(text);
  for (std::string word; in >> word;) {
    size_t colon = word.find(':');
    int length = std::stoi(word.substr(colon + 1)) * kEighth;
    std::string pitch = word.substr(0, colon);
    // Sounds for nine tenths of its length, 432 of 480 ticks for a quarter note, so repeated
    // pitches stay separate. The position still advances by the full length, for rests too.
    if (pitch != "r") track.Note(channel, tick, length * 9 / 10, ParsePitch(pitch), velocity);
    tick += length;
  }
  return tick;
}

struct Chord {
  int bass;                  // root for the bass, around the second octave
  std::vector<int> notes;    // the triad for the afterbeats
};

const std::map<std::string, Chord>& Chords() {
  // The triads are inverted to stay within notes 57 to 67, so the chords change without large
  // jumps.
  static const std::map<std::string, Chord> chords{
      {"C", {36, {60, 64, 67}}}, {"Dm", {38, {57, 62, 65}}}, {"Em", {40, {59, 64, 67}}},
      {"F", {41, {57, 60, 65}}}, {"G", {43, {59, 62, 67}}},  {"G7", {43, {59, 65, 67}}},
      {"Am", {45, {57, 60, 64}}}};
  return chords;
}

std::vector<Track> ComposeMusic() {
  // Channels count from 0 here, and 9 is General MIDI's percussion channel, which is why the drums
  // get no program change.
  enum { kMelody = 0, kBass = 1, kKeys = 2, kDrums = 9 };
  Track meta, melody, bass, keys, drums;
  uint32_t tempo = 60000000 / kBpm;
  // Tempo is microseconds per quarter note in three bytes: 60000000 / 132 = 454545, written as 06
  // EF 91.
  meta.Add(0, {0xFF, 0x51, 0x03, uint8_t(tempo >> 16), uint8_t(tempo >> 8), uint8_t(tempo)});
  meta.Add(0, {0xFF, 0x58, 0x04, 4, 2, 24, 8});  // 4/4
  melody.Add(0, {0xC0 | kMelody, 73});           // flute
  bass.Add(0, {0xC0 | kBass, 33});               // electric bass
  keys.Add(0, {0xC0 | kKeys, 4});                // electric piano
  keys.Add(0, {0xB0 | kKeys, 7, 70});            // quieter than the tune

  // Must add up to 64 eighths, eight bars, to stay in step with the 16 half-bar chords in chordsA;
  // partB and ending keep the same length.
  const std::string partA =
      "E5:2 G5:2 C6:3 B5:1  A5:2 G5:2 E5:4  F5:2 A5:2 C6:2 A5:2  G5:6 r:2 "
      "E5:2 G5:2 C6:3 D6:1  E6:2 D6:2 C6:2 A5:2  A5:2 C6:2 B5:2 D6:2  C6:6 r:2 ";
  const std::string partB =
      "A5:1 A5:1 C6:2 A5:2 F5:2  G5:1 G5:1 B5:2 D6:4  E6:2 D6:2 B5:2 G5:2  A5:3 B5:1 C6:4 "
      "D6:2 C6:2 A5:2 F5:2  G5:2 B5:2 D6:4  E6:2 D6:1 C6:1 G5:2 E5:2  F5:2 D5:2 B4:2 G4:2 ";
  const std::string ending =
      "E5:2 G5:2 C6:3 B5:1  A5:2 G5:2 E5:4  F5:2 A5:2 C6:2 A5:2  G5:6 r:2 "
      "E5:2 G5:2 C6:3 D6:1  E6:2 D6:2 C6:2 A5:2  A5:2 C6:2 B5:2 D6:2  C6:8 ";
  // One chord per half bar.
  const std::vector<std::string> chordsA{"C", "C", "Am", "Am", "F", "F", "G", "G",
                                         "C", "C", "Am", "Am", "F", "G", "C", "C"};
  const std::vector<std::string> chordsB{"F", "F", "G", "G", "Em", "Em", "Am", "Am",
                                         "Dm", "Dm", "G", "G", "C", "C", "G7", "G7"};

  const int intro = 2 * kBar;
  int tick = AddMelody(melody, kMelody, intro, partA, 96);
  tick = AddMelody(melody, kMelody, tick, partB, 100);
  // With two bars of intro and three parts of eight, this is 26 bars, or tick 49920. The 52
  // entries in halves span the same length.
  int end = AddMelody(melody, kMelody, tick, ending, 100);

  std::vector<std::string> halves{"C", "C", "G", "G"};  // the intro
  for (const auto* part : {&chordsA, &chordsB, &chordsA}) halves.insert(halves.end(), part->begin(), part->end());
  for (size_t h = 0; h < halves.size(); ++h) {
    const Chord& chord = Chords().at(halves[h]);
    int at = static_cast<int>(h) * 2 * kTicks;
    bool last = h + 1 == halves.size();
    // Oom-pah: root on the beat, fifth after it; chord stabs on the afterbeat.
    bass.Note(kBass, at, last ? 2 * kTicks : kTicks * 9 / 10, chord.bass, 100);
    if (!last) bass.Note(kBass, at + kTicks, kTicks * 9 / 10, chord.bass + 7, 88);
    for (int note : chord.notes) keys.Note(kKeys, at + kTicks, last ? kTicks * 2 : kEighth, note, 64);
  }
  // The final chord rings a little.
  bass.Note(kBass, end, 2 * kTicks, 36, 100);
  for (int note : Chords().at("C").notes) keys.Note(kKeys, end, 2 * kTicks, note, 70);

  const int kKick = 36, kSnare = 38, kHat = 42, kCrash = 49;
  int bars = (end - 0) / kBar;
  for (int bar = 0; bar < bars; ++bar) {
    int at = bar * kBar;
    // In C++ this is negative for the two intro bars, hence the bar >= 2 tests. Sections start at
    // bars 2, 10 and 18, and fills land in bars 9, 17 and 25.
    int inSection = (bar - 2) % 8;
    bool sectionStart = bar == 0 || (bar >= 2 && inSection == 0);
    bool fill = bar >= 2 && inSection == 7;
    if (sectionStart) drums.Note(kDrums, at, kTicks, kCrash, 96);
    for (int e = 0; e < 8; ++e) drums.Note(kDrums, at + e * kEighth, kEighth / 2, kHat, e % 2 ? 60 : 80);
    drums.Note(kDrums, at, kEighth, kKick, 110);
    drums.Note(kDrums, at + 2 * kTicks, kEighth, kKick, 104);
    drums.Note(kDrums, at + kTicks, kEighth, kSnare, 96);
    if (fill) {
      // Three snare hits with velocities 110, 116 and 122 lead into the next section, replacing
      // the single hit on beat four.
      for (int e = 5; e < 8; ++e) drums.Note(kDrums, at + e * kEighth, kEighth / 2, kSnare, 80 + 6 * e);
    } else {
      drums.Note(kDrums, at + 3 * kTicks, kEighth, kSnare, 96);
    }
  }
  drums.Note(kDrums, end, kTicks, kCrash, 100);
  drums.Note(kDrums, end, kEighth, kKick, 110);
  // The tempo track goes first, where a format 1 file is expected to carry its tempo map.
  return {meta, melody, bass, keys, drums};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: compose_sounds <output folder>\n";
    return 2;
  }
  std::string dir = argv[1];
  if (!dir.empty() && dir.back() != '/') dir += '/';
  // The position here decides the file number: Ding becomes vormika1.wav and Fanfare vormika7.wav,
  // so reordering would swap the sounds.
  const std::vector<Buffer> effects{Ding(), Buzzer(), Click(), SadDescent(), BrightArpeggio(), StartChime(),
                                    Fanfare()};
  bool ok = true;
  for (size_t i = 0; i < effects.size(); ++i) {
    std::string path = dir + "vormika" + std::to_string(i + 1) + ".wav";
    if (!WriteWave(path, effects[i])) {
      std::cerr << "compose_sounds: cannot write " << path << "\n";
      // A failed file doesn't stop the rest; the failure shows up in the exit code, 1, apart from
      // the 2 for wrong usage. The output folder must already exist, as opening a file doesn't
      // create it.
      ok = false;
    }
  }
  if (!WriteMidi(dir + "vormika1.mid", ComposeMusic())) {
    std::cerr << "compose_sounds: cannot write " << dir << "vormika1.mid\n";
    ok = false;
  }
  return ok ? 0 : 1;
}
