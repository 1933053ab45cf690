// SIGTERM, SIGHUP and SIGINT (a desktop logging out, a terminal closed, Ctrl+C) end the program in order: the
// shutdown runs on the user-interface thread, once.
#pragma once

#include <functional>
#include <memory>

class QSocketNotifier;

namespace vormika {

class ShutdownSignals {
 public:
  // `shutDown` runs on the thread that owns the event loop when the first of those signals arrives; it is expected
  // to end the program. A signal during it only ends the event loops (a box it shows), never runs it again.
  explicit ShutdownSignals(std::function<void()> shutDown);
  ~ShutdownSignals();
  ShutdownSignals(const ShutdownSignals&) = delete;
  ShutdownSignals& operator=(const ShutdownSignals&) = delete;

 private:
  void Arrived();

  std::function<void()> shutDown_;
  std::unique_ptr<QSocketNotifier> notifier_;
  bool running_ = false;
};

}  // namespace vormika
