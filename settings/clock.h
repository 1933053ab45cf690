// The local date and time a new high score is stamped with, behind an interface tests can set.
#pragma once

#include <string>

namespace vormika {

struct LocalDateTime {
  std::string date;  // yyyy-mm-dd
  std::string time;  // hh:mm:ss, 24-hour
};

class Clock {
 public:
  virtual ~Clock() = default;
  // Date and time come from one reading, so an entry made at midnight never pairs one day's date with the next
  // day's time.
  virtual LocalDateTime Now() const = 0;
};

class SystemClock : public Clock {
 public:
  LocalDateTime Now() const override;
};

}  // namespace vormika
