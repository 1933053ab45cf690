// Verified uploads: POST /api/v1/runs replays every throw with the core before anything is stored; verified
// levels are marked, ranked apart under ?verified=1 and link to their replays; the form's entries stay unmarked.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <set>

#include "game/ice_rules.h"
#include "replay/replay_check.h"

#include "replay/replay.h"
#include "station/station.h"
#include "station/store.h"
#include "support/replay_throws.h"
#include "support/station_forms.h"
#include "support/station_process.h"
#include "support/station_runs.h"
#include "support/temp_dir.h"

namespace vormika::station {
namespace {

using replay::Replay;
using Sheet = std::array<int, kPointCount>;
using testing::PlacesOf;
using testing::RunPlace;
using testing::RunsJson;
using testing::DealtRun;
using testing::kDealtMs;
using testing::TestRunKey;

// A minute after the tests' runs were dealt: long enough for every throw of the tests to have been played.
constexpr std::int64_t kUploadMs = kDealtMs + 60'000;

// Without a pointer the clock stands still at kUploadMs. With one, the lambda reads through it at
// each call, so a test moves the station's time by assigning to the variable, which must outlive
// the station that holds these settings.
RunSettings TestRuns(const std::int64_t* now = nullptr) {
  if (!now) return {TestRunKey(), [] { return kUploadMs; }};
  return {TestRunKey(), [now] { return *now; }};
}

// A sheet with the same value t at all kPointCount points.
Sheet Flat(int t) {
  Sheet s;
  s.fill(t);
  return s;
}

// Three scoring throws at Easy and three at ColdDay on a sheet of 35: a player who may play level 2.
const std::vector<Replay>& EasyThrows() {
  // Made once per process and then shared, so that separate uploads in one test carry the very
  // same throws and the expected replay links can be built from them. Callers that want a change
  // copy the vector first.
  static const std::vector<Replay> throws = vormika::testing::ScoringReplays(1, Flat(50), 3);
  return throws;
}
const std::vector<Replay>& ColdDayThrows() {
  // The 35 here and the 35 in ReplayBytes must stay the same value, since that function writes a
  // sheet by hand to go with these throws' runs.
  static const std::vector<Replay> throws = vormika::testing::ScoringReplays(2, Flat(35), 3);
  return throws;
}

// The list's position gives the level: the Easy throws go in as level 1 and the ColdDay throws as
// level 2. dealtMs only moves the time at which the runs were dealt; the HTTP test needs that
// because its station runs on the real clock.
std::string TwoLevelRun(const std::string& name, const std::string& mail = "", std::int64_t dealtMs = kDealtMs) {
  return RunsJson(name, mail, {PlacesOf(EasyThrows(), dealtMs), PlacesOf(ColdDayThrows(), dealtMs)});
}

// Puts a station on a fresh database file, with a clock the test can set, and calls Handle
// directly without a socket. Member order matters: station_ refers to now_, store_ and limiter_
// and is declared last, so it is built after them and destroyed before them, and the directory
// outlives the open database.
class StationRuns : public ::testing::Test {
 protected:
  // limiter_ and now_ are not in this list but still get their default values in declaration
  // order, so both are ready when station_ is built. The address of now_ is passed, not its value,
  // so later assignments reach the station.
  StationRuns() : store_(OpenStore(dir_.File("station.sqlite"))), station_(*store_, limiter_, TestRuns(&now_)) {}

  Response Post(const std::string& body, const std::string& type = "application/json") {
    return station_.Handle({"POST", "/api/v1/runs", type, body, "127.0.0.1", ""});
  }
  Response Get(const std::string& target) { return station_.Handle({"GET", target, "", "", "127.0.0.1", ""}); }
  // The score fills all three places of level 1, so the entry's total is three times it: 999 gives
  // 2997.
  Response PostForm(const std::string& name, int score) {
    return station_.Handle({"POST", std::string(kStationPath), "application/x-www-form-urlencoded",
                            vormika::station::testing::FormBody(
                                vormika::station::testing::UploadFields(name, "", "", {{score, score, score}})),
                            "127.0.0.1", ""});
  }

