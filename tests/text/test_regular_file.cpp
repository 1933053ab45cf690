// Only regular files are opened: a FIFO, a device or a folder in place of a data file never hangs the game.
#include "text/regular_file.h"

#include <gtest/gtest.h>
#include <fcntl.h>

#include <atomic>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "sound/mci_interpreter.h"
#include "support/ini_test_files.h"

namespace vormika {
namespace {

using testing::TempFolder;
using testing::WriteBytes;

struct PathCase {
  const char* name;
  void (*make)(const std::filesystem::path& path, const std::filesystem::path& folder);
  FileKind kind;
};

const PathCase kPaths[] = {
    {"Regular", [](auto& p, auto&) { WriteBytes(p, "RIFF"); }, FileKind::Regular},
    {"LinkToRegular",
     [](auto& p, auto& folder) {
       WriteBytes(folder / "real", "RIFF");
       std::filesystem::create_symlink(folder / "real", p);
     },
     FileKind::Regular},
    {"Fifo", [](auto& p, auto&) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, FileKind::NotRegular},
    {"LinkToADevice", [](auto& p, auto&) { std::filesystem::create_symlink("/dev/zero", p); }, FileKind::NotRegular},
    {"Folder", [](auto& p, auto&) { std::filesystem::create_directory(p); }, FileKind::NotRegular},
    {"DanglingLink", [](auto& p, auto& folder) { std::filesystem::create_symlink(folder / "none", p); },
     FileKind::NotRegular},
    {"Missing", [](auto&, auto&) {}, FileKind::Missing},
};

class RegularFileTest : public ::testing::TestWithParam<PathCase> {};

// Rule: a FIFO or a device is told apart before anything opens it, so no open can block.
TEST_P(RegularFileTest, OpensOnlyRegularFiles) {
  TempFolder folder;
  const std::filesystem::path path = folder.File("vormika1.wav");
  GetParam().make(path, folder.Path());
  EXPECT_EQ(KindOfFile(path), GetParam().kind);
  FileKind kind = FileKind::Unreadable;
  const int fd = OpenRegularFile(path, &kind);
  EXPECT_EQ(kind, GetParam().kind);
  EXPECT_EQ(fd >= 0, GetParam().kind == FileKind::Regular);
  if (fd >= 0) ::close(fd);
  EXPECT_EQ(IsReadableRegularFile(path), GetParam().kind == FileKind::Regular);
}

INSTANTIATE_TEST_SUITE_P(Paths, RegularFileTest, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// Rule: a file that another copy creates while we look is a regular file or missing, never "not regular"; two
// copies starting on a fresh folder must not refuse each other's settings file.
TEST(RegularFile, AFileCreatedWhileWeLookIsNeverNotRegular) {
  TempFolder folder;
  const std::filesystem::path path = folder.File("zelvar.ini");
  std::atomic<bool> stop = false;
  std::thread creator([&] {
    while (!stop) {
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd >= 0) ::close(fd);
      ::unlink(path.c_str());
    }
  });
  int notRegular = 0;
  for (int i = 0; i < 20000; ++i) notRegular += KindOfFile(path) == FileKind::NotRegular;
  stop = true;
  creator.join();
  EXPECT_EQ(notRegular, 0);
}

// Rule: a FIFO as a sound file makes the open fail at once instead of hanging GO! for ever.
TEST(RegularFile, FifoAsASoundFileFailsTheOpenAtOnce) {
  TempFolder folder;
  for (const char* name : {"vormika3.wav", "vormika1.mid"}) {
    ASSERT_EQ(::mkfifo(folder.File(name).c_str(), 0600), 0);
  }
  // SDL's disk driver gives a device on any machine, so the open gets as far as the file.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", folder.File("heard.raw").c_str(), 1);
  MciInterpreter mci;
  const uint32_t wave = mci.SendString("open " + folder.File("vormika3.wav").string() + " type waveaudio alias VormWav");
  const uint32_t midi = mci.SendString("open " + folder.File("vormika1.mid").string() + " type sequencer alias VormMid");
  EXPECT_EQ(wave, kMciErrFileNotFound);
  EXPECT_EQ(midi, kMciErrFileNotFound);
}

}  // namespace
}  // namespace vormika
