// Bodies of verified uploads (POST /api/v1/runs): a player and, per level, three places with their replays.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "replay/replay.h"
#include "station/pages.h"

namespace vormika::station::testing {

struct RunPlace {
  int score = 0;
  std::string replay;  // base64url; empty for none
  std::string date = "2026-12-01";
  std::string time = "12:00:00";
};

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
                                 : RunPlace{0, "", "0000-00-00", "00:00:00"};
      json += k ? ",{" : "{";
      json += "\"score\":" + std::to_string(place.score) + ",\"date\":" + JsonString(place.date) +
              ",\"time\":" + JsonString(place.time);
      if (!place.replay.empty()) json += ",\"replay\":" + JsonString(place.replay);
      json += "}";
    }
    json += "]";
  }
  return json += "]}";
}

// Places from replays, each with its own score.
inline std::vector<RunPlace> PlacesOf(const std::vector<replay::Replay>& replays) {
  std::vector<RunPlace> places;
  for (const replay::Replay& r : replays) places.push_back({r.score, replay::EncodeText(r)});
  return places;
}

}  // namespace vormika::station::testing