  vormika::testing::TempDir dir_;
  std::int64_t now_ = kUploadMs;
  std::unique_ptr<Store> store_;
  // With a limit of 0 the many uploads that one test sends from a single address all get through;
  // StationRunsLimit uses a limit of 1 to see a refusal.
  UploadLimiter limiter_{0, std::chrono::seconds(60)};
  Station station_;
};

TEST_F(StationRuns, AcceptedRunIsStoredMarkedAndLinksToItsReplays) {
  // The store is empty at this point, which is why the exact answer can be stated with place 1 in
  // both levels. The form upload follows only after this check.
  const Response answer = Post(TwoLevelRun("名人"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.content_type, "application/json");
  EXPECT_EQ(answer.body, "{\"verified\":true,\"name\":\"名人\",\"places\":[{\"level\":1,\"place\":1},{\"level\":2,\"place\":1}]}\n");
  ASSERT_EQ(PostForm("form player", 999).status, 200);

  // The JSON marks the verified entry, links its replays, and leaves the form's entry unmarked.
  const std::string json = Get("/api/v1/standings?level=1").body;
  EXPECT_NE(json.find("\"name\":\"form player\""), std::string::npos) << json;
  // Searching from the player's name onward skips whatever the answer holds before that entry.
  const std::string first = json.substr(json.find("\"name\":\"form player\""));
  EXPECT_NE(first.find("\"verified\":false"), std::string::npos) << json;
  const std::string own = json.substr(json.find("\"name\":\"名人\""));
  // The mark and the list of links are matched as one string, so the replays must directly follow
  // the mark, and the first link must be the throw in the first place.
  EXPECT_NE(own.find("\"verified\":true,\"replays\":[\"/play/?replay=" + replay::EncodeText(EasyThrows()[0]) + "\""),
            std::string::npos)
      << json;

  // ?verified=1: the verified entry alone, first.
  const std::string verified = Get("/api/v1/standings?level=1&verified=1").body;
  EXPECT_NE(verified.find("\"place\":1,\"name\":\"名人\""), std::string::npos) << verified;
  EXPECT_EQ(verified.find("form player"), std::string::npos) << verified;

  // The page: the mark after the name, each score a link that plays the throw in the browser version.
  const std::string page = Get(std::string(kStationPath) + "?level=1").body;
  EXPECT_NE(page.find("<bdi>名人</bdi> <span class=\"verified\""), std::string::npos);
  EXPECT_NE(page.find("<a class=\"replay\" href=\"/play/?replay=" + replay::EncodeText(EasyThrows()[1]) + "\""),
            std::string::npos);
  // The same from after a key above every entry: that page's rows are read apart from their replays.
  const std::string after = Get(std::string(kStationPath) + "?level=1&after=" + CursorText({3000, 0})).body;
  // The form player's three 999s make 2997, so a cursor at 3000 leaves that row and the verified
  // one below it, both on this page.
  EXPECT_NE(after.find("<a class=\"replay\" href=\"/play/?replay=" + replay::EncodeText(EasyThrows()[1]) + "\""),
            std::string::npos)
      << after;
  const std::string afterJson = Get("/api/v1/standings?level=1&after=" + CursorText({3000, 0})).body;
  EXPECT_NE(afterJson.find("\"replays\":[\"/play/?replay=" + replay::EncodeText(EasyThrows()[0]) + "\""),
            std::string::npos)
      << afterJson;
  const std::size_t formRow = page.find("form player");
  ASSERT_NE(formRow, std::string::npos);
  // The text is cut from the name to the end of its table row, because the word \"verified\" also
  // stands elsewhere on the page, for one in the other player's row.
  EXPECT_EQ(page.substr(formRow, page.find("</tr>", formRow) - formRow).find("verified"), std::string::npos);
  const std::string verifiedPage = Get(std::string(kStationPath) + "?verified=1").body;
  EXPECT_NE(verifiedPage.find("名人"), std::string::npos);
  EXPECT_EQ(verifiedPage.find("form player"), std::string::npos);
  // The link to another level keeps the verified filter, and its ampersand is escaped because it
  // stands in HTML.
  EXPECT_NE(verifiedPage.find("?level=2&amp;verified=1"), std::string::npos);

  // Values other than 1 are an error, not a silent fall back to the full standings: \"yes\" and
  // \"2\" both get 400, in the JSON and on the page.
  EXPECT_EQ(Get("/api/v1/standings?level=1&verified=yes").status, 400);
  EXPECT_EQ(Get(std::string(kStationPath) + "?verified=2").status, 400);
}

// The same throws under another name, on the owner's runs or on runs of their own, are the owner's; the owner's
// own table again is taken whatever the time, dated as first.
TEST_F(StationRuns, EachThrowIsOnTheStandingsOnceByOnePlayer) {
  ASSERT_EQ(Post(TwoLevelRun("original")).status, 200);
  // LocalTimeText gives the date, a space and the time, so its first ten characters are the date
  // as a place stores it.
  const std::string firstDate = LocalTimeText(kUploadMs).substr(0, 10);
  const auto copy = [&](std::vector<RunPlace> easy) { return Post(RunsJson("copier", "", {easy})); };
  const Response fresh = copy(PlacesOf(EasyThrows()));
  EXPECT_EQ(fresh.status, 400) << fresh.body;
  EXPECT_NE(fresh.body.find("this throw is already on the standings as original's"), std::string::npos) << fresh.body;
  EXPECT_NE(fresh.body.find("\"throw\":{\"level\":1,\"place\":1}"), std::string::npos) << fresh.body;
  // The GO! ten steps on is the same throw.
  std::vector<Replay> later = EasyThrows();
  // A moved goTick changes the encoded replay, so the refusal shows that a throw is not recognised
  // merely by comparing replay texts.
  for (Replay& r : later) r.goTick += 10;
  EXPECT_NE(copy(PlacesOf(later)).body.find("already on the standings as original's"), std::string::npos);
  // None of the refused copies may leave a player behind, not even an empty one.
  EXPECT_EQ(store_->Player("copier"), std::nullopt);

  // An hour is far past the ten minutes for which a run can first be used. The upload below passes
  // only because these runs are already recorded for these same throws and this same player.
  now_ = kDealtMs + 3600'000;  // an hour on: the owner's own runs are spent already, not dealt anew
  const std::string again = TwoLevelRun("original");
  const Response own = Post(again);
  EXPECT_EQ(own.status, 200) << own.body;
  EXPECT_EQ(store_->Player("original")->levels[0].places[0].date, firstDate);
}

TEST_F(StationRuns, ARunIsSpentOnOneThrowOnce) {
  std::vector<RunPlace> easy = PlacesOf(EasyThrows());
  std::vector<RunPlace> twice = easy;
  // The second place now carries the first place's run beside its own replay. The answer names the
  // earlier of the two places, level 1, place 1.
  twice[1].run = twice[0].run;  // Easy has one sheet: the run fits both throws
  const Response inOne = Post(RunsJson("p", "", {twice}));
  EXPECT_EQ(inOne.status, 400);
  EXPECT_NE(inOne.body.find("the same throw is in two places (level 1, 1)"), std::string::npos) << inOne.body;
  ASSERT_EQ(Post(RunsJson("p", "", {easy})).status, 200);
  // The player's own runs again, each with the other's throw.
  std::swap(easy[0].run, easy[1].run);
  // The swap breaks two rules at once: the first run was spent on the first throw but now comes
  // with the second, and the second throw was uploaded on the second run but now comes on the
  // first. Either message is right, depending on which check speaks first, so the test takes both.
  const Response spent = Post(RunsJson("p", "", {easy}));
  EXPECT_EQ(spent.status, 400);
  EXPECT_TRUE(spent.body.find("this run was already spent on another throw") != std::string::npos ||
              spent.body.find("this throw was already uploaded on another run") != std::string::npos)
      << spent.body;
}

// Time is the station's: a run is taken no sooner than its throw plays, and no later than its bound; the
// places are dated when the station takes them.
TEST_F(StationRuns, ARunIsTakenWithinItsTime) {
  // The playing time comes from replaying the throw, not from a constant, so the bounds below
  // follow the throws if these change. The time is of use only if the replay agrees with its
  // throw, hence the assertion next.
  const replay::ThrowCheck slowest = replay::CheckThrow(ColdDayThrows()[0]);
  ASSERT_EQ(slowest.mismatch, std::nullopt);
  struct Case {
    std::int64_t age;
    const char* reason;
  };
  // The first age is one millisecond short of the playing time less the margin, the second one
  // millisecond past the lifetime, the third a minute above the lower bound. The accepted case
  // must come last: now_ then still holds its time when the date is checked after the loop. It
  // also uses the same throws and runs as the two refused ones, which shows that a refusal does
  // not spend a run.
  for (const Case& c : {Case{slowest.milliseconds - kRunClockMarginMs - 1, "ms to play, but its run was dealt"},
                        Case{kRunLifetimeMs + 1, "the run was dealt more than 10 minutes ago"},
                        Case{slowest.milliseconds - kRunClockMarginMs + 60'000, nullptr}}) {
    now_ = kDealtMs + c.age;
    const Response answer = Post(TwoLevelRun(c.reason ? "timed" : "in time"));
    if (!c.reason) {
      EXPECT_EQ(answer.status, 200) << answer.body;
      continue;
    }
    EXPECT_EQ(answer.status, 400) << c.age;
    EXPECT_NE(answer.body.find(c.reason), std::string::npos) << answer.body;
  }
  const auto entry = store_->Player("in time");
  ASSERT_TRUE(entry.has_value());
  const std::string when = LocalTimeText(now_);
  // The third ColdDay place must bear the station's time at the upload, whatever date the upload
  // gave for it.
  EXPECT_EQ(entry->levels[1].places[2].date + " " + entry->levels[1].places[2].time, when);
  EXPECT_EQ(store_->Player("timed"), std::nullopt);
}

TEST_F(StationRuns, ARunIsOneThisStationDealtForTheThrowsLevelAndIce) {
  // Only the third Easy place gets the run under test while the other two stay good, so a refusal
  // has to point at levels[0][2].
  const auto with = [&](const std::string& run) {
    std::vector<RunPlace> easy = PlacesOf(EasyThrows());
    easy[2].run = run;
    return Post(RunsJson("p", "", {easy}));
  };
  const std::string good = DealtRun(1, EasyThrows()[2].ice).token;
  std::string forged = good;
  // Replaces one character in the middle of the token with one sure to differ: an 'A' becomes 'B',
  // anything else becomes 'A'. Writing a fixed letter would leave the token unchanged whenever it
  // already stood there.
  forged[20] = forged[20] == 'A' ? 'B' : 'A';
  // The four runs are one sealed with another key of the right length, one altered after sealing,
  // none at all, and a genuine one for the wrong level. The first two get the same message.
  for (const auto& [run, reason] : std::vector<std::pair<std::string, const char*>>{
           {DealtRun(1, EasyThrows()[2].ice, kDealtMs, std::string(kRunKeyBytes, 'x')).token,
            "the run was not dealt by this station"},
           {forged, "the run was not dealt by this station"},
           {"", "a verified throw needs the run the station dealt for it"},
           {DealtRun(2, Flat(35)).token, "the run was dealt for level 2"},
       }) {
    const Response answer = with(run);
    EXPECT_EQ(answer.status, 400);
    EXPECT_NE(answer.body.find(reason), std::string::npos) << answer.body;
    // The note is a text apart from the answer's body. It names the place by indexes from 0, so
    // the third place of level 1 is levels[0][2], and it gives the same reason as the body.
    EXPECT_NE(answer.note.find("field=\"levels[0][2]."), std::string::npos) << answer.note;
    EXPECT_NE(answer.note.find(std::string("reason=\"") + reason), std::string::npos) << answer.note;
  }
}

TEST_F(StationRuns, TheStationDealsRunsByTheLevelsRule) {
  std::set<int> firsts;
  for (int i = 0; i < 200; ++i) {
    const Response dealt = station_.Handle({"POST", "/api/v1/deal?level=3", "", "", "127.0.0.1", ""});
    ASSERT_EQ(dealt.status, 200);
    ASSERT_EQ(dealt.headers.size(), 1u);
    // A stored answer would hand the same run to more than one throw, and a run can be spent only
    // once.
    EXPECT_EQ(dealt.headers[0].second, "no-store");
    // The 7 is the length of \"run\":\" with its quotes, so at is the first character of the
    // token; the token ends at the next quote.
    const std::size_t at = dealt.body.find("\"run\":\"") + 7;
    // A second dealer with the same key opens the token. Level, time and ice are thus read from
    // the sealed run itself, which is what counts when it comes back with a throw, and not from
    // the fields around it.
    const auto run = RunDealer(TestRunKey()).Open(dealt.body.substr(at, dealt.body.find('"', at) - at));
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->level, 3);
    EXPECT_EQ(run->dealtMs, kUploadMs);
    EXPECT_TRUE(IceRuleCanGive(3, run->ice));
    firsts.insert(run->ice[0]);
  }
  EXPECT_GT(firsts.size(), 10u);  // drawn, not fixed: 21 sheets, 200 deals
  EXPECT_EQ(station_.Handle({"POST", "/api/v1/deal?level=5", "", "", "127.0.0.1", ""}).status, 400);
  // Dealing is done by POST alone; a GET gets 405.
  EXPECT_EQ(Get("/api/v1/deal?level=1").status, 405);
}

// Two stations on one database (and one key) share the record of spent runs.
TEST(StationRunsShared, ARunSpentAtOneStationIsRefusedAtTheOther) {
  vormika::testing::TempDir dir;
  // Two separate stores on one file. What the second station knows of the first one's upload can
  // reach it only through the database.
  auto first = OpenStore(dir.File("shared.sqlite")), second = OpenStore(dir.File("shared.sqlite"));
  UploadLimiter limiter(0, std::chrono::seconds(1));
  Station a(*first, limiter, TestRuns()), b(*second, limiter, TestRuns());
  const std::vector<RunPlace> easy = PlacesOf(EasyThrows());
  const Request at = {"POST", "/api/v1/runs", "application/json", RunsJson("first", "", {easy}), "h", ""};
  ASSERT_EQ(a.Handle(at).status, 200);
  // The second name sends the same runs and throws. The stations share a key, so the run opens
  // here as well, and the refusal has to come from the shared record of the throw.
  const Response other = b.Handle({"POST", "/api/v1/runs", "application/json", RunsJson("second", "", {easy}), "h", ""});
  EXPECT_EQ(other.status, 400);
  EXPECT_NE(other.body.find("already on the standings as first's"), std::string::npos) << other.body;
}

// A form upload under the same name replaces the whole entry: what it brings is not verified.
TEST_F(StationRuns, FormUploadReplacingAVerifiedEntryIsNotVerified) {
  ASSERT_EQ(Post(TwoLevelRun("replaced")).status, 200);
  // The form brings level 1 only, yet the check on level 2 below must come out empty too: the old
  // verified level 2 goes with the entry it belonged to.
  ASSERT_EQ(PostForm("replaced", 500).status, 200);
  EXPECT_EQ(Get("/api/v1/standings?level=1&verified=1").body.find("replaced"), std::string::npos);
  EXPECT_EQ(Get("/api/v1/standings?level=2&verified=1").body.find("replaced"), std::string::npos);
  EXPECT_NE(Get("/api/v1/players/replaced").body.find("\"verified\":false"), std::string::npos);
}

TEST_F(StationRuns, OwnershipIsTheFormsAMailHoldsTheName) {
  ASSERT_EQ(Post(TwoLevelRun("owned", "me@example.org")).status, 200);
  // The name, throws and runs are good; only the mail differs from the one that holds the name, so
  // the answer is 403 and points at the mail field.
  const Response other = Post(RunsJson("owned", "thief@example.org", {PlacesOf(EasyThrows())}));
  EXPECT_EQ(other.status, 403) << other.body;
  EXPECT_NE(other.body.find("\"field\":\"mail\""), std::string::npos);
  // The refused upload had level 1 only. Had it replaced the entry, the owner's level 2 would be
  // gone.
  EXPECT_NE(Get("/api/v1/standings?level=2&verified=1").body.find("owned"), std::string::npos);
  // The mail matches without regard to case, so the owner gets in with other capitals.
  EXPECT_EQ(Post(TwoLevelRun("owned", "ME@example.org")).status, 200);
}

// A pair of \u escapes is one character: the name is stored as it.
TEST_F(StationRuns, ASurrogatePairIsOneCharacterOfTheName) {
  // The body starts with {\"name\":\"p, which puts the p at index 9, and the escapes take its
  // place. The pair d83c dfd2 gives 0x10000 + (0x3c << 10) + 0x3d2 = 0x1f3d2, the character looked
  // up below.
  const Response answer = Post(TwoLevelRun("p").replace(9, 1, "\\ud83c\\udfd2"));
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_TRUE(store_->Player("\U0001F3D2").has_value());
}

TEST_F(StationRuns, OtherTypesAndMethodsAreRefused) {
  EXPECT_EQ(Post(TwoLevelRun("x"), "application/x-www-form-urlencoded").status, 415);
  // The type is compared without regard to case, and a parameter after the semicolon does not
  // spoil it.
  EXPECT_EQ(Post(TwoLevelRun("x"), "Application/JSON; charset=utf-8").status, 200);
  const Response get = Get("/api/v1/runs");
  EXPECT_EQ(get.status, 405);
  ASSERT_EQ(get.headers.size(), 1u);
  // A 405 carries one header, whose value is the method the route does take.
  EXPECT_EQ(get.headers[0].second, "POST");
}

TEST(StationRunsLimit, VerifiedUploadsCountAgainstTheFormsLimit) {
  vormika::testing::TempDir dir;
  auto store = OpenStore(dir.File("station.sqlite"));
  UploadLimiter limiter(1, std::chrono::seconds(600));
  Station station(*store, limiter, TestRuns());
  const Request request{"POST", "/api/v1/runs", "application/json", TwoLevelRun("limited"), "10.0.0.1", ""};
  EXPECT_EQ(station.Handle(request).status, 200);
  // The same body sent again by the same player would be accepted by the rules on runs, as
  // EachThrowIsOnTheStandingsOnceByOnePlayer shows, so the 429 can only come from the limiter,
  // whose single upload in 600 seconds is used up.
  const Response again = station.Handle(request);
  EXPECT_EQ(again.status, 429);
  ASSERT_EQ(again.headers.size(), 1u);
  EXPECT_EQ(again.headers[0].first, "Retry-After");
}

// One change to a good upload, the status it must get and a piece of its answer.
struct RunCase {
  // Also becomes the last part of the test's name, so it must be unique among the cases and made
  // of letters and digits only.
  const char* name;
  // A function, so that the body is built when its test runs and not when the cases are
  // registered.
  std::function<std::string()> body;
  int status;
  const char* reason;
  int level;  // the throw named, 0 for none
  // Counted from 1. With a level given, 0 leaves the place out of the text expected in the answer.
  int place;
};

// Each case gets its own fixture and so an empty database, which makes a count of 0 after the
// upload meaningful.
class RefusedRun : public StationRuns, public ::testing::WithParamInterface<RunCase> {};

// Refused with the throw and the reason, and nothing of it stored.
TEST_P(RefusedRun, GetsItsStatusAndReasonAndStoresNothing) {
  const Response answer = Post(GetParam().body());
  EXPECT_EQ(answer.status, GetParam().status) << answer.body;
  EXPECT_EQ(answer.content_type, "application/json");
  EXPECT_NE(answer.body.find(GetParam().reason), std::string::npos) << answer.body;
  if (GetParam().level > 0) {
    // For level 2 and place 1 this is \"throw\":{\"level\":2,\"place\":1}.
    const std::string named = "\"throw\":{\"level\":" + std::to_string(GetParam().level) +
                              (GetParam().place ? ",\"place\":" + std::to_string(GetParam().place) : "") + "}";
    EXPECT_NE(answer.body.find(named), std::string::npos) << answer.body;
  }
  // Most cases send a good level 1 beside the bad throw. That level must not be stored either: an
  // upload is taken whole or not at all.
  EXPECT_EQ(store_->Count(), 0);
}

// The ColdDay throws with one of them changed and encoded again.
std::string WithColdDay(int place, const std::function<void(Replay&)>& change, bool tableFollows = false) {
  // Works on a copy, as the shared throws must stay as the core made them. place counts from 1.
  std::vector<Replay> cold = ColdDayThrows();
  change(cold[place - 1]);
  // Each on a run of the sheet its throw was played on.
  std::vector<RunPlace> places = PlacesOf(cold, 0);
  // The runs from PlacesOf follow the replays, including a changed sheet, so they are replaced by
  // runs for the original sheets. Otherwise the StartingIce case would come with a run that fits
  // its changed ice and miss the check it is for.
  for (std::size_t i = 0; i < places.size(); ++i) places[i].run = DealtRun(2, ColdDayThrows()[i].ice).token;
  // By default the table keeps the true score, so a changed replay score already disagrees with
  // the table. With tableFollows both carry the changed score, say 15 too many, and only replaying
  // the throw can show it.
  if (!tableFollows) places[place - 1].score = ColdDayThrows()[place - 1].score;
  return RunsJson("p", "", {PlacesOf(EasyThrows()), places});
}

std::string WithReplayText(int place, const std::string& text) {
  std::vector<RunPlace> cold = PlacesOf(ColdDayThrows());
  // The score and the run stay those of the original throw, so the replay's text is the one thing
  // wrong with the place.
  cold[place - 1].replay = text;
  return RunsJson("p", "", {PlacesOf(EasyThrows()), cold});
}

// Replay bytes with a flat ColdDay sheet and a made-up ending, then the events given.
std::string ReplayBytes(std::uint32_t count, const std::vector<std::pair<std::uint32_t, int>>& events) {
  // The braces make a string of two bytes with the values 1 and 2, not one byte repeated. The
  // append below does the other thing: kPointCount bytes of value 35.
  std::string b = {1, 2};
  b.append(kPointCount, 35);
  for (std::uint32_t v : {9u, static_cast<std::uint32_t>(ColdDayThrows()[0].score), 7000u}) {
    // Writes a number in groups of seven bits, lowest first, with the high bit set on all bytes
    // but the last. 7000 is 54 * 128 + 88, so it becomes 0xD8 0x36.
    for (; v >= 0x80; v >>= 7) b += static_cast<char>((v & 0x7F) | 0x80);
    b += static_cast<char>(v);
  }
  b += '\0';
  // The count is given apart from the events so that it can disagree with them: CountPastTheBound
  // claims kMaxEvents + 1 events and sends none.
  for (std::uint32_t v : {count}) {
    for (; v >= 0x80; v >>= 7) b += static_cast<char>((v & 0x7F) | 0x80);
    b += static_cast<char>(v);
  }
  for (auto [tick, kind] : events) {
    // Tick and kind go in as one raw byte each, so neither may exceed 255; the cases here use
    // small ticks and kinds up to 0x81.
    b += static_cast<char>(tick);
    b += static_cast<char>(kind);
  }
  return b;
}

// Each case starts from a good upload or a plain wrong text and expects the message of one
// particular check. When the order of the station's checks changes, a case may get another message
// although it is still refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedRun,
    ::testing::Values(
        // Changes to a replay made by the core.
        RunCase{"ScoreInTheTable", [] { return WithColdDay(1, [](Replay& r) { r.score = 0; }); }, 400,
                "the score is not the one its replay reports", 2, 1},
        RunCase{"ScoreInTheReplay", [] { return WithColdDay(1, [](Replay& r) { r.score += 15; }, true); }, 400,
                "replayed, the throw scores", 2, 1},
        RunCase{"OneSweepTick", [] { return WithColdDay(2, [](Replay& r) { r.events.at(1).tick += 1; }); }, 400,
                "replayed, the stone stops at", 2, 2},
        RunCase{"GoTick", [] { return WithColdDay(3, [](Replay& r) { r.goTick -= 1; }); }, 400,
                "replayed, the stone stops at", 2, 3},
        RunCase{"StartingIce", [] { return WithColdDay(1, [](Replay& r) { r.ice.fill(50); }); }, 400,
                "the throw was not played on the ice its run dealt", 2, 1},
        RunCase{"ReplayOfAnotherLevel",
                [] { return WithReplayText(1, replay::EncodeText(EasyThrows()[0])); }, 400,
                "the replay is of level 1", 2, 1},
        // Malformed replays.
        RunCase{"Truncated",
                [] {
                  const std::string text = replay::EncodeText(ColdDayThrows()[0]);
                  // Four base64url characters are three bytes. Cutting exactly four keeps the text
                  // well formed, so it still decodes and the fault is found in the replay's bytes,
                  // not in the encoding.
                  return WithReplayText(1, text.substr(0, text.size() - 4));
                },
                400, "cut short", 2, 1},
        RunCase{"Oversized", [] { return WithReplayText(1, std::string(replay::kMaxTextBytes + 4, 'A')); }, 400,
                "longer than", 2, 1},
        RunCase{"CountPastTheBound",
                [] { return WithReplayText(1, replay::ToText(ReplayBytes(replay::kMaxEvents + 1, {}))); }, 400,
                "event count", 2, 1},
        RunCase{"TicksOutOfOrder",
                [] { return WithReplayText(1, replay::ToText(ReplayBytes(2, {{5, 1}, {4, 0x81}}))); }, 400,
                "out of order", 2, 1},
        RunCase{"NotBase64Url", [] { return WithReplayText(2, "AQI+/w=="); }, 400, "not base64url", 2, 2},
        RunCase{"LevelNotUnlocked",
                [] {
                  std::vector<RunPlace> easy = PlacesOf(EasyThrows());
                  // Leaves two Easy throws where level 2 needs three. The answer names the first
                  // throw of level 2, since that is the one not allowed.
                  easy.pop_back();
                  return RunsJson("p", "", {easy, PlacesOf(ColdDayThrows())});
                },
                400, "the level below holds fewer than three", 2, 1},
        RunCase{"MissingReplay",
                [] {
                  std::vector<RunPlace> easy = PlacesOf(EasyThrows());
                  // Score, date and run remain, so only the replay is missing from a place that
                  // claims a score.
                  easy[2].replay.clear();
                  return RunsJson("p", "", {easy});
                },
                400, "needs the replay", 1, 3},
        RunCase{"ReplayOnAnEmptyPlace",
                [] {
                  std::vector<RunPlace> easy = PlacesOf(EasyThrows());
                  easy.push_back({0, replay::EncodeText(EasyThrows()[0]), "0000-00-00", "00:00:00", ""});
                  // The empty place was added fourth and is now put third, after two good throws,
                  // so that it sits within the level's three places and is named as place 3.
                  return RunsJson("p", "", {{easy[0], easy[1], easy[3]}});
                },
                400, "a place without a score has no replay", 1, 3},
        // The form's own checks, with the JSON's names.
        RunCase{"NameWithMarkup", [] { return RunsJson("<b>", "", {PlacesOf(EasyThrows())}); }, 400,
                "\"field\":\"name\"", 0, 0},
        RunCase{"BadDate",
                [] {
                  std::vector<RunPlace> easy = PlacesOf(EasyThrows());
                  // Well formed, but February 2026 has 28 days. The field counts from 0 and the
                  // throw from 1, so levels[0][1] and place 2 are the same place.
                  easy[1].date = "2026-02-30";
                  return RunsJson("p", "", {easy});
                },
                400, "\"field\":\"levels[0][1].date\"", 1, 2},
        RunCase{"NotInDescendingOrder",
                [] {
                  std::vector<RunPlace> easy = PlacesOf(EasyThrows());
                  // The lowest score now stands first. The order breaks at the second place, which
                  // is higher than the one before it, and that is the place named.
                  std::swap(easy[0], easy[2]);
                  return RunsJson("p", "", {easy});
                },
                400, "descending", 1, 2},
        // JSON that is not the shape of a run.
        RunCase{"NotJson", [] { return std::string("name=p"); }, 400, "not a JSON object", 0, 0},
        RunCase{"UnknownField", [] { return TwoLevelRun("p").insert(1, "\"verified\":true,"); }, 400,
                "unknown field", 0, 0},
        RunCase{"ThreeLevels",
                [] {
                  std::string body = TwoLevelRun("p");
                  const std::size_t last = body.rfind(",[");
                  // Erases from the comma before the last level up to the final two characters,
                  // which close the outer array and the object. What is left is sound JSON with
                  // three levels.
                  return body.erase(last, body.size() - last - 2);
                },
                400, "an array of four levels", 0, 0},
        // JSON that Qt would read one way of several: refused as written.
        RunCase{"LoneHighSurrogateInTheName",
                [] { return TwoLevelRun("p").replace(9, 1, "\\ud800"); }, 400,
                "half a surrogate pair", 0, 0},
        RunCase{"LoneLowSurrogateInTheName",
                [] { return TwoLevelRun("p").replace(9, 1, "x\\udc00"); }, 400,
                "half a surrogate pair", 0, 0},
        RunCase{"HighSurrogateFollowedByALetter",
                [] { return TwoLevelRun("p").replace(9, 1, "\\ud83d\\u0041"); }, 400,
                "half a surrogate pair", 0, 0},
        RunCase{"KeyGivenTwice", [] { return TwoLevelRun("p").insert(1, "\"name\":\"other\","); }, 400,
                "\"error\":\"the key name is given twice in one object\",\"japanese\":\"同じキーが2回あります\",\"field\":\"name\"", 0, 0},
        RunCase{"KeyGivenTwiceInAPlace",
                [] {
                  std::string body = TwoLevelRun("p");
                  // Gives the first place two score keys, 1 and then the true one. A reader that
                  // keeps just one of them would hide the other, so the double key itself is
                  // refused.
                  return body.insert(body.find("{\"score\":") + 1, "\"score\":1,");
                },
                400, "\"field\":\"levels[0][0].score\"", 0, 0},
        RunCase{"ScoreWithAFraction",
                [] {
                  std::string body = TwoLevelRun("p");
                  // The 8 is the length of \"score\": with its quotes and colon, so at is the
                  // first digit and the next comma ends the number. A score of 50 would become
                  // 50.0, equal in value but refused for how it is written.
                  const std::size_t at = body.find("\"score\":") + 8;
                  return body.insert(body.find(',', at), ".0");
                },
                400, "\"field\":\"levels[0][0].score\"", 1, 1},
        RunCase{"ScoreWithAnExponent",
                [] {
                  std::string body = TwoLevelRun("p");
                  // The first ],[ is the border between level 1 and level 2, so the score changed
                  // is that of the first ColdDay throw. Adding e0 multiplies by one, so again only
                  // the spelling is wrong.
                  const std::size_t at = body.find("\"score\":", body.find("],[")) + 8;
                  return body.insert(body.find(',', at), "e0");
                },
                400, "written without a fraction or exponent", 2, 1},
        RunCase{"FractionalScore",
                [] {
                  std::string body = RunsJson("p", "", {});
                  // An upload without throws writes its places with score 0; the nine characters
                  // of the first one are replaced, which makes the throw at fault level 1, place
                  // 1.
                  return body.replace(body.find("\"score\":0"), 9, "\"score\":0.5");
                },
                400, "whole number", 1, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A database of the schema before verified uploads: opening it adds their columns, its entries unmarked.
TEST(StationRunsSchema, AnOlderDatabaseIsMigratedAndKeepsItsEntries) {
  vormika::testing::TempDir dir;
  const std::string path = dir.File("old.sqlite");
  {
    // The block closes the store before the file is opened again through sqlite3 directly, so the
    // two do not hold it at once.
    auto store = OpenStore(path);
    ASSERT_EQ(store->Submit(std::get<Upload>(ParseUpload(vormika::station::testing::FormBody(
                                vormika::station::testing::UploadFields("old", "", "", {{700, 600, 500}})))),
                            "2026-01-01 00:00:00")
                  .outcome,
              SubmitOutcome::Stored);
  }
  // Back to version 2, the one before verified uploads: the columns of the step taken away again, and first
  // what the page index step after it added.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // The order counts: SQLite will not drop a column that an index still uses, so
  // levels_verified_rank goes before the verified column. The version is set last, when the tables
  // already look the part.
  for (const char* sql : {"DROP TABLE runs_used", "DROP INDEX levels_page", "CREATE INDEX levels_rank ON levels (level, total DESC, seq)",
                          "DROP TABLE IF EXISTS total_seqs", "ALTER TABLE levels DROP COLUMN url",
                          "DROP INDEX levels_verified_rank", "ALTER TABLE levels DROP COLUMN r3",
                          "ALTER TABLE levels DROP COLUMN r2", "ALTER TABLE levels DROP COLUMN r1",
                          "ALTER TABLE levels DROP COLUMN verified", "UPDATE schema_version SET version = 2"})
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  sqlite3_close(db);

  // Opening the file runs the migration; the checks below read what it made of the old entry.
  auto store = OpenStore(path);
  const auto old = store->Player("old");
  ASSERT_TRUE(old.has_value());
  // 700 + 600 + 500, carried over unchanged.
  EXPECT_EQ(old->levels[0].total, 1800);
  EXPECT_FALSE(old->levels[0].verified);
  UploadLimiter limiter(0, std::chrono::seconds(1));
  Station station(*store, limiter, TestRuns());
  // A verified upload needs the added columns and the table of spent runs, so its success shows
  // that the migration brought back both.
  EXPECT_EQ(station.Handle({"POST", "/api/v1/runs", "application/json", TwoLevelRun("new"), "h", ""}).status, 200);
  EXPECT_EQ(store->VerifiedStandings(1, 10, std::nullopt, std::nullopt).rows.size(), 1u);
  EXPECT_EQ(store->Standings(1, 10, std::nullopt, std::nullopt).rows.size(), 2u);
}

// A database from before runs were dealt: its verified levels become "replayed", leave the verified standings,
// and their throws stay their entries', copied onto dealt runs or not.
TEST(StationRunsSchema, LevelsVerifiedBeforeRunsWereDealtAreReplayedAndKeepTheirThrows) {
  vormika::testing::TempDir dir;
  const std::string path = dir.File("v4.sqlite");
  {
    auto store = OpenStore(path);
    UploadLimiter limiter(0, std::chrono::seconds(1));
    Station station(*store, limiter, TestRuns());
    // The levels to be turned back are made by a real upload, so they hold genuine replays for the
    // migration to work with.
    ASSERT_EQ(station.Handle({"POST", "/api/v1/runs", "application/json", TwoLevelRun("elder"), "h", ""}).status, 200);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Dropping runs_used takes away the record of spent runs, so the refusal at the end of the test
  // has to rest on what the remaining rows hold. The mark is set to 1 and the index is rebuilt
  // around that value, with the version last so that opening the file runs the later steps.
  for (const char* sql : {"DROP TABLE runs_used", "UPDATE levels SET verified = 1", "DROP INDEX levels_verified_rank",
                          "CREATE INDEX levels_verified_rank ON levels (level, total DESC, seq) WHERE verified = 1",
                          "UPDATE schema_version SET version = 4"})
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql << ": " << sqlite3_errmsg(db);
  sqlite3_close(db);

  auto store = OpenStore(path);
  UploadLimiter limiter(0, std::chrono::seconds(1));
  Station station(*store, limiter, TestRuns());
  const auto get = [&](const std::string& target) { return station.Handle({"GET", target, "", "", "h", ""}).body; };
  const std::string json = get("/api/v1/standings?level=1");
  // The level loses its verified mark but keeps the links to its replays.
  EXPECT_NE(json.find("\"verified\":false,\"replayed\":true,\"replays\":[\"/play/?replay="), std::string::npos) << json;
  EXPECT_EQ(get("/api/v1/standings?level=1&verified=1").find("elder"), std::string::npos);
  const std::string page = get(std::string(kStationPath));
  EXPECT_NE(page.find("<bdi>elder</bdi> <span class=\"replayed\""), std::string::npos) << page;
  EXPECT_NE(page.find("Replayed: verified before the station dealt the ice"), std::string::npos);
  // These runs are properly dealt and the name is new, so nothing but the elder's hold on the
  // throws can stop this upload.
  const Response copy = station.Handle(
      {"POST", "/api/v1/runs", "application/json", RunsJson("younger", "", {PlacesOf(EasyThrows())}), "h", ""});
  EXPECT_EQ(copy.status, 400);
  EXPECT_NE(copy.body.find("already on the standings as elder's"), std::string::npos) << copy.body;
}

// The real program: the route over HTTP, and the verified standings it serves.
TEST(StationRunsHttp, TheProgramTakesARunAndShowsItVerified) {
  vormika::testing::TempDir dir;
  // The tests' key, so that the test can deal the runs of its throws' sheets; a key others may read is refused.
  const std::string keyFile = dir.File("run.key");
  {
    // Binary mode keeps the key's bytes as they are, and the end of the block closes the file, so
    // the whole key is on disk before the program starts.
    std::ofstream out(keyFile, std::ios::binary);
    out << TestRunKey();
  }
  std::filesystem::permissions(keyFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  // Port 0 lets the system choose a free port, which Port() then gives, so parallel test runs do
  // not collide.
  vormika::testing::StationProcess station(
      VORMIKA_BIN_DIR "/vormika-station",
      {"--listen", "127.0.0.1:0", "--db", dir.File("s.sqlite"), "--run-key", keyFile}, dir.File("station.log"));
  // A run the program deals is one of its key.
  const std::string dealt = vormika::testing::Exchange(
      station.Port(), "POST /api/v1/deal?level=4 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n");
  ASSERT_EQ(vormika::testing::Connection::Status(dealt), 200) << dealt;
  const std::size_t token = dealt.find("\"run\":\"") + 7;
  // The token opens with the test's key only if the program really took its key from the file.
  const auto run = RunDealer(TestRunKey()).Open(dealt.substr(token, dealt.find('"', token) - token));
  ASSERT_TRUE(run.has_value()) << dealt;
  EXPECT_TRUE(IceRuleCanGive(4, run->ice));

  // The program goes by the real clock, so runs dealt at the fixed kDealtMs would not do. A minute
  // before now is long enough for the throws to have been played and well within the ten minutes.
  const std::int64_t realNow =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  const std::string body = TwoLevelRun("http player", "", realNow - 60'000);
  const std::string answer = vormika::testing::Exchange(
      station.Port(), "POST /api/v1/runs HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                      "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
  EXPECT_EQ(vormika::testing::Connection::Status(answer), 200) << answer;
  const std::string json =
      vormika::testing::Exchange(station.Port(), vormika::testing::GetRequest("/api/v1/standings?level=2&verified=1"));
  EXPECT_NE(json.find("\"place\":1,\"name\":\"http player\""), std::string::npos) << json;
}

}  // namespace
}  // namespace vormika::station
