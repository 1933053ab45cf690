// The admission policy without sockets: tables of counts and connections in, decisions out.
#include <gtest/gtest.h>

#include <optional>

#include "station/admission.h"

namespace vormika::station {
namespace {

using namespace std::chrono_literals;
using Clock = Admission::Clock;
using Phase = Admission::Phase;
using Verdict = Admission::Verdict;

// In order: 8 connections in all, 2 per address, a client timeout of 10 s and a read deadline of 2
// s under pressure. Both marks follow from the 8, so changing it shifts the counts in the tables
// below.
Admission::Limits Limits() {  // a pressure mark of 6, far beyond at 17
  return {8, 2, 10s, 2s};
}

// The arguments Accept hands to its room callback. The defaulted comparison lets a row compare
// them whole, including the case that nothing was asked.
struct RoomAsked {
  bool slowArrivals;
  Clock::duration arrivingFor;
  bool operator==(const RoomAsked&) const = default;
};

// An empty asked means the callback must not be called at all, which is more than its answer being
// ignored.
struct AcceptCase {
  int connections;
  bool room;  // whether closing one would make room
  Verdict verdict;
  std::optional<RoomAsked> asked;
};

// What the callback's answer decides depends on the count. At 7 and 8 it changes nothing. At 9 a
// yes gives kServe and a no gives kServeIfRoom. At 17 even a yes gives only kServeIfRoom, and a no
// refuses.
TEST(Admission, WhatANewcomerGets) {
  const AcceptCase cases[] = {
      {1, false, Verdict::kServe, {}},
      {6, false, Verdict::kServe, {}},                      // at the mark: nothing is closed
      {7, false, Verdict::kServe, RoomAsked{false, 2s}},    // past it: an idle one is asked for, not required
      {7, true, Verdict::kServe, RoomAsked{false, 2s}},
      {8, false, Verdict::kServe, RoomAsked{false, 2s}},    // at the limit still served
      {9, true, Verdict::kServe, RoomAsked{true, 2s}},      // over it: a head arriving for 2 s makes room too
      {9, false, Verdict::kServeIfRoom, RoomAsked{true, 2s}},
      {16, false, Verdict::kServeIfRoom, RoomAsked{true, 2s}},
      {17, true, Verdict::kServeIfRoom, RoomAsked{true, 0s}},  // far beyond: any arrival makes room
      {17, false, Verdict::kRefuse, RoomAsked{true, 0s}},
  };
  const Admission admission(Limits());
  for (const AcceptCase& c : cases) {
    // Fresh for each row, so the callback can detect a second call and a row with no call compares
    // as empty.
    std::optional<RoomAsked> asked;
    const Verdict verdict = admission.Accept(c.connections, [&](bool slow, Clock::duration arrivingFor) {
      EXPECT_FALSE(asked) << "asked twice";
      asked = RoomAsked{slow, arrivingFor};
      return c.room;
    });
    EXPECT_EQ(verdict, c.verdict) << c.connections << " room " << c.room;
    EXPECT_EQ(asked, c.asked) << c.connections << " room " << c.room;
  }
}

// A request that has already arrived whole is judged again by the count at that moment. At 8 it is
// served without asking; at 9 the callback's answer is the result.
TEST(Admission, ARequestArrivedWholeOverTheLimitIsServedOnlyWhenItMakesRoom) {
  const Admission admission(Limits());
  int asked = 0;
  // Makes a callback with a fixed answer. The answer is captured by value because the parameter is
  // gone once this returns; asked is captured by reference so that calls are counted across all
  // callbacks.
  const auto room = [&](bool answer) {
    return [&asked, answer](bool slow, Clock::duration arrivingFor) {
      ++asked;
      EXPECT_TRUE(slow);
      EXPECT_EQ(arrivingFor, 700ms);  // only those arriving for longer than this one
      return answer;
    };
  };
  EXPECT_TRUE(admission.ServeArrived(8, 700ms, room(false)));  // back within the limit: nothing asked
  EXPECT_EQ(asked, 0);
  EXPECT_TRUE(admission.ServeArrived(9, 700ms, room(true)));
  EXPECT_FALSE(admission.ServeArrived(9, 700ms, room(false)));
  EXPECT_EQ(asked, 2);
}

// Pressure begins above the mark, so 6 still gets the full 10 s and 7 gets 2 s. With a client
// timeout of 1 s the smaller of the two applies.
TEST(Admission, ReadDeadlineIsShortUnderPressure) {
  const Admission admission(Limits());
  EXPECT_EQ(admission.ReadDeadline(6), 10s);
  EXPECT_EQ(admission.ReadDeadline(7), 2s);
  const Admission shortTimeout({8, 2, 1s, 2s});
  EXPECT_EQ(shortTimeout.ReadDeadline(7), 1s);  // never longer than the client timeout
}

// The order holds indexes into connections, in the sequence in which they are to be tried. closing
// tells whether one that is already claimed will make room by itself.
struct RoomCase {
  const char* label;
  std::vector<Admission::Connection> connections;  // since: seconds before now
  bool slowArrivals;
  Clock::duration arrivingFor;
  std::vector<std::size_t> order;
  bool closing;
};

// A fixed time an hour after the clock's epoch keeps the ages exact and every start time after the
// epoch, without any waiting.
TEST(Admission, WhoMakesRoom) {
  const Clock::time_point now = Clock::time_point() + 1h;
  const auto c = [&](Phase phase, int secondsAgo, bool claimed = false) {
    return Admission::Connection{phase, now - std::chrono::seconds(secondsAgo), claimed};
  };
  // At most one of each kind is chosen. In the first row these are index 3 (lingering), 2 (idle
  // for 3 s, not 1 s) and 4 (arriving for 9 s, not 5 s). An arrival exactly at the threshold
  // qualifies, as the row at zero shows. A claimed connection counts as closing only if it is not
  // busy.
  const RoomCase cases[] = {
      {"lingering, then the idle one idle longest, then the arrival arriving longest",
       {c(Phase::kArriving, 5), c(Phase::kIdle, 1), c(Phase::kIdle, 3), c(Phase::kLingering, 0),
        c(Phase::kArriving, 9), c(Phase::kBusy, 60)},
       true, 2s, {3, 2, 4}, false},
      {"the first lingering one of several", {c(Phase::kLingering, 1), c(Phase::kLingering, 5)}, true, 0s, {0}, false},
      {"arrivals only when slow ones may go", {c(Phase::kArriving, 9), c(Phase::kIdle, 1)}, false, 0s, {1}, false},
      {"an arrival not arriving long enough stays", {c(Phase::kArriving, 1), c(Phase::kArriving, 3)}, true, 2s, {1},
       false},
      {"at zero any arrival may go", {c(Phase::kArriving, 0)}, true, 0s, {0}, false},
      {"busy ones never go", {c(Phase::kBusy, 100), c(Phase::kBusy, 100, true)}, true, 0s, {}, false},
      {"one being closed already makes the room, and is not chosen again",
       {c(Phase::kIdle, 9, true), c(Phase::kIdle, 1)}, true, 0s, {1}, true},
      {"nothing to close", {}, true, 0s, {}, false},
  };
  const Admission admission(Limits());
  for (const RoomCase& r : cases) {
    const auto got = admission.RoomMakers(r.connections, r.slowArrivals, r.arrivingFor, now);
    EXPECT_EQ(got.order, r.order) << r.label;
    EXPECT_EQ(got.closing, r.closing) << r.label;
  }
}

// At 6 the sweep leaves even the lingering one alone. At 7 it takes one of each kind: the
// lingering one, the idle one of 2 s and the arrival of 3 s. The arrival of 1 s is within the
// short read deadline of 2 s and stays.
TEST(Admission, TheSweepClosesOnlyUnderPressure) {
  const Clock::time_point now = Clock::time_point() + 1h;
  const std::vector<Admission::Connection> connections = {
      {Phase::kLingering, now, false}, {Phase::kIdle, now - 1s, false},   {Phase::kIdle, now - 2s, false},
      {Phase::kArriving, now - 3s, false}, {Phase::kBusy, now - 60s, false}, {Phase::kArriving, now - 1s, false},
  };
  const Admission admission(Limits());
  EXPECT_EQ(admission.SweepVictims(6, connections, now), std::vector<std::size_t>{});
  EXPECT_EQ(admission.SweepVictims(7, connections, now), (std::vector<std::size_t>{0, 2, 3}));
}

// AddClient checks and counts in one step, and a refused call leaves the count alone: it is 2
// after three attempts. Every successful AddClient and every CountClient needs its own
// ReleaseClient, hence three releases to get back to 0.
TEST(Admission, PerAddressCounts) {
  Admission admission(Limits());
  EXPECT_TRUE(admission.AddClient("192.0.2.1"));
  EXPECT_TRUE(admission.AddClient("192.0.2.1"));
  EXPECT_FALSE(admission.AddClient("192.0.2.1"));  // its share held
  EXPECT_TRUE(admission.AddClient("192.0.2.2"));   // another address is not held back
  EXPECT_EQ(admission.ClientCount("192.0.2.1"), 2);
  admission.ReleaseClient("192.0.2.1");
  EXPECT_TRUE(admission.AddClient("192.0.2.1"));
  admission.CountClient("192.0.2.1");  // one that exists already counts again, whatever the limit
  EXPECT_EQ(admission.ClientCount("192.0.2.1"), 3);
  for (int i = 0; i < 3; ++i) admission.ReleaseClient("192.0.2.1");
  EXPECT_EQ(admission.ClientCount("192.0.2.1"), 0);
  // If the count went to -1 here, the next AddClient would bring it to 0 instead of 1 and the
  // address would gain an extra connection.
  admission.ReleaseClient("192.0.2.1");  // never below nothing
  EXPECT_TRUE(admission.AddClient("192.0.2.1"));
  EXPECT_EQ(admission.ClientCount("192.0.2.1"), 1);

  // A share of 0 means no limit per address, not that nobody is admitted.
  Admission unlimited({8, 0, 10s, 2s});
  for (int i = 0; i < 100; ++i) EXPECT_TRUE(unlimited.AddClient("192.0.2.1"));
}

// An arriving connection is timed out rather than simply closed, and a busy one is left alone, in
// line with RoomMakers never choosing it.
TEST(Admission, WhatClosingMeansInEachPhase) {
  EXPECT_EQ(Admission::Evict(Phase::kIdle), Admission::Eviction::kClose);
  EXPECT_EQ(Admission::Evict(Phase::kLingering), Admission::Eviction::kClose);
  EXPECT_EQ(Admission::Evict(Phase::kArriving), Admission::Eviction::kTimeout);
  EXPECT_EQ(Admission::Evict(Phase::kBusy), Admission::Eviction::kLeave);
}

}  // namespace
}  // namespace vormika::station
