// Replay bytes: version, level, ten ice temperatures, then unsigned LEB128 numbers and one byte per event's kind.
#include "replay/replay.h"

namespace vormika::replay {
namespace {

// Turns a replay into bytes, the bytes into base64url text, and both back again. Encode writes the
// fields in the order in which Decode reads them through Reader, so the two must change together.
// Decode tests each field as it is read and returns the first failure as a DecodeError. EncodeText
// and DecodeText join the byte and text layers.
void PutNumber(std::string& out, std::uint32_t value) {
  // The low seven bits go first, and 0x80 says that more follow: 300 becomes 0xAC 0x02.
  while (value >= 0x80) {
    out += static_cast<char>((value & 0x7F) | 0x80);
    value >>= 7;
  }
  out += static_cast<char>(value);
}

// A forward-only cursor over bytes it does not own, so the viewed bytes must outlive it. A failed
// read returns false and the caller must stop there.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : bytes_(bytes) {}
  bool Byte(std::uint8_t& value) {
    if (at_ >= bytes_.size()) return false;
    value = static_cast<std::uint8_t>(bytes_[at_++]);
    return true;
  }
  // At most three bytes and never padded: every number has one encoding, so a replay has one too.
  bool Number(std::uint32_t& value, std::uint32_t max) {
    value = 0;
    for (int shift = 0; shift < 21; shift += 7) {
      std::uint8_t b;
      if (!Byte(b)) return false;
      // A zero byte after the first adds nothing to the value: 0x80 0x00 would be a second
      // spelling of 0.
      if (shift > 0 && b == 0) return false;
      value |= static_cast<std::uint32_t>(b & 0x7F) << shift;
      if (!(b & 0x80)) return value <= max;
    }
    // The third byte still announced another. Three bytes hold values up to 2,097,151, which
    // covers kMaxGoTick.
    return false;
  }
  bool AtEnd() const { return at_ == bytes_.size(); }

 private:
  std::string_view bytes_;
  std::size_t at_ = 0;
};

// Shares a byte with the point, in the top bit: releasing point 3 is written 0x83.
constexpr std::uint8_t kRelease = 0x80;
constexpr std::uint8_t kFoul = 0x01;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Inverse of kAlphabet, so the ranges must keep its order; -1 marks a character outside it.
int SextetOf(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '-') return 62;
  if (c == '_') return 63;
  return -1;
}

DecodeError Error(std::string reason) { return {std::move(reason)}; }

}  // namespace

// Fields are written unchecked, so the replay must already keep the ranges that Decode enforces.
std::string Encode(const Replay& r) {
  std::string out;
  // An event within the bounds takes at most three bytes: two for a tick up to 1000 and one for
  // its point and kind.
  out.reserve(20 + 3 * r.events.size());
  out += static_cast<char>(kFormatVersion);
  out += static_cast<char>(r.level);
  for (int t : r.ice) out += static_cast<char>(t);
  PutNumber(out, r.goTick);
  PutNumber(out, static_cast<std::uint32_t>(r.score));
  PutNumber(out, static_cast<std::uint32_t>(r.stopLeft));
  out += static_cast<char>(r.foul ? kFoul : 0);
  PutNumber(out, static_cast<std::uint32_t>(r.events.size()));
  for (const SweepEvent& e : r.events) {
    PutNumber(out, e.tick);
    out += static_cast<char>(e.point | (e.release ? kRelease : 0));
  }
  return out;
}

