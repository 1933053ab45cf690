// Writers killed at random moments, and writers running side by side, never cost the settings file a key.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <sstream>
#include <thread>

#include "settings/ini_store.h"
#include "settings/ini_text.h"
#include "support/ini_test_files.h"

namespace vormika {
namespace {

using testing::ReadBytes;
using testing::TempFolder;

// The writer is a program of its own, not a thread, because SIGKILL ends a whole process and must
// not take the test down with it.
constexpr const char* kWriter = VORMIKA_BIN_DIR "/ini_writer";

struct Writer {
  pid_t pid = -1;
  int output = -1;
};

// Starts a writer for the keys first to last, with its standard output going into a pipe. Pass the
// result to Reap, which closes the read end and collects the child. A failed pipe or fork gives
// pid -1, so check the pid first.
Writer StartWriter(const std::filesystem::path& file, const std::string& prefix, long first, long last) {
  int fds[2];
  // With O_CLOEXEC, exec closes the child's copies of both ends; dup2 clears the flag on the
  // standard output copy, the one the writer keeps.
  if (::pipe2(fds, O_CLOEXEC) != 0) return {};
  const std::string firstText = std::to_string(first);
  const std::string lastText = std::to_string(last);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(fds[1], STDOUT_FILENO);
    const char* argv[] = {kWriter, file.c_str(), prefix.c_str(), firstText.c_str(), lastText.c_str(), nullptr};
    ::execv(kWriter, const_cast<char* const*>(argv));
    ::_exit(127);
  }
  ::close(fds[1]);
  // The parent's write end has to be closed by now: while it is open, the read loop in Reap never
  // sees the end of the pipe.
  return {pid, fds[0]};
}

struct Finished {
  std::vector<long> written;  // what the writer reported as done
  int status = 0;
};

// Reads the writer's reports to the end (its death closes the pipe) and reaps it.
Finished Reap(const Writer& writer) {
  std::string text;
  char buffer[4096];
  ssize_t n;
  while ((n = ::read(writer.output, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
    if (n > 0) text.append(buffer, static_cast<size_t>(n));
  }
  ::close(writer.output);
  Finished finished;
  ::waitpid(writer.pid, &finished.status, 0);
  std::istringstream lines(text);
  // Stops at the end of the text, so a writer killed before its first report gives an empty list.
  for (long value; lines >> value;) finished.written.push_back(value);
  return finished;
}

// Every key of the section, checked to be whole: the file must end its last line and hold nothing else.
void ExpectWholeFile(const std::string& bytes, size_t keysAtLeast) {
  ASSERT_TRUE(bytes.starts_with("[VORMIKA]\r\n")) << bytes.substr(0, 40);
  ASSERT_TRUE(bytes.ends_with("\r\n")) << "truncated: ..." << bytes.substr(bytes.size() > 40 ? bytes.size() - 40 : 0);
  size_t lines = 0;
  for (size_t p = 0; (p = bytes.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  // One more for the section line: 450 keys need at least 451 lines. More is allowed, as a killed
  // writer may have saved a key without reporting it.
  EXPECT_GE(lines, keysAtLeast + 1);
}

TEST(IniCrash, KilledWriterNeverLosesAnEarlierKey) {
  TempFolder folder;
  const std::filesystem::path file = folder.File("zelvar.ini");
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delayMs(0, 60);

  long next = 0;  // every key below this was reported written
  for (int round = 0; round < 40; ++round) {
    // The range is far too long to finish within 60 ms, so the kill comes first.
    const Writer writer = StartWriter(file, "KEY ", next, next + 1000000);
    // Must come before the kill: kill(-1, SIGKILL) would hit every process this user may signal.
    ASSERT_GT(writer.pid, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(delayMs(random)));
    ::kill(writer.pid, SIGKILL);
    const Finished finished = Reap(writer);
    ASSERT_TRUE(WIFSIGNALED(finished.status)) << "the writer stopped by itself, status " << finished.status;
    // If the last report was 6, the next writer starts at 7. With no report the mark stays, and
    // keys from earlier rounds are still checked.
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
}

TEST(IniCrash, WritersSideBySideLoseNoKey) {
  TempFolder folder;
  const std::filesystem::path file = folder.File("zelvar.ini");
  constexpr long kKeys = 150;
  const std::vector<std::string> prefixes = {"A ", "B ", "C "};
  std::vector<Writer> writers;
  // All writers are started before the first is reaped, so that they compete for the file.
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
      // The default -1 is never a written value, so a lost key can't pass as a found one.
      EXPECT_EQ(store.IniReadInt(prefix + std::to_string(n), -1), n) << prefix << n;
    }
  }
  ExpectWholeFile(ReadBytes(file), prefixes.size() * kKeys);
}

}  // namespace
}  // namespace vormika
