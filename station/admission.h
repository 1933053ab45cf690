// Who is served when connections run short: the per-address counts, what a newcomer gets, which connection
// makes room and when. Decisions only, over what the server tells it; the HTTP server carries them out.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

namespace vormika::station {

class Admission {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    int max_connections = 256;
    int max_client_connections = 32;  // 0: no limit
    Clock::duration timeout = std::chrono::seconds(10);
    Clock::duration pressure_timeout = std::chrono::seconds(2);
  };

  // What a connection is doing, as far as making room goes.
  enum class Phase {
    kBusy,       // its request is being answered: never closed to make room
    kIdle,       // kept alive between requests
    kArriving,   // a request (or a new connection's first byte) is on its way
    kLingering,  // answered with a closing answer, reading what the client still sends
  };
  struct Connection {
    Phase phase = Phase::kArriving;
    Clock::time_point since;  // of the phase
    bool claimed = false;     // being closed already
  };

  // What a newcomer gets.
  enum class Verdict {
    kServe,
    kServeIfRoom,  // served only once its request has arrived whole and made room (else 503)
    kRefuse,       // 503 at once, unread
  };

  // Asked to close one connection: slowArrivals lets it be a request arriving for at least arrivingFor. True
  // when room was made (or is being made by a close already under way).
  using MakeRoom = std::function<bool(bool slowArrivals, Clock::duration arrivingFor)>;

  explicit Admission(Limits limits) : limits_(limits) {}
  const Limits& limits() const { return limits_; }

  // Per client address. Add is false when the address holds its share already (the newcomer is refused);
  // Count counts a connection that exists already, whatever the limit.
  bool AddClient(const std::string& address);
  void CountClient(const std::string& address);
  void ReleaseClient(const std::string& address);
  int ClientCount(const std::string& address) const;

  // Three quarters of the connection limit: from there on, room is made before it runs out.
  int PressureMark() const;
  bool UnderPressure(int connections) const { return connections > PressureMark(); }
  // The time a request has to arrive whole.
  Clock::duration ReadDeadline(int connections) const;

  // A newcomer has made the count `connections`.
  Verdict Accept(int connections, const MakeRoom& makeRoom) const;
  // A request of a kServeIfRoom connection has arrived whole after arriving for arrivingFor: served when the
  // count is back within the limit, or when it can close one that has been arriving for longer.
  bool ServeArrived(int connections, Clock::duration arrivingFor, const MakeRoom& makeRoom) const;

  // The connections to try closing to make room, best first: one lingering, the one idle longest and, with
  // slowArrivals, the one arriving longest (for at least arrivingFor). `closing` tells whether one is being
  // closed already, which makes the room as well.
  struct Candidates {
    std::vector<std::size_t> order;  // indexes into the connections given
    bool closing = false;
  };
  Candidates RoomMakers(std::span<const Connection> connections, bool slowArrivals, Clock::duration arrivingFor,
                        Clock::time_point now) const;

  // Under pressure, every so often: the lingering ones, and those idle or arriving for the short deadline.
  std::vector<std::size_t> SweepVictims(int count, std::span<const Connection> connections,
                                        Clock::time_point now) const;

  // What closing a connection that is in `phase` means when the close is carried out.
  enum class Eviction {
    kClose,     // idle or lingering: closed without a word, as HTTP lets an idle connection be
    kTimeout,   // arriving: 408
    kLeave,     // it has moved on to being answered: left alone
  };
  static Eviction Evict(Phase phase) {
    switch (phase) {
      case Phase::kIdle:
      case Phase::kLingering: return Eviction::kClose;
      case Phase::kArriving: return Eviction::kTimeout;
      case Phase::kBusy: break;
    }
    return Eviction::kLeave;
  }

 private:
  Limits limits_;
  mutable std::mutex clientsMutex_;
  std::unordered_map<std::string, int> clients_;
};

}  // namespace vormika::station
