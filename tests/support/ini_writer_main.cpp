// Test helper, a writer of the settings file that the crash tests start and kill.
//   ini_writer FILE PREFIX FIRST LAST: writes keys "<prefix><n>" = n, reporting each finished write on stdout.
//   ini_writer FILE --scores TAG ROUND START_MS COUNT: a copy of the game on level 3: reads the tables, waits for the
//     start moment, enters COUNT scores (reporting "score date time" for each), then saves as shutdown does.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "settings/high_score_book.h"
#include "settings/ini_store.h"
#include "settings/save_settings.h"

namespace {

bool Report(const std::string& line) {
  // One write() per line, so a kill never leaves half a line in the pipe.
  return ::write(STDOUT_FILENO, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

class StampClock : public vormika::Clock {
 public:
  std::string time;
  vormika::LocalDateTime Now() const override { return {"2026-12-20", time}; }
};

int Keys(vormika::IniStore& store, const std::string& prefix, long first, long last) {
  for (long n = first; n <= last; ++n) {
    if (!store.IniWrite(prefix + std::to_string(n), static_cast<int>(n))) return 1;
    if (!Report(std::to_string(n) + "\n")) return 1;
  }
  return 0;
}

// Scores are unique over every tag, round and throw, so the best three of all of them are one set.
int Scores(vormika::IniStore& store, int tag, int round, long long startMs, int count) {
  using namespace vormika;
  HighScoreTable table;
  ReadHighScores(table, store.Load());
  std::this_thread::sleep_until(std::chrono::system_clock::time_point(std::chrono::milliseconds(startMs)));
  StampClock clock;
  for (int i = 0; i < count; ++i) {
    const int k = round * 2 * count + i * 2 + tag;
    const int score = 1 + (k * 7919) % 997;
    char time[40];
    std::snprintf(time, sizeof time, "%02d:%02d:%02d", 10 + tag, round % 60, i % 60);
    clock.time = time;
    InsertHighScore(table, 3, score, clock, store);
    if (!Report(std::to_string(score) + " 2026-12-20 " + time + "\n")) return 1;
  }
  const GameSettings settings;
  const UploadSettings upload;
  return IsSaved(SaveSettings(settings, table, upload, store)) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  // Copies side by side take turns however slow the machine: the wait for the lock is only a hang guard here.
  vormika::IniStore store(argc > 1 ? argv[1] : "", std::chrono::minutes(5));
  if (argc == 7 && std::strcmp(argv[2], "--scores") == 0) {
    return Scores(store, std::atoi(argv[3]), std::atoi(argv[4]), std::atoll(argv[5]), std::atoi(argv[6]));
  }
  if (argc == 5) return Keys(store, argv[2], std::atol(argv[3]), std::atol(argv[4]));
  std::fprintf(stderr, "usage: %s FILE PREFIX FIRST LAST | FILE --scores TAG ROUND START_MS COUNT\n", argv[0]);
  return 2;
}
