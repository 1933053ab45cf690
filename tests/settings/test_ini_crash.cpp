// Writers killed at random moments, and writers running side by side, never cost the settings file a key.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
#include <optional>
#include <random>
#include <sstream>
#include <thread>

#include "settings/high_score_book.h"
#include "settings/ini_store.h"
#include "settings/ini_text.h"
#include "support/ini_test_files.h"
#include "support/scoped_env.h"

namespace vormika {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

constexpr const char* kWriter = VORMIKA_BIN_DIR "/ini_writer";

struct Writer {
  pid_t pid = -1;
  int output = -1;
};

Writer StartWriter(const std::filesystem::path& file, std::vector<std::string> arguments) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  arguments.insert(arguments.begin(), {kWriter, file.string()});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    ::execv(kWriter, argv.data());
    ::_exit(127);
  }
  ::close(fds[1]);
  return {pid, fds[0]};
}

Writer StartWriter(const std::filesystem::path& file, const std::string& prefix, long first, long last) {
  return StartWriter(file, {prefix, std::to_string(first), std::to_string(last)});
}

// Reads what the writer prints until its first report is whole (or it ends), so a kill can be aimed at the
// writes themselves rather than at the start of a process, however slow that start is.
std::string FirstReport(const Writer& writer) {
  std::string text;
  char c;
  ssize_t n;
  while ((n = ::read(writer.output, &c, 1)) > 0 || (n < 0 && errno == EINTR)) {
    if (n <= 0) continue;
    text.push_back(c);
    if (c == '\n') break;
  }
  return text;
}

// Reads what the writer printed to the end (its death closes the pipe) and reaps it.
std::string ReapText(const Writer& writer, int& status, std::string text = {}) {
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(writer.output, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  ::close(writer.output);
  ::waitpid(writer.pid, &status, 0);
  return text;
}

struct Finished {
  std::vector<long> written;  // what the writer reported as done
  int status = 0;
};

Finished Reap(const Writer& writer, std::string readAlready = {}) {
  Finished finished;
  std::istringstream lines(ReapText(writer, finished.status, std::move(readAlready)));
  for (long value; lines >> value;) finished.written.push_back(value);
  return finished;
}

// Every key of the section, checked to be whole: the file must end its last line and hold nothing else.
void ExpectWholeFile(const std::string& bytes, size_t keysAtLeast) {
  ASSERT_TRUE(bytes.starts_with("[VORMIKA]\r\n")) << bytes.substr(0, 40);
  ASSERT_TRUE(bytes.ends_with("\r\n")) << "truncated: ..." << bytes.substr(bytes.size() > 40 ? bytes.size() - 40 : 0);
  size_t lines = 0;
  for (size_t p = 0; (p = bytes.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_GE(lines, keysAtLeast + 1);
}

// Writers killed at random moments; with `inAUsersFolder`, root's writers in a folder of the user whose HOME it is.
void KillWritersThenSave(bool inAUsersFolder) {
  TempFolder folder;
  const std::filesystem::path file = folder.File("zelvar.ini");
  std::optional<testing::ScopedEnv> home;
  if (inAUsersFolder) {
    ASSERT_EQ(::chown(folder.Path().c_str(), 65534, 65534), 0);
    home.emplace("HOME", folder.Path().c_str());  // inherited by the writers
  }
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMs(0, 60);

  long next = 0;  // every key below this was reported written
  for (int round = 0; round < 40; ++round) {
    const Writer writer = StartWriter(file, "KEY ", next, next + 1000000);
    ASSERT_GT(writer.pid, 0);
    // The kill falls at a random moment of the writes (the first of this writer's keys may still be saving).
    std::string first = FirstReport(writer);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    ::kill(writer.pid, SIGKILL);
    const Finished finished = Reap(writer, std::move(first));
    ASSERT_TRUE(WIFSIGNALED(finished.status)) << "the writer stopped by itself, status " << finished.status;
    if (!finished.written.empty()) next = finished.written.back() + 1;

    if (next == 0) continue;  // killed before its first write: there may be no file yet
    const std::string bytes = ReadBytes(file);
    ExpectWholeFile(bytes, static_cast<size_t>(next));
    const std::string text = DecodeIniFile(bytes).text;
    for (long n = 0; n < next; ++n) {
      ASSERT_EQ(IniFindValue(text, "VORMIKA", "KEY " + std::to_string(n)), std::to_string(n)) << "round " << round;
    }
  }
  EXPECT_GT(next, 40) << "the writers hardly wrote anything; the test proved little";

  // Whatever temporary files the kills left are gone after the next save, once no live writer can own them.
  std::vector<std::filesystem::path> leftovers;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    if (entry.path() != file) leftovers.push_back(entry.path());
  }
  for (const auto& leftover : leftovers) {
    EXPECT_TRUE(leftover.filename().string().starts_with("zelvar.ini.save-")) << leftover;
    std::filesystem::last_write_time(leftover, std::chrono::file_clock::now() - std::chrono::minutes(5));
  }
  ASSERT_TRUE(IniStore(file).IniWrite("KEY 0", "again"));
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_EQ(entry.path(), file) << "left behind";
  }
}

TEST(IniCrash, KilledWriterNeverLosesAnEarlierKey) { KillWritersThenSave(false); }

// Rule: root's temporaries in a user's folder are the user's before they are written, and the leftovers of killed
// writers are still removed: our name and their age make them ours, whoever owns them.
TEST(IniCrash, RootsKilledWritersInAUsersFolderLeaveNothingBehind) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to write in a folder of another user's";
  KillWritersThenSave(true);
}

