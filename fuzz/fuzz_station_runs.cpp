// Fuzz target: any body of a verified upload must parse and check without fault; an accepted one holds what the
// form's checks promise and carries a decodable replay of its level for every place with a score.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "replay/replay.h"
#include "station/run_upload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vormika::station;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto parsed = ParseRunJson(body);
  if (const auto* refusal = std::get_if<RunRefusal>(&parsed)) {
    if (refusal->refusal.english.empty()) std::abort();
    return 0;
  }
  const Upload& upload = std::get<Upload>(parsed);
  if (upload.name.empty() || CodePoints(upload.name) > kMaxNameCharacters) std::abort();
  for (int l = 0; l < kLevels; ++l) {
    const Level& level = upload.levels[l];
    if (level.verified != (level.total > 0)) std::abort();
    for (int k = 0; k < kPlaces; ++k) {
      if (level.places[k].score == 0) continue;
      const auto r = vormika::replay::DecodeText(level.replays[k]);
      if (!std::holds_alternative<vormika::replay::Replay>(r)) std::abort();
      if (std::get<vormika::replay::Replay>(r).level != l + 1) std::abort();
    }
  }
  // Runs under a key of the target's own, none spent: tokens made by hand are refused as not dealt here.
  static const RunDealer dealer(std::string(kRunKeyBytes, 'k'));
  Upload checked = upload;
  VerifyRuns(checked, dealer, 0, "2026-01-01 00:00:00", [](const auto&, const auto&) { return std::vector<SpentRun>(); });
  return 0;
}
