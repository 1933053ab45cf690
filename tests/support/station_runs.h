// Bodies of verified uploads (POST /api/v1/runs): a player and, per level, three places with their replays.
#pragma once

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "replay/replay.h"
#include "station/pages.h"
#include "station/run_deal.h"

namespace vormika::station::testing {

struct RunPlace {
  int score = 0;
  std::string replay;  // base64url; empty for none
  std::string date = "2026-12-01";
  std::string time = "12:00:00";
  std::string run;  // the token of the run it was played on; empty for none
};

// The key of the stations the tests build, and the time their runs are dealt at (2027-01-15 08:00 UTC).
inline const std::string& TestRunKey() {
  static const std::string key(kRunKeyBytes, 'K');
  return key;
}
inline constexpr std::int64_t kDealtMs = 1'800'000'000'000;

// A run of the test key dealt at a time with a given sheet: dealt again until the draw gives it.
inline Run DealtRun(int level, const std::array<int, kPointCount>& ice, std::int64_t dealtMs = kDealtMs,
                    const std::string& key = TestRunKey()) {
  const RunDealer dealer(key);
  for (int i = 0; i < 100000; ++i) {
    Run run = dealer.Deal(level, dealtMs);
    if (run.ice == ice) return run;
  }
  throw std::runtime_error("the level's rule does not give this sheet");
}

// levels[l] holds up to three places of level l + 1; missing places are empty (score 0, no replay).
inline std::string RunsJson(const std::string& name, const std::string& mail,
                            const std::vector<std::vector<RunPlace>>& levels, const std::string& url = "") {
  std::string json = "{\"name\":" + JsonString(name) + ",\"mail\":" + JsonString(mail) + ",\"url\":" +
                     JsonString(url) + ",\"version\":\"1.10\",\"levels\":[";
  for (int l = 0; l < 4; ++l) {
    json += l ? ",[" : "[";
    for (int k = 0; k < 3; ++k) {
      const RunPlace place = l < static_cast<int>(levels.size()) && k < static_cast<int>(levels[l].size())
                                 ? levels[l][k]
                                 : RunPlace{0, "", "0000-00-00", "00:00:00", ""};
      json += k ? ",{" : "{";
      json += "\"score\":" + std::to_string(place.score) + ",\"date\":" + JsonString(place.date) +
              ",\"time\":" + JsonString(place.time);
      if (!place.replay.empty()) json += ",\"replay\":" + JsonString(place.replay);
      if (!place.run.empty()) json += ",\"run\":" + JsonString(place.run);
      json += "}";
    }
    json += "]";
  }
  return json += "]}";
}

// Places from replays, each with its own score and a run of its sheet dealt at dealtMs (none when 0).
inline std::vector<RunPlace> PlacesOf(const std::vector<replay::Replay>& replays, std::int64_t dealtMs = kDealtMs) {
  std::vector<RunPlace> places;
  for (const replay::Replay& r : replays)
    places.push_back({r.score, replay::EncodeText(r), "2026-12-01", "12:00:00",
                      dealtMs ? DealtRun(r.level, r.ice, dealtMs).token : ""});
  return places;
}

}  // namespace vormika::station::testing
