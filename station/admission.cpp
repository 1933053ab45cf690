#include "station/admission.h"

#include <algorithm>

namespace vormika::station {

bool Admission::AddClient(const std::string& address) {
  if (limits_.max_client_connections <= 0) return true;
  std::lock_guard lock(clientsMutex_);
  int& count = clients_[address];
  if (count >= limits_.max_client_connections) {
    if (count == 0) clients_.erase(address);
    return false;
  }
  ++count;
  return true;
}

void Admission::CountClient(const std::string& address) {
  if (address.empty()) return;
  std::lock_guard lock(clientsMutex_);
  ++clients_[address];
}

void Admission::ReleaseClient(const std::string& address) {
  if (address.empty()) return;
  std::lock_guard lock(clientsMutex_);
  const auto it = clients_.find(address);
  if (it != clients_.end() && --it->second <= 0) clients_.erase(it);
}

int Admission::ClientCount(const std::string& address) const {
  std::lock_guard lock(clientsMutex_);
  const auto it = clients_.find(address);
  return it == clients_.end() ? 0 : it->second;
}

int Admission::PressureMark() const { return std::max(1, limits_.max_connections * 3 / 4); }

Admission::Clock::duration Admission::ReadDeadline(int connections) const {
  return UnderPressure(connections) ? std::min(limits_.timeout, limits_.pressure_timeout) : limits_.timeout;
}

Admission::Verdict Admission::Accept(int connections, const MakeRoom& makeRoom) const {
  if (connections > 2 * limits_.max_connections) {
    // Far beyond the limit: the newcomer takes the place of the connection least worth keeping, and has to
    // arrive whole faster than the others to be served; with none to take, it is refused at once.
    return makeRoom(true, Clock::duration::zero()) ? Verdict::kServeIfRoom : Verdict::kRefuse;
  }
  if (connections > PressureMark()) {
    // Idle connections make room first; over the limit, a request that has been arriving for the short
    // deadline already does too.
    const bool over = connections > limits_.max_connections;
    const bool room = makeRoom(over, limits_.pressure_timeout);
    return over && !room ? Verdict::kServeIfRoom : Verdict::kServe;
  }
  return Verdict::kServe;
}

bool Admission::ServeArrived(int connections, Clock::duration arrivingFor, const MakeRoom& makeRoom) const {
  // Over the limit, a request that has arrived whole is worth more than one that has been arriving for
  // longer and is still not there.
  return connections <= limits_.max_connections || makeRoom(true, arrivingFor);
}

Admission::Candidates Admission::RoomMakers(std::span<const Connection> connections, bool slowArrivals,
                                            Clock::duration arrivingFor, Clock::time_point now) const {
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::size_t lingering = kNone, idle = kNone, arriving = kNone;
  Candidates result;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const Connection& c = connections[i];
    if (c.phase != Phase::kBusy && c.claimed) {
      result.closing = true;
      continue;
    }
    if (c.phase == Phase::kLingering) {
      if (lingering == kNone) lingering = i;
    } else if (c.phase == Phase::kIdle) {
      if (idle == kNone || c.since < connections[idle].since) idle = i;
    } else if (slowArrivals && c.phase == Phase::kArriving && now - c.since >= arrivingFor) {
      if (arriving == kNone || c.since < connections[arriving].since) arriving = i;
    }
  }
  for (const std::size_t i : {lingering, idle, arriving})
    if (i != kNone) result.order.push_back(i);
  return result;
}

std::vector<std::size_t> Admission::SweepVictims(int count, std::span<const Connection> connections,
                                                 Clock::time_point now) const {
  std::vector<std::size_t> victims;
  if (!UnderPressure(count)) return victims;
  for (std::size_t i = 0; i < connections.size(); ++i) {
    const Connection& c = connections[i];
    if (c.phase == Phase::kLingering ||
        (c.phase != Phase::kBusy && now - c.since >= limits_.pressure_timeout))
      victims.push_back(i);
  }
  return victims;
}

}  // namespace vormika::station
