// The signal handler only writes a byte to a pipe (all it may safely do); a socket notifier on the pipe's other
// end brings the signal to the event loop.
#include "settings/shutdown_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#ifndef _WIN32
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace vormika {

#ifndef _WIN32
namespace {

int gPipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT};

extern "C" void OnShutdownSignal(int signal) {
  const int saved = errno;
  const char byte = static_cast<char>(signal);
  [[maybe_unused]] const ssize_t n = ::write(gPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

ShutdownSignals::ShutdownSignals(std::function<void()> shutDown) : shutDown_(std::move(shutDown)) {
  if (gPipe[0] < 0 && ::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(gPipe[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { Arrived(); });
  struct sigaction action{};
  action.sa_handler = OnShutdownSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

ShutdownSignals::~ShutdownSignals() {
  if (!notifier_) return;
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

void ShutdownSignals::Arrived() {
  char bytes[64];
  while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
  }
  if (running_) {
    QCoreApplication::exit(0);  // leaves a box the shutdown may be showing; the shutdown itself goes on
    return;
  }
  running_ = true;
  shutDown_();
}

#else

ShutdownSignals::ShutdownSignals(std::function<void()> shutDown) : shutDown_(std::move(shutDown)) {}
ShutdownSignals::~ShutdownSignals() = default;
void ShutdownSignals::Arrived() {}

#endif

}  // namespace vormika
