// The replay of one throw: what the player did and what came of it, in a compact binary form and as base64url text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vormika::replay {

inline constexpr int kFormatVersion = 1;
inline constexpr int kPoints = 10;
// Bounds the decoder holds every replay to. A run ends within about 500 ticks (every move is at least one pixel
// of the 7455 twips a stone can cover), so the tick bound leaves room without letting a replay run long.
inline constexpr std::uint32_t kMaxGoTick = 1'000'000;  // power-gauge steps before GO!
inline constexpr std::uint32_t kMaxRunTicks = 1000;
inline constexpr std::size_t kMaxEvents = 2000;
inline constexpr std::size_t kMaxBytes = 16 + 3 * kMaxEvents + 16;
inline constexpr std::size_t kMaxTextBytes = (kMaxBytes + 2) / 3 * 4;

struct SweepEvent {
  std::uint32_t tick = 0;  // run ticks processed before the event
  int point = 0;           // 0..9
  bool release = false;    // a press otherwise
  bool operator==(const SweepEvent&) const = default;
};

struct Replay {
  int level = 1;                                // 1..4
  std::array<int, kPoints> ice{};                // resting temperatures at GO!, 0..100
  std::uint32_t goTick = 0;                     // power-gauge steps from the ready state to GO!
  std::vector<SweepEvent> events;               // in the order they came, ticks never going back
  // What the player's game reported.
  int score = 0;          // 0..1000
  int stopLeft = 0;       // the stone's left edge when the run ended, twips
  bool foul = false;
  bool operator==(const Replay&) const = default;
};

// Why bytes are not a replay.
struct DecodeError {
  std::string reason;
};

std::string Encode(const Replay& replay);                                      // bytes
std::variant<Replay, DecodeError> Decode(std::string_view bytes);

// base64url without padding, the form a replay takes in JSON and in a URL.
std::string ToText(std::string_view bytes);
// false for any character outside the alphabet, a cut group or text longer than maxBytes decodes to.
bool FromText(std::string_view text, std::size_t maxBytes, std::string& bytes);

std::string EncodeText(const Replay& replay);
std::variant<Replay, DecodeError> DecodeText(std::string_view text);

}  // namespace vormika::replay
