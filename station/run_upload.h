// A verified upload: the JSON of POST /api/v1/runs, checked as the form is and every throw replayed by the core.
#pragma once

#include <string>
#include <string_view>
#include <variant>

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
// each place with a score carrying the replay of its throw. Names, mail, URL, scores, dates and times are held
// to the form's checks; an accepted upload has every level with a score marked verified.
std::variant<Upload, RunRefusal> ParseRunJson(std::string_view body);

// Replays every throw of an upload ParseRunJson accepted; nothing when each ends as its replay says.
std::optional<RunRefusal> VerifyRuns(const Upload& upload);

// The answer to a stored verified upload: {"verified": true, "name", "places": [{"level", "place"}, ...]}.
std::string RunAcceptedJson(const Upload& upload, const SubmitResult& result);

// The refusal as the API answers it: {"error", "japanese", "field", "level", "place"}.
std::string RunRefusalJson(const RunRefusal& refusal);

}  // namespace vormika::station
