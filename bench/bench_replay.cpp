// What verifying costs: replays checked per second on one core, and a verified upload to the station against a
// form upload of the same tables (the same station routes, the same SQLite store).
#include <benchmark/benchmark.h>

#include "replay/replay_check.h"
#include "station/run_upload.h"
#include "station/station.h"
#include "station/store.h"
#include "support/replay_throws.h"
#include "support/station_forms.h"
#include "support/station_runs.h"
#include "support/temp_dir.h"

namespace vormika {
namespace {

using Sheet = std::array<int, kPointCount>;

Sheet Flat(int t) {
  Sheet s;
  s.fill(t);
  return s;
}

// The scoring throw with the most sweeping that a player who sweeps the point ahead of the stone makes.
replay::Replay BusyThrow(int level, const Sheet& ice) {
  replay::Replay best;
  for (int strokes = 1; strokes <= 5; ++strokes)
    for (int until = 1; until < 60; ++until) {
      replay::Replay r = replay::Record(testing::ChasePlan(level, ice, strokes, until));
      if (r.score > 0 && r.events.size() > best.events.size()) best = r;
    }
  return best;
}

void BM_CheckReplay(benchmark::State& state) {
  const int level = static_cast<int>(state.range(0));
  const Sheet ice = level == 1 ? Flat(50) : level == 4 ? Sheet{20, 10, 20, 30, 40, 50, 60, 70, 60, 50} : Flat(35);
  const replay::Replay r = BusyThrow(level, ice);
  const std::string text = replay::EncodeText(r);
  for (auto _ : state) {
    auto decoded = replay::DecodeText(text);
    benchmark::DoNotOptimize(replay::CheckReplay(std::get<replay::Replay>(decoded)));
  }
  state.counters["verifications/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["events"] = static_cast<double>(r.events.size());
  state.counters["ticks"] = static_cast<double>(replay::PlayReplay(r, replay::kMaxRunTicks).ticks);
  state.counters["bytes"] = static_cast<double>(replay::Encode(r).size());
}
BENCHMARK(BM_CheckReplay)->Arg(1)->Arg(2)->Arg(3)->Arg(4);

// Two full levels (six throws), as a form body and as a verified run.
struct Tables {
  std::vector<replay::Replay> easy = testing::ScoringReplays(1, Flat(50), 3);
  std::vector<replay::Replay> cold = testing::ScoringReplays(2, Flat(35), 3);
  std::string Form(const std::string& name) const {
    return station::testing::FormBody(station::testing::UploadFields(
        name, "", "", {{easy[0].score, easy[1].score, easy[2].score}, {cold[0].score, cold[1].score, cold[2].score}}));
  }
  std::string Run(const std::string& name) const {
    return station::testing::RunsJson(name, "", {station::testing::PlacesOf(easy), station::testing::PlacesOf(cold)});
  }
};

// store: 1 stores each upload (a commit to disk), 0 stops after the checks (parsing, and replaying and the runs'
// MACs for a run). A throw is one player's: the verified uploads are one player's table again and again, each
// after the first read against the record of spent runs as a new one is, but not written to it.
void Upload(benchmark::State& state, bool verified) {
  const bool store = state.range(0) != 0;
  static const Tables tables;
  testing::TempDir dir;
  auto db = station::OpenStore(dir.File("bench.sqlite"));
  station::UploadLimiter limiter(0, std::chrono::seconds(1));
  const station::RunSettings runs{station::testing::TestRunKey(), [] { return station::testing::kDealtMs + 60'000; }};
  station::Station station(*db, limiter, runs);
  const station::RunDealer dealer(runs.key);
  std::vector<std::string> bodies;
  if (verified) bodies.push_back(tables.Run("player"));
  for (int i = 0; !verified && i < 64; ++i) bodies.push_back(tables.Form("player" + std::to_string(i)));
  std::size_t i = 0;
  for (auto _ : state) {
    const std::string& body = bodies[i++ % bodies.size()];
    if (store) {
      const station::Response r =
          verified ? station.Handle({"POST", "/api/v1/runs", "application/json", body, "127.0.0.1", ""})
                   : station.Handle({"POST", "/freesoft/cgi-bin97/vormika.cgi", "application/x-www-form-urlencoded",
                                     body, "127.0.0.1", ""});
      if (r.status != 200) state.SkipWithError(r.body.c_str());
    } else if (verified) {
      auto parsed = station::ParseRunJson(body);
      benchmark::DoNotOptimize(station::VerifyRuns(std::get<station::Upload>(parsed), dealer, runs.nowMs(),
                                                   "2027-01-15 17:01:00", [](const auto&, const auto&) {
                                                     return std::vector<station::SpentRun>();
                                                   }));
    } else {
      benchmark::DoNotOptimize(station::ParseUpload(body));
    }
  }
  state.counters["bytes"] = static_cast<double>(bodies[0].size());
}
// A run dealt for the next throw, as the browser version asks for one.
void BM_Deal(benchmark::State& state) {
  testing::TempDir dir;
  auto db = station::OpenStore(dir.File("bench.sqlite"));
  station::UploadLimiter limiter(0, std::chrono::seconds(1));
  station::Station station(*db, limiter);
  for (auto _ : state) {
    const station::Response r = station.Handle({"POST", "/api/v1/deal?level=4", "", "", "127.0.0.1", ""});
    if (r.status != 200) state.SkipWithError(r.body.c_str());
  }
}
BENCHMARK(BM_Deal)->UseRealTime();

void BM_FormUpload(benchmark::State& state) { Upload(state, false); }
void BM_VerifiedUpload(benchmark::State& state) { Upload(state, true); }
BENCHMARK(BM_FormUpload)->ArgName("store")->Arg(0)->Arg(1)->UseRealTime();
BENCHMARK(BM_VerifiedUpload)->ArgName("store")->Arg(0)->Arg(1)->UseRealTime();

}  // namespace
}  // namespace vormika

BENCHMARK_MAIN();