std::variant<Replay, DecodeError> Decode(std::string_view bytes) {
  if (bytes.size() > kMaxBytes) return Error("the replay is longer than " + std::to_string(kMaxBytes) + " bytes");
  Reader in(bytes);
  Replay r;
  std::uint8_t b;
  if (!in.Byte(b)) return Error("the replay is empty");
  if (b != kFormatVersion) return Error("unknown replay format version " + std::to_string(b));
  if (!in.Byte(b)) return Error("the replay is cut short");
  if (b < 1 || b > 4) return Error("the level is not 1 to 4");
  r.level = b;
  for (int& t : r.ice) {
    if (!in.Byte(b)) return Error("the replay is cut short");
    if (b > 100) return Error("an ice temperature is above 100");
    t = b;
  }
  std::uint32_t n;
  if (!in.Number(r.goTick, kMaxGoTick)) return Error("the GO! tick is cut short or past its bound");
  if (!in.Number(n, 1000)) return Error("the score is cut short or above 1000");
  r.score = static_cast<int>(n);
  if (!in.Number(n, 0xFFFF)) return Error("the stop position is cut short or out of range");
  r.stopLeft = static_cast<int>(n);
  if (!in.Byte(b)) return Error("the replay is cut short");
  // Refusing the unused bits keeps one encoding for each replay.
  if (b & ~kFoul) return Error("unknown flags");
  r.foul = b & kFoul;
  std::uint32_t count;
  if (!in.Number(count, kMaxEvents)) return Error("the event count is cut short or past its bound");
  // The count is already held to kMaxEvents, which limits what this can allocate.
  r.events.reserve(count);
  std::uint32_t last = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    SweepEvent e;
    if (!in.Number(e.tick, kMaxRunTicks)) return Error("an event's tick is cut short or past the tick bound");
    // Equal ticks pass, since several sweeps may fall between the same two run ticks.
    if (e.tick < last) return Error("the events' ticks are out of order");
    last = e.tick;
    if (!in.Byte(b)) return Error("the replay is cut short");
    e.release = b & kRelease;
    e.point = b & ~kRelease;
    // With the release bit masked off the point is 0 to 127, so only the upper bound needs a test.
    if (e.point >= kPoints) return Error("an event names no sweeping point");
    r.events.push_back(e);
  }
  if (!in.AtEnd()) return Error("bytes follow the last event");
  return r;
}

std::string ToText(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16 | static_cast<std::uint8_t>(bytes[i + 1]) << 8 |
                            static_cast<std::uint8_t>(bytes[i + 2]);
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    out += kAlphabet[(v >> 6) & 63];
    out += kAlphabet[v & 63];
  }
  const std::size_t rest = bytes.size() - i;
  // One byte left over becomes two characters and two become three, with no padding. The unused
  // low bits are zero, as FromText requires.
  if (rest > 0) {
    std::uint32_t v = static_cast<std::uint8_t>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<std::uint8_t>(bytes[i + 1]) << 8;
    out += kAlphabet[v >> 18];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

bool FromText(std::string_view text, std::size_t maxBytes, std::string& bytes) {
  bytes.clear();
  // A single character left over carries six bits, too few for a byte, so that length is refused.
  // The rest computes the decoded size: 7 characters give 3 + 2 = 5 bytes.
  if (text.size() % 4 == 1 || text.size() / 4 * 3 + (text.size() % 4 ? text.size() % 4 - 1 : 0) > maxBytes)
    return false;
  bytes.reserve(text.size() / 4 * 3 + 2);
  std::uint32_t v = 0;
  int bits = 0;
  for (char c : text) {
    const int s = SextetOf(c);
    // On this return bytes still holds the part decoded so far.
    if (s < 0) return false;
    // v is never cleared: old bits run off the top, and only the lowest ones counted by bits are
    // still unread.
    v = (v << 6) | static_cast<std::uint32_t>(s);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes += static_cast<char>((v >> bits) & 0xFF);
    }
  }
  // The bits left over from the last group must be zero, so each replay has one text.
  return (v & ((1u << bits) - 1)) == 0;
}

std::string EncodeText(const Replay& replay) { return ToText(Encode(replay)); }

std::variant<Replay, DecodeError> DecodeText(std::string_view text) {
  if (text.size() > kMaxTextBytes) return Error("the replay is longer than " + std::to_string(kMaxBytes) + " bytes");
  std::string bytes;
  if (!FromText(text, kMaxBytes, bytes)) return Error("the replay is not base64url text");
  return Decode(bytes);
}

}  // namespace vormika::replay