// Rule: two copies that both save never lose a high score: every save merges the file's tables with its own.
TEST(IniCrash, TwoCopiesSavingAtOnceLoseNoHighScore) {
  TempFolder folder;
  const std::filesystem::path file = folder.File("zelvar.ini");
  constexpr int kRounds = 30;
  constexpr int kThrows = 3;
  std::vector<HighScoreEntry> all;  // every entry either copy has made
  for (int round = 0; round < kRounds; ++round) {
    const auto start = std::chrono::duration_cast<std::chrono::milliseconds>(
                           (std::chrono::system_clock::now() + std::chrono::milliseconds(150)).time_since_epoch())
                           .count();
    std::vector<Writer> copies;
    for (int tag = 0; tag < 2; ++tag) {
      copies.push_back(StartWriter(file, {"--scores", std::to_string(tag), std::to_string(round),
                                          std::to_string(start), std::to_string(kThrows)}));
    }
    for (const Writer& copy : copies) {
      ASSERT_GT(copy.pid, 0);
      int status = 0;
      std::istringstream lines(ReapText(copy, status));
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
      for (HighScoreEntry e; lines >> e.score >> e.date >> e.time;) all.push_back(e);
    }
    ASSERT_EQ(all.size(), static_cast<size_t>(2 * kThrows * (round + 1)));
    std::vector<HighScoreEntry> best = all;
    std::sort(best.begin(), best.end(), [](const auto& a, const auto& b) { return a.score > b.score; });
    HighScoreTable onFile;
    ReadHighScores(onFile, IniStore(file).Load());
    for (int rank = 1; rank <= 3; ++rank) {
      ASSERT_EQ(onFile.At(3, rank), best[rank - 1]) << "round " << round << ", rank " << rank;
    }
  }
}

TEST(IniCrash, WritersSideBySideLoseNoKey) {
  TempFolder folder;
  const std::filesystem::path file = folder.File("zelvar.ini");
  constexpr long kKeys = 150;
  const std::vector<std::string> prefixes = {"A ", "B ", "C "};
  std::vector<Writer> writers;
  for (const std::string& prefix : prefixes) writers.push_back(StartWriter(file, prefix, 0, kKeys - 1));
  for (const Writer& writer : writers) {
    ASSERT_GT(writer.pid, 0);
    const Finished finished = Reap(writer);
    ASSERT_TRUE(WIFEXITED(finished.status) && WEXITSTATUS(finished.status) == 0) << finished.status;
    EXPECT_EQ(finished.written.size(), static_cast<size_t>(kKeys));
  }
  const IniStore store(file);
  for (const std::string& prefix : prefixes) {
    for (long n = 0; n < kKeys; ++n) {
      EXPECT_EQ(store.IniReadInt(prefix + std::to_string(n), -1), n) << prefix << n;
    }
  }
  ExpectWholeFile(ReadBytes(file), prefixes.size() * kKeys);
}

// Rule: a user who cannot give the replacement the replaced file's owner does not replace it: a settings file of
// someone else's that the user may write stays that owner's, unchanged.
TEST(IniOwners, UserLeavesAFileOfAnotherOwnerAsItIs) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file of another owner and to run as nobody";
  TempFolder folder;
  const std::filesystem::path file = folder.File("zelvar.ini");
  testing::WriteBytes(file, "[VORMIKA]\r\nTOP=1\r\n");
  ASSERT_EQ(::chown(folder.Path().c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(file.c_str(), 0, 65534), 0);
  ASSERT_EQ(::chmod(file.c_str(), 0664), 0);  // the user may write it through its group
  const std::string command = "setpriv --reuid=65534 --regid=65534 --clear-groups " + std::string(kWriter) + " " +
                              file.string() + " KEY 1 1 >/dev/null";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << "the write must be refused";
  struct stat st{};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 0u);
  EXPECT_EQ(st.st_gid, 65534u);
  EXPECT_EQ(ReadBytes(file), "[VORMIKA]\r\nTOP=1\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    EXPECT_EQ(entry.path().filename(), "zelvar.ini") << "left behind";
  }
}

}  // namespace
}  // namespace vormika
