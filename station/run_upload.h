// A verified upload: the JSON of POST /api/v1/runs, checked as the form is and every throw replayed by the core.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <variant>

#include "station/run_deal.h"
#include "station/store.h"
#include "station/upload_form.h"

namespace vormika::station {

// Why a verified upload was refused; level and place (1-based) name the throw at fault, 0 when none is.
struct RunRefusal {
  Refusal refusal;
  int level = 0;
  int place = 0;
};

// {"name", "mail", "url", "version", "levels": four arrays of three {"score", "date", "time", "replay"}},
// each place with a score carrying the replay of its throw and the run it was played on ("run", kept in the
// level's runs until VerifyRuns reads it). Names, mail, URL, scores, dates and times are held
// to the form's checks; an accepted upload has every level with a score marked verified.
std::variant<Upload, RunRefusal> ParseRunJson(std::string_view body);

// Replays every throw of an upload ParseRunJson accepted and holds it to its run: dealt by this key at its level
// with its ice, spent by no other entry nor on another throw, and, when first spent, dealt no longer than
// kRunLifetimeMs ago and no sooner than the throw takes to play. Nothing when all hold: each level is then
// marked dealt, its runs hold the run ids, its throws their digests, and each place is dated when the station
// first took its throw (now, for a run not spent before).
// spent: the store's SpentRuns.
using SpentLookup =
    std::function<std::vector<SpentRun>(const std::vector<std::string>& runs, const std::vector<std::string>& throws)>;
std::optional<RunRefusal> VerifyRuns(Upload& upload, const RunDealer& dealer, std::int64_t nowMs,
                                     const std::string& nowText, const SpentLookup& spent);

// The refusal of a throw that the store found spent by another entry.
RunRefusal ThrowTakenRefusal(const SubmitResult& result);

// The answer to a stored verified upload: {"verified": true, "name", "places": [{"level", "place"}, ...]}.
std::string RunAcceptedJson(const Upload& upload, const SubmitResult& result);

// The refusal as the API answers it: {"error", "japanese", "field", "level", "place"}.
std::string RunRefusalJson(const RunRefusal& refusal);

}  // namespace vormika::station
