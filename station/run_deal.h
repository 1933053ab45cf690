// Runs the station deals: the starting ice of one throw, drawn by the station, with an id, the time it was dealt
// and a MAC over them, so that the station can tell its own runs without keeping any until one is used.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/layout.h"
#include "replay/replay.h"

namespace vormika::station {

inline constexpr std::size_t kRunKeyBytes = 32;
// How long a dealt run may wait for its upload, and how much sooner than its throw takes to play a run may be
// used: the browser's and the station's clocks, and the moment the run reached the page after its gauge began.
inline constexpr std::int64_t kRunLifetimeMs = 10 * 60 * 1000;
inline constexpr std::int64_t kRunClockMarginMs = 2000;

struct Run {
  std::string id;  // 32 hex digits
  int level = 1;
  std::array<int, kPointCount> ice{};
  std::int64_t dealtMs = 0;  // Unix time in milliseconds, the station's
  std::string token;         // base64url: what the page keeps and sends back with the throw
};

class RunDealer {
 public:
  // key: kRunKeyBytes bytes; every station that should take another's runs holds the same.
  explicit RunDealer(std::string key);
  // A new run at the level (1..4), its ice drawn by the level's rule from the system's random source.
  Run Deal(int level, std::int64_t nowMs) const;
  // The run a token stands for; nullopt unless it was made with this key and reads whole.
  std::optional<Run> Open(std::string_view token) const;

 private:
  std::string Mac(std::string_view bytes) const;
  std::string key_;
};

// kRunKeyBytes bytes from the system's random source.
std::string NewRunKey();

// The key kept in a file: made (mode 0600, written whole before it is named) at the first start, read after.
// Throws std::runtime_error when it cannot be made or read, is not kRunKeyBytes long, or others may read it.
std::string LoadRunKey(const std::string& path);

// The answer to a deal: {"run", "level", "ice", "dealt"} (dealt in UTC, ISO 8601).
std::string RunJson(const Run& run);

// What makes two replays the same throw, as hex: its level, ice, power (the gauge repeats every ten steps) and
// sweeps; not its claimed end, which the core decides.
std::string ThrowDigest(const replay::Replay& replay);

}  // namespace vormika::station
