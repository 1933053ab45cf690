// SIGTERM, SIGHUP and SIGINT: the shutdown runs once on the event loop's thread, and the real game saves on them.
#include "settings/shutdown_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "settings/ini_store.h"

namespace vormika {
namespace {

using SteadyClock = std::chrono::steady_clock;

void ProcessEventsFor(std::chrono::milliseconds time, const std::function<bool()>& done) {
  const auto end = SteadyClock::now() + time;
  while (!done() && SteadyClock::now() < end) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
}

// Rule: a second signal while the shutdown runs (a box of it open) never runs it again; it only ends the box.
TEST(ShutdownSignals, SecondSignalDuringShutdownDoesNotRunItAgain) {
  int runs = 0;
  int boxEnded = -1;
  std::thread::id thread;
  ShutdownSignals endOnSignal([&] {
    ++runs;
    thread = std::this_thread::get_id();
    ::raise(SIGHUP);
    QEventLoop box;  // as a message box shown by the shutdown
    QTimer::singleShot(3000, &box, [&box] { box.exit(7); });
    boxEnded = box.exec();
  });
  ::raise(SIGTERM);
  ProcessEventsFor(std::chrono::seconds(5), [&] { return boxEnded >= 0; });
  ::raise(SIGINT);
  ProcessEventsFor(std::chrono::milliseconds(200), [] { return false; });
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(boxEnded, 0) << "the second signal ended the box, not its timer";
  EXPECT_EQ(thread, std::this_thread::get_id()) << "on the event loop's thread, not in the handler";
}

// Whether the process has its handler for every one of the signals in place yet.
bool CatchesShutdownSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigCgt:")) continue;
    const unsigned long long caught = std::stoull(line.substr(7), nullptr, 16);
    auto bit = [](int signal) { return 1ULL << (signal - 1); };
    return (caught & bit(SIGTERM)) && (caught & bit(SIGHUP)) && (caught & bit(SIGINT));
  }
  return false;
}

struct SignalCase {
  const char* name;
  std::vector<int> sent;
  const char* logo = "logo=no";
};

class GameOnSignalTest : public ::testing::TestWithParam<SignalCase> {};

// Rule: logging out, closing the terminal or Ctrl+C saves the run's settings and scores, as Exit does.
TEST_P(GameOnSignalTest, SavesEverythingAndEnds) {
  QTemporaryDir config;
  const std::string folder = config.path().toStdString();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    const char* program = VORMIKA_BIN_DIR "/vormika";
    ::execl(program, program, GetParam().logo, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ASSERT_GT(pid, 0);
  const auto deadline = SteadyClock::now() + std::chrono::seconds(30);
  while (!CatchesShutdownSignals(pid) && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_TRUE(CatchesShutdownSignals(pid));
  for (int signal : GetParam().sent) ::kill(pid, signal);
  int status = 0;
  pid_t ended = 0;
  while ((ended = ::waitpid(pid, &status, WNOHANG)) == 0 && SteadyClock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  if (ended == 0) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
  ASSERT_EQ(ended, pid) << "the game did not end";
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;

  const IniStore store(folder + "/zelvar.ini");
  EXPECT_EQ("logo=" + store.IniReadText("Logo", ""), GetParam().logo) << "the command line's logo mode was saved";
  EXPECT_EQ(store.IniReadText("UploadURL", ""), "http://");
  std::ifstream in(folder + "/zelvar.ini", std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const std::string text = bytes.str();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 50) << "the section header and the 49 keys, once each";
}

const SignalCase kSignals[] = {
    {"Term", {SIGTERM}},
    {"Hup", {SIGHUP}},
    {"Int", {SIGINT}},
    {"TermTwice", {SIGTERM, SIGTERM}},
    {"HupThenInt", {SIGHUP, SIGINT}},
    {"TermWhileTheLogoWaits", {SIGTERM}, "logo=pause"},
};

INSTANTIATE_TEST_SUITE_P(Signals, GameOnSignalTest, ::testing::ValuesIn(kSignals),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace vormika
