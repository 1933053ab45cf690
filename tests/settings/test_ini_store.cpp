// The settings file on disk: reads and writes through IniStore, file bytes compared exactly.
#include "settings/ini_store.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

#include "settings/settings_problems.h"
#include "support/ini_test_files.h"
#include "support/lock_holder.h"
#include "support/scoped_env.h"

namespace vormika {
namespace {

using namespace std::string_literals;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

class IniStoreTest : public ::testing::Test {
 protected:
  TempFolder folder;
  std::filesystem::path path = folder.File("zelvar.ini");
  IniStore store{folder.File("zelvar.ini")};
};

TEST_F(IniStoreTest, IntegerReadsAreSixteenBit) {
  const struct {
    const char* value;
    std::int16_t expected;
  } cases[] = {
      {"  12", 12},     {"-1", -1},     {"+7", 7},      {"9.75", 9},     {"12abc", 12},   {"abc", 0},
      {"\"42\"", 42},   {"- 5", 0},     {"++1", 0},     {"", 555},       {"   ", 555},    {"32767", 32767},
      {"-32768", -32768}, {"32768", 555}, {"70000", 555}, {"-40000", 555}, {"99999999999999999999", 555},
  };
  for (const auto& c : cases) {
    WriteBytes(path, "[VORMIKA]\r\nTOP="s + c.value + "\r\n");
    EXPECT_EQ(store.IniReadInt("TOP", 555), c.expected) << '"' << c.value << '"';
  }
}

TEST_F(IniStoreTest, MissingFileSectionOrKeyGivesDefaults) {
  EXPECT_EQ(store.IniReadInt("TOP", 300), 300);
  EXPECT_EQ(store.IniReadText("SOUND", "WAVE"), "WAVE");
  EXPECT_EQ(store.IniReadText("SOUND", "dflt   "), "dflt");
  WriteBytes(path, "[OTHER]\r\nTOP=1\r\n");
  EXPECT_EQ(store.IniReadInt("TOP", 300), 300);
  WriteBytes(path, "[VORMIKA]\r\nLEFT=1\r\n");
  EXPECT_EQ(store.IniReadInt("TOP", 300), 300);
  EXPECT_EQ(store.IniReadText("UploadName", "emanon"), "emanon");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".lock")) << "reads take no lock";
}

TEST_F(IniStoreTest, EmptyTextValueIsNotTheDefault) {
  WriteBytes(path, "[vormika]\nBrouserLocation=\n");
  EXPECT_EQ(store.IniReadText("BrouserLocation", "x"), "");
}

TEST_F(IniStoreTest, FirstWriteCreatesFolderAndFile) {
  IniStore nested(folder.Path() / "a" / "b" / "zelvar.ini");
  EXPECT_TRUE(nested.IniWrite("HIGH SCORE 1", 100));
  EXPECT_EQ(ReadBytes(nested.Path()), "[VORMIKA]\r\nHIGH SCORE 1=100\r\n");
}

TEST_F(IniStoreTest, WriteKeepsEveryOtherByte) {
  const std::string before = "\xEF\xBB\xBF; made by hand\n[Other]\r\nTOP = 5\r\n\r\n[vormika]\r\n  top =  1 \r\n"
                             ";LEFT=3\r\n\r\n[Later]\rx=y";
  WriteBytes(path, before);
  EXPECT_TRUE(store.IniWrite("TOP", 300));
  EXPECT_TRUE(store.IniWrite("LEFT", 750));
  EXPECT_TRUE(store.IniWrite("NEW", "two words"));
  EXPECT_EQ(ReadBytes(path),
            "\xEF\xBB\xBF; made by hand\n[Other]\r\nTOP = 5\r\n\r\n[vormika]\r\ntop=300\r\n;LEFT=3\r\nLEFT=750\r\n"
            "NEW=two words\r\n\r\n[Later]\rx=y");
}

TEST_F(IniStoreTest, NumbersAndFlagsAsText) {
  const struct {
    const char* key;
    std::function<bool(IniStore&)> write;
    const char* text;
  } cases[] = {
      {"I", [](IniStore& s) { return s.IniWrite("I", 300); }, "300"},
      {"N", [](IniStore& s) { return s.IniWrite("N", -15); }, "-15"},
      {"D", [](IniStore& s) { return s.IniWrite("D", 9.75); }, "9.75"},
      {"W", [](IniStore& s) { return s.IniWrite("W", 13.0); }, "13"},
      {"Z", [](IniStore& s) { return s.IniWrite("Z", -0.0); }, "0"},
      {"S", [](IniStore& s) { return s.IniWrite("S", 10.5); }, "10.5"},
      {"T", [](IniStore& s) { return s.IniWrite("T", true); }, "-1"},
      {"F", [](IniStore& s) { return s.IniWrite("F", false); }, "0"},
      {"C", [](IniStore& s) { return s.IniWrite("C", "text"); }, "text"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.write(store)) << c.key;
    EXPECT_EQ(store.IniReadText(c.key, "?"), c.text) << c.key;
  }
  EXPECT_EQ(store.IniReadInt("D", 0), 9);
  EXPECT_EQ(store.IniReadInt("T", 0), -1);
}

// Rule: writing the value a key already holds leaves the file as it is, not even rewritten.
TEST_F(IniStoreTest, SameValueLeavesFileUntouched) {
  WriteBytes(path, "[VORMIKA]\nTOP = 300\n");
  struct utimbuf old{1000000000, 1000000000};
  ASSERT_EQ(utime(path.c_str(), &old), 0);
  struct stat before{};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  EXPECT_TRUE(store.IniWrite("TOP", 300));
  EXPECT_TRUE(store.IniWrite("top", "300"));

  struct stat after{};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(ReadBytes(path), "[VORMIKA]\nTOP = 300\n");
}

TEST_F(IniStoreTest, LineBreakInValueCannotAddAKey) {
  EXPECT_TRUE(store.IniWrite("UploadName", "evil\r\nTOP=9999\nLEFT=1"));
  EXPECT_EQ(ReadBytes(path), "[VORMIKA]\r\nUploadName=evil TOP=9999 LEFT=1\r\n");
  EXPECT_EQ(store.IniReadInt("TOP", 300), 300);
}

TEST_F(IniStoreTest, InvalidKeyNotWritten) {
  EXPECT_FALSE(store.IniWrite("A=B", 1));
  EXPECT_FALSE(store.IniWrite("", 1));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(IniStoreTest, Utf16FileStaysUtf16) {
  WriteBytes(path, "\xFF\xFE[\0V\0O\0R\0M\0I\0K\0A\0]\0\r\0\n\0T\0O\0P\0=\0\x31\0\r\0\n\0"s);
  EXPECT_EQ(store.IniReadInt("TOP", 0), 1);
  EXPECT_TRUE(store.IniWrite("Name", "\xE6\x97\xA5"));  // U+65E5
  EXPECT_EQ(ReadBytes(path),
            "\xFF\xFE[\0V\0O\0R\0M\0I\0K\0A\0]\0\r\0\n\0T\0O\0P\0=\0\x31\0\r\0\n\0N\0a\0m\0e\0=\0\xE5\x65\r\0\n\0"s);
  EXPECT_EQ(store.IniReadText("Name", ""), "\xE6\x97\xA5");
}

TEST_F(IniStoreTest, OddFilesReadWithoutHarm) {
  std::string garbage;
  for (int i = 0; i < 100000; ++i) garbage += static_cast<char>((i * 7919 + i / 13) & 0xFF);
  const std::string longLine(1 << 20, 'x');
  const struct {
    const char* name;
    std::string bytes;
    std::int16_t top;
  } files[] = {
      {"binary garbage", garbage, 300},
      {"garbage around the section", garbage + "\n[VORMIKA]\nTOP=7\n" + garbage, 7},
      {"megabyte line", "[VORMIKA]\n" + longLine + "\nLONG=" + longLine + "\nTOP=8\n", 8},
      {"utf-8 bom", "\xEF\xBB\xBF[VORMIKA]\nTOP=9\n", 9},
      {"utf-16 bom only", "\xFF\xFE", 300},
      {"bom then odd byte", "\xFE\xFF\x01", 300},
      {"cr only", "[VORMIKA]\rTOP=10\r", 10},
      {"no final newline", "[VORMIKA]\r\nTOP=11", 11},
      {"nul bytes", "\0\0[VORMIKA]\0\nTOP=12\n"s, 300},
  };
  for (const auto& f : files) {
    WriteBytes(path, f.bytes);
    EXPECT_EQ(store.IniReadInt("TOP", 300), f.top) << f.name;
    EXPECT_TRUE(store.IniWrite("LEFT", 750)) << f.name;
    EXPECT_EQ(store.IniReadInt("LEFT", 0), 750) << f.name;
    EXPECT_EQ(store.IniReadInt("TOP", 300), f.top) << f.name << " after a write";
  }
}

// A settings path as a hostile tester leaves it, and what a save must leave of it.
struct HostileCase {
  const char* name;
  std::function<void(const std::filesystem::path& file, const std::filesystem::path& folder)> make;
  IniFileState load;
  IniSaveResult save;
  std::function<void(const std::filesystem::path& file, const std::filesystem::path& folder)> check;
  bool needsRoot = false;  // gives files to another user
  bool usersHome = false;  // the folder is HOME and the other user's: root run over that user's settings
};

// The user `nobody` stands for another user of the machine.
uid_t OtherUser() { return 65534; }
gid_t OtherGroup() { return 65534; }

void GiveToOtherUser(const std::filesystem::path& path) {
  ASSERT_EQ(::lchown(path.c_str(), OtherUser(), OtherGroup()), 0) << path;
}

struct stat LinkStat(const std::filesystem::path& path) {
  struct stat st{};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st;
}

const std::string kTheirs = "[VORMIKA]\r\nTOP=1\r\n";

std::string Utf16Le(std::string_view ascii) {
  std::string out;
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

const std::string kLoneSurrogates = "\xFF\xFE" + Utf16Le("[Other]\r\nk=") + "\x00\xD8"s + Utf16Le("x") + "\x00\xDC"s +
                                    Utf16Le("\r\n[VORMIKA]\r\nTOP=1\r\n");
const std::string kOddLength = "\xFF\xFE" + Utf16Le("[VORMIKA]\r\nTOP=1\r\n[Other]\r\nLEFT=9") + "\x41";
const std::string kFormFeedHeader = "[VORMIKA]\r\nTOP=1\r\n\x0C[Other]\r\nLEFT=9\r\n\v[Third]\x1A\r\nLEFT=8\r\n";

void ExpectBytes(const std::filesystem::path& file, const std::string& bytes) {
  EXPECT_EQ(ReadBytes(file), bytes);
}

const HostileCase kHostile[] = {
    {"Fifo", [](auto& file, auto&) { ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); }, IniFileState::NotRegular,
     IniSaveResult::NotRegular,
     [](auto& file, auto&) { EXPECT_TRUE(std::filesystem::is_fifo(std::filesystem::symlink_status(file))); }},
    {"LinkToADevice", [](auto& file, auto&) { std::filesystem::create_symlink("/dev/null", file); },
     IniFileState::NotRegular, IniSaveResult::NotRegular,
     [](auto& file, auto&) {
       EXPECT_EQ(std::filesystem::read_symlink(file), "/dev/null");
       EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
     }},
    {"Folder", [](auto& file, auto&) { std::filesystem::create_directory(file); }, IniFileState::NotRegular,
     IniSaveResult::NotRegular, [](auto& file, auto&) { EXPECT_TRUE(std::filesystem::is_directory(file)); }},
    {"DanglingLink", [](auto& file, auto& folder) { std::filesystem::create_symlink(folder / "nowhere", file); },
     IniFileState::NotRegular, IniSaveResult::NotRegular,
     [](auto&, auto& folder) { EXPECT_FALSE(std::filesystem::exists(folder / "nowhere")) << "made through a link"; }},
    {"LoneSurrogatesInAnotherSection", [](auto& file, auto&) { WriteBytes(file, kLoneSurrogates); },
     IniFileState::Read, IniSaveResult::Saved,
     [](auto& file, auto&) {
       ExpectBytes(file, "\xFF\xFE" + Utf16Le("[Other]\r\nk=") + "\x00\xD8"s + Utf16Le("x") + "\x00\xDC"s +
                             Utf16Le("\r\n[VORMIKA]\r\nTOP=5\r\nLEFT=750\r\n"));
     }},
    {"OddLength", [](auto& file, auto&) { WriteBytes(file, kOddLength); }, IniFileState::Read, IniSaveResult::Saved,
     [](auto& file, auto&) {
       ExpectBytes(file, "\xFF\xFE" + Utf16Le("[VORMIKA]\r\nTOP=5\r\nLEFT=750\r\n[Other]\r\nLEFT=9") + "\x41");
     }},
    {"FormFeedVerticalTabCtrlZ", [](auto& file, auto&) { WriteBytes(file, kFormFeedHeader); }, IniFileState::Read,
     IniSaveResult::Saved,
     [](auto& file, auto&) {
       ExpectBytes(file, "[VORMIKA]\r\nTOP=5\r\nLEFT=750\r\n\x0C[Other]\r\nLEFT=9\r\n\v[Third]\x1A\r\nLEFT=8\r\n");
     }},
    {"Huge",
     [](auto& file, auto&) {
       WriteBytes(file, "[VORMIKA]\nTOP=1\n");
       std::filesystem::resize_file(file, kMaxIniFileBytes + 1);
     },
     IniFileState::TooLarge, IniSaveResult::TooLarge,
     [](auto& file, auto&) {
       EXPECT_EQ(std::filesystem::file_size(file), static_cast<std::uintmax_t>(kMaxIniFileBytes + 1));
       EXPECT_TRUE(ReadBytes(file).starts_with("[VORMIKA]\nTOP=1\n\0\0"s));
     }},
    {"LinkToARegularFile",
     [](auto& file, auto& folder) {
       std::filesystem::create_directory(folder / "real");
       WriteBytes(folder / "real" / "settings.ini", "[Other]\r\nx=1\r\n[VORMIKA]\r\nTOP=1\r\n");
       std::filesystem::create_symlink(folder / "real" / "settings.ini", file);
     },
     IniFileState::Read, IniSaveResult::Saved,
     [](auto& file, auto& folder) {
       EXPECT_TRUE(std::filesystem::is_symlink(file)) << "the link stays a link";
       ExpectBytes(folder / "real" / "settings.ini", "[Other]\r\nx=1\r\n[VORMIKA]\r\nTOP=5\r\nLEFT=750\r\n");
     }},
    // A link into another user's file: never read, never written, and never turned into a file of the running user's.
    {"LinkIntoAnotherUsersFile",
     [](auto& file, auto& folder) {
       WriteBytes(folder / "theirs.ini", kTheirs);
       GiveToOtherUser(folder / "theirs.ini");
       std::filesystem::create_symlink(folder / "theirs.ini", file);
     },
     IniFileState::NotOwned, IniSaveResult::NotOwned,
     [](auto& file, auto& folder) {
       EXPECT_TRUE(std::filesystem::is_symlink(file));
       ExpectBytes(folder / "theirs.ini", kTheirs);
       EXPECT_EQ(LinkStat(folder / "theirs.ini").st_uid, OtherUser());
     },
     true},
    // A link another user made, even into a file of the running user's (as root: into any file at all).
    {"LinkMadeByAnotherUser",
     [](auto& file, auto& folder) {
       WriteBytes(folder / "mine.ini", kTheirs);
       std::filesystem::create_symlink(folder / "mine.ini", file);
       GiveToOtherUser(file);
     },
     IniFileState::NotOwned, IniSaveResult::NotOwned,
     [](auto&, auto& folder) { ExpectBytes(folder / "mine.ini", kTheirs); }, true},
    // The user's own file (root run over the user's settings): replaced with its owner, group and mode kept.
    {"TheUsersFileKeepsItsOwner",
     [](auto& file, auto&) {
       WriteBytes(file, kTheirs);
       GiveToOtherUser(file);
       ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
     },
     IniFileState::Read, IniSaveResult::Saved,
     [](auto& file, auto&) {
       ExpectBytes(file, "[VORMIKA]\r\nTOP=5\r\nLEFT=750\r\n");
       const struct stat st = LinkStat(file);
       EXPECT_EQ(st.st_uid, OtherUser());
       EXPECT_EQ(st.st_gid, OtherGroup());
       EXPECT_EQ(st.st_mode & 07777, 0640u);
     },
     true, true},
    // Another user's file where root's own settings lie: neither read nor replaced.
    {"AnotherUsersFile",
     [](auto& file, auto&) {
       WriteBytes(file, kTheirs);
       GiveToOtherUser(file);
     },
     IniFileState::NotOwned, IniSaveResult::NotOwned,
     [](auto& file, auto&) {
       ExpectBytes(file, kTheirs);
       EXPECT_EQ(LinkStat(file).st_uid, OtherUser());
     },
     true},
    // Replaced whole as any file (in place a crash could leave half a file); the save says the link was split.
    {"HardLinked",
     [](auto& file, auto& folder) {
       WriteBytes(file, kTheirs);
       std::filesystem::create_hard_link(file, folder / "other name.ini");
     },
     IniFileState::Read, IniSaveResult::SavedApartFromLinks,
     [](auto& file, auto& folder) {
       ExpectBytes(file, "[VORMIKA]\r\nTOP=5\r\nLEFT=750\r\n");
       ExpectBytes(folder / "other name.ini", kTheirs);
     }},
    {"SelfLink", [](auto& file, auto&) { std::filesystem::create_symlink(file.filename(), file); },
     IniFileState::Loop, IniSaveResult::Loop, [](auto& file, auto&) { EXPECT_TRUE(std::filesystem::is_symlink(file)); }},
    {"TwoLinksInALoop",
     [](auto& file, auto& folder) {
       std::filesystem::create_symlink(folder / "other", file);
       std::filesystem::create_symlink(file, folder / "other");
     },
     IniFileState::Loop, IniSaveResult::Loop,
     [](auto& file, auto& folder) {
       EXPECT_EQ(std::filesystem::read_symlink(file), folder / "other");
       EXPECT_EQ(std::filesystem::read_symlink(folder / "other"), file);
     }},
};

class HostileSettingsTest : public ::testing::TestWithParam<HostileCase> {};

// Rule: only a regular file (or a link to one) is read or replaced, and a save keeps every byte it does not edit.
TEST_P(HostileSettingsTest, ReadAndSavedWithoutHarm) {
  const HostileCase& c = GetParam();
  if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  TempFolder folder;
  const std::filesystem::path file = folder.File("zelvar.ini");
  std::optional<testing::ScopedEnv> home;
  if (c.usersHome) {
    GiveToOtherUser(folder.Path());
    home.emplace("HOME", folder.Path().c_str());
  }
  c.make(file, folder.Path());
  IniStore store(file);
  const IniSnapshot snapshot = store.Load();
  EXPECT_EQ(snapshot.State(), c.load);
  EXPECT_EQ(snapshot.IniReadInt("TOP", 300), c.load == IniFileState::Read ? 1 : 300);
  IniEdits edits;
  edits.IniWrite("TOP", 5);
  edits.IniWrite("LEFT", 750);
  EXPECT_EQ(store.Save(edits), c.save);
  c.check(file, folder.Path());
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
    EXPECT_EQ(entry.path().filename().string().find(".save-"), std::string::npos) << entry.path();
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, HostileSettingsTest, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.name); });

// Rule: a settings file (and its folders) that root makes in a user's folder is the user's, so a root run never
// leaves the user a file they cannot save to.
TEST(IniStoreOwners, WhatRootMakesInAUsersFolderIsTheUsers) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempFolder folder;
  ASSERT_EQ(::chown(folder.Path().c_str(), OtherUser(), OtherGroup()), 0);
  const testing::ScopedEnv home("HOME", folder.Path().c_str());  // root run with the user's HOME
  const std::filesystem::path file = folder.Path() / "config" / "deeper" / "zelvar.ini";
  IniStore store(file);
  ASSERT_TRUE(store.IniWrite("TOP", 5));
  for (const auto& made : {file.parent_path().parent_path(), file.parent_path(), file}) {
    const struct stat st = LinkStat(made);
    EXPECT_EQ(st.st_uid, OtherUser()) << made;
    EXPECT_EQ(st.st_gid, OtherGroup()) << made;
  }
  EXPECT_EQ(store.IniReadInt("TOP", 0), 5);
}

// Rule: root with a user's HOME, whose ~/.config is a link into another user's folder, writes nothing there, and the
// box names the folder that failed.
TEST(IniStoreOwners, ConfigLinkIntoAnotherUsersFolderIsRefusedAndNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  TempFolder folder;
  const std::filesystem::path home = folder.Path() / "home", theirs = folder.Path() / "theirs";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(theirs);
  GiveToOtherUser(home);
  ASSERT_EQ(::lchown(theirs.c_str(), 42424, 42424), 0);
  WriteBytes(theirs / "zelvar.ini", kTheirs);
  std::filesystem::create_directory_symlink(theirs, home / ".config");
  const testing::ScopedEnv user("HOME", home.c_str());
  const std::filesystem::path file = home / ".config" / "zelvar.ini";
  IniStore store(file);
  IniEdits edits;
  edits.IniWrite("TOP", 5);
  EXPECT_EQ(store.Save(edits), IniSaveResult::UntrustedFolder);
  ExpectBytes(theirs / "zelvar.ini", kTheirs);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(theirs), std::filesystem::directory_iterator()), 1);
  const std::optional<Message> box = SaveProblemMessage(IniSaveResult::UntrustedFolder, SaveOccasion::HighScore, file);
  ASSERT_TRUE(box);
  ASSERT_EQ(box->lines.size(), 2u);
  EXPECT_EQ(box->lines[1], "フォルダ " + (home / ".config").string() + " はリンクです。");
}

// A home of the user's (root runs with it as HOME) and what lies on the way to its settings file; "zelvar.ini" is
// planted with a browser of their choosing wherever `make` puts it.
struct ReadCase {
  const char* name;
  std::function<void(const std::filesystem::path& home, const std::filesystem::path& theirs)> make;
  IniFileState load;
  IniSaveResult save;
  std::string folderLine;  // the line naming the folder that failed, with "HOME" for the home's path
};

const std::string kPlanted = "[VORMIKA]\r\nTOP=1\r\nBrouserLocation=/planted/browser\r\n";

void MakeFolder(const std::filesystem::path& folder, uid_t owner, mode_t mode) {
  std::filesystem::create_directories(folder);
  ASSERT_EQ(::lchown(folder.c_str(), owner, owner), 0) << folder;
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0) << folder;
}

void Plant(const std::filesystem::path& file, uid_t owner) {
  WriteBytes(file, kPlanted);
  ASSERT_EQ(::lchown(file.c_str(), owner, owner), 0) << file;
}

constexpr uid_t kThirdUser = 42424;  // a throwaway uid: another user of the machine than the one whose HOME it is

const ReadCase kReads[] = {
    {"ConfigIsALinkIntoAnotherUsersFolder",
     [](auto& home, auto& theirs) {
       Plant(theirs / "zelvar.ini", kThirdUser);
       std::filesystem::create_directory_symlink(theirs, home / ".config");
     },
     IniFileState::UntrustedFolder, IniSaveResult::UntrustedFolder, "フォルダ HOME/.config はリンクです。"},
    {"GroupWritableConfigFolder",  // nobody's group is nogroup, no private group of its own
     [](auto& home, auto&) {
       MakeFolder(home / ".config", OtherUser(), 0775);
       Plant(home / ".config" / "zelvar.ini", OtherUser());
     },
     IniFileState::UntrustedFolder, IniSaveResult::UntrustedFolder,
     "フォルダ HOME/.config にはほかのユーザーも書き込めます。"},
    {"WorldWritableHome",
     [](auto& home, auto&) {
       ASSERT_EQ(::chmod(home.c_str(), 0777), 0);
       MakeFolder(home / ".config", OtherUser(), 0755);
       Plant(home / ".config" / "zelvar.ini", OtherUser());
     },
     IniFileState::UntrustedFolder, IniSaveResult::UntrustedFolder, "フォルダ HOME にはほかのユーザーも書き込めます。"},
    {"AnotherUsersFileInTheUsersFolder",
     [](auto& home, auto&) {
       MakeFolder(home / ".config", OtherUser(), 0755);
       Plant(home / ".config" / "zelvar.ini", kThirdUser);
     },
     IniFileState::NotOwned, IniSaveResult::NotOwned, ""},
    {"LinkIntoAnotherUsersFile",
     [](auto& home, auto& theirs) {
       MakeFolder(home / ".config", OtherUser(), 0755);
       Plant(theirs / "zelvar.ini", kThirdUser);
       std::filesystem::create_symlink(theirs / "zelvar.ini", home / ".config" / "zelvar.ini");
     },
     IniFileState::NotOwned, IniSaveResult::NotOwned, ""},
    {"TheUsersOwnFile",
     [](auto& home, auto&) {
       MakeFolder(home / ".config", OtherUser(), 0755);
       Plant(home / ".config" / "zelvar.ini", OtherUser());
     },
     IniFileState::Read, IniSaveResult::Saved, ""},
    {"RootsFileInTheUsersFolder",
     [](auto& home, auto&) {
       MakeFolder(home / ".config", OtherUser(), 0700);
       Plant(home / ".config" / "zelvar.ini", 0);
     },
     IniFileState::Read, IniSaveResult::Saved, ""},
};

class IniStoreReads : public ::testing::TestWithParam<ReadCase> {};

// Rule: root with a user's HOME reads the settings only through folders the user alone controls and only from a file
// of the user's (or root's), the same whole path a save takes: otherwise the game starts with its defaults, not with a
// browser another user chose, the box names the folder that failed, and the save refuses the same path.
TEST_P(IniStoreReads, ReadOnlyWhatTheSaveWouldReplace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root";
  const ReadCase& c = GetParam();
  TempFolder folder;
  const std::filesystem::path home = folder.Path() / "home", theirs = folder.Path() / "theirs";
  MakeFolder(home, OtherUser(), 0755);
  MakeFolder(theirs, kThirdUser, 0755);
  c.make(home, theirs);
  const testing::ScopedEnv user("HOME", home.c_str());
  const std::filesystem::path file = home / ".config" / "zelvar.ini";
  IniStore store(file);
  const IniSnapshot snapshot = store.Load();
  EXPECT_EQ(snapshot.State(), c.load);
  const bool read = c.load == IniFileState::Read;
  EXPECT_EQ(snapshot.IniReadText("BrouserLocation", ""), read ? "/planted/browser" : "");
  EXPECT_EQ(snapshot.IniReadInt("TOP", 300), read ? 1 : 300);
  EXPECT_EQ(store.IniReadText("BrouserLocation", ""), read ? "/planted/browser" : "");

  const std::optional<Message> box = LoadProblemMessage(snapshot.State(), file);
  EXPECT_EQ(box.has_value(), !read);
  if (!c.folderLine.empty()) {
    std::string line = c.folderLine;
    line.replace(line.find("HOME"), 4, home.string());
    ASSERT_TRUE(box);
    EXPECT_NE(std::find(box->lines.begin(), box->lines.end(), line), box->lines.end()) << line;
  }

  store.RemoveLeftoversAtStart();
  IniEdits edits;
  edits.IniWrite("TOP", 5);
  EXPECT_EQ(store.Save(edits), c.save);
  if (!read) {
    for (const auto& planted : {theirs / "zelvar.ini", file}) {
      if (std::filesystem::is_regular_file(planted)) ExpectBytes(planted, kPlanted);
    }
  } else {
    EXPECT_EQ(store.Load().IniReadInt("TOP", 0), 5);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, IniStoreReads, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

// Rule: a configuration folder that leads round in a loop is named as such, at the read and at the save.
TEST(IniStoreLoops, LoopingConfigFolderIsALoopNotAReadOrWriteFault) {
  TempFolder folder;
  std::filesystem::create_symlink("config", folder.File("config"));
  IniStore store(folder.File("config") / "zelvar.ini");
  EXPECT_EQ(store.Load().State(), IniFileState::Loop);
  IniEdits edits;
  edits.IniWrite("TOP", 5);
  EXPECT_EQ(store.Save(edits), IniSaveResult::Loop);
  EXPECT_TRUE(std::filesystem::is_symlink(folder.File("config")));
}

// Rule: a lock held by another process costs one bounded wait, not one per key, and the save can be tried again.
// Rule: a settings file the user made read-only is left as it is, even though the folder would allow a rename
// over it; the save says it failed, so the player is told.
TEST_F(IniStoreTest, ReadOnlyFileIsNotReplaced) {
  WriteBytes(path, "[VORMIKA]\r\nTOP=1\r\n");
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read |
                                         std::filesystem::perms::others_read);
  IniEdits edits;
  edits.IniWrite("TOP", 2);
  EXPECT_EQ(store.Save(edits), IniSaveResult::Failed);
  EXPECT_EQ(ReadBytes(path), "[VORMIKA]\r\nTOP=1\r\n");
}

TEST_F(IniStoreTest, LockHeldElsewhereGivesBusyAfterOneWait) {
  WriteBytes(path, "[VORMIKA]\r\nTOP=1\r\n");
  IniStore waiting(path, std::chrono::milliseconds(300));
  IniEdits edits;
  for (int n = 0; n < 49; ++n) edits.IniWrite("KEY " + std::to_string(n), n);
  {
    testing::LockHolder other(path);
    ASSERT_TRUE(other.Holding());
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(waiting.Save(edits), IniSaveResult::Busy);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "one wait, not one per key";
    EXPECT_EQ(ReadBytes(path), "[VORMIKA]\r\nTOP=1\r\n");
  }
  EXPECT_EQ(waiting.Save(edits), IniSaveResult::Saved);
  EXPECT_EQ(waiting.IniReadInt("KEY 48", 0), 48);
}

// Rule: a lock won on a file that was replaced meanwhile is worth nothing: the save locks the new file instead,
// so it never writes an old copy over another writer's keys.
TEST_F(IniStoreTest, LockWonOnAReplacedFileIsTakenAgain) {
  WriteBytes(path, "[VORMIKA]\r\nOLD=1\r\n");
  testing::LockHolder other(path);
  ASSERT_TRUE(other.Holding());
  IniStore waiting(path, std::chrono::seconds(60));
  std::promise<void> atTheLock;
  std::once_flag once;
  waiting.OnLockBusy([&] { std::call_once(once, [&] { atTheLock.set_value(); }); });
  IniSaveResult result = IniSaveResult::Failed;
  std::thread saver([&] { result = waiting.Save([](const IniSnapshot&, IniEdits& e) { e.IniWrite("MINE", 1); }); });
  // The replace must come while the saver waits at the old file's lock, or the case is not the one under test.
  const bool atLock = atTheLock.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  EXPECT_TRUE(atLock);
  // The other writer replaces the file, then lets go of the old one's lock.
  WriteBytes(folder.File("next"), "[VORMIKA]\r\nOLD=1\r\nTHEIRS=2\r\n");
  std::filesystem::rename(folder.File("next"), path);
  other.Release();
  saver.join();
  EXPECT_EQ(result, IniSaveResult::Saved);
  EXPECT_EQ(ReadBytes(path), "[VORMIKA]\r\nOLD=1\r\nTHEIRS=2\r\nMINE=1\r\n");
}

// Rule: temporary files of killed writers do not pile up beside the settings, whoever owns them (root's are given
// to the folder's user before they are written); files that are not ours, or may still be a live writer's, stay. An earlier version's lock file stays too: one of its copies may be waiting on it.
TEST_F(IniStoreTest, LeftoversAreRemovedAtTheNextSave) {
  const auto old = std::chrono::file_clock::now() - std::chrono::hours(1);
  const struct {
    const char* name;
    bool old;
    bool removed;
    bool givenAway = false;  // root's own temporary, given to the folder's user before it was written
  } files[] = {
      {"zelvar.ini.save-Ab12Cd", true, true},  {"zelvar.ini.save-Young1", false, false},
      {"zelvar.ini.backup", true, false},      {"zelvar.ini.save-toolong1", true, false},
      {"other.ini.save-Ab12Cd", true, false},  {"zelvar.ini.lock", true, false},
      {"zelvar.ini.save-Given1", true, true, true},
  };
  for (const auto& f : files) {
    WriteBytes(folder.File(f.name), std::string_view(f.name).ends_with(".lock") ? "" : "[VORMIKA]\r\nTOP=1\r\n");
    if (f.givenAway && ::geteuid() == 0) GiveToOtherUser(folder.File(f.name));
    if (f.old) std::filesystem::last_write_time(folder.File(f.name), old);
  }
  EXPECT_TRUE(store.IniWrite("TOP", 2));
  for (const auto& f : files) EXPECT_EQ(std::filesystem::exists(folder.File(f.name)), !f.removed) << f.name;
  EXPECT_EQ(store.IniReadInt("TOP", 0), 2);
}

// Rule: at start-up, with no other copy holding the lock, every temporary file of our naming is a killed writer's
// and goes, however young; while another copy holds it only those too old to be a live writer's go.
TEST_F(IniStoreTest, LeftoversAtStartGoWhenNoOtherCopyHoldsTheLock) {
  const auto old = std::chrono::file_clock::now() - std::chrono::hours(1);
  for (bool held : {false, true}) {
    WriteBytes(path, "[VORMIKA]\r\nTOP=1\r\n");
    WriteBytes(folder.File("zelvar.ini.save-Young1"), "[VORMIKA]\r\nTOP=2\r\n");
    WriteBytes(folder.File("zelvar.ini.save-Old123"), "[VORMIKA]\r\nTOP=3\r\n");
    WriteBytes(folder.File("zelvar.ini.backup"), "kept");
    std::filesystem::last_write_time(folder.File("zelvar.ini.save-Old123"), old);
    {
      std::optional<testing::LockHolder> other;
      if (held) {
        ASSERT_TRUE(other.emplace(path).Holding());
      }
      store.RemoveLeftoversAtStart();
    }
    EXPECT_EQ(std::filesystem::exists(folder.File("zelvar.ini.save-Young1")), held) << "held " << held;
    EXPECT_FALSE(std::filesystem::exists(folder.File("zelvar.ini.save-Old123"))) << "held " << held;
    EXPECT_TRUE(std::filesystem::exists(folder.File("zelvar.ini.backup")));
    EXPECT_EQ(ReadBytes(path), "[VORMIKA]\r\nTOP=1\r\n");
    std::filesystem::remove(folder.File("zelvar.ini.save-Young1"));
  }
}

// Rule: while an earlier version's "zelvar.ini.lock" is held, a save waits for it as for a new copy's lock.
TEST_F(IniStoreTest, EarlierVersionsLockIsTakenToo) {
  WriteBytes(path, "[VORMIKA]\r\nTOP=1\r\n");
  IniStore waiting(path, std::chrono::milliseconds(300));
  IniEdits edits;
  edits.IniWrite("TOP", 2);
  {
    testing::LockHolder oldCopy(path.string() + ".lock");
    ASSERT_TRUE(oldCopy.Holding());
    EXPECT_EQ(waiting.Save(edits), IniSaveResult::Busy);
    EXPECT_EQ(ReadBytes(path), "[VORMIKA]\r\nTOP=1\r\n");
  }
  EXPECT_EQ(waiting.Save(edits), IniSaveResult::Saved);
  EXPECT_EQ(ReadBytes(path), "[VORMIKA]\r\nTOP=2\r\n");
  EXPECT_TRUE(std::filesystem::exists(path.string() + ".lock"));
}

TEST_F(IniStoreTest, NoTemporaryFilesLeftBehind) {
  for (int i = 0; i < 5; ++i) store.IniWrite("K" + std::to_string(i), i);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"zelvar.ini"})) << "no lock file either";
}

class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(DefaultIniPath, UserConfigurationFolder) {
  EnvironmentVariable home("HOME", "/home/player");
  {
    EnvironmentVariable xdg("XDG_CONFIG_HOME", "/tmp/cfg");
    EXPECT_EQ(DefaultIniPath(), std::filesystem::path("/tmp/cfg/zelvar.ini"));
  }
  {
    EnvironmentVariable xdg("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(DefaultIniPath(), std::filesystem::path("/home/player/.config/zelvar.ini"));
  }
  {
    EnvironmentVariable xdg("XDG_CONFIG_HOME", "relative/cfg");
    EXPECT_EQ(DefaultIniPath(), std::filesystem::path("/home/player/.config/zelvar.ini"));
  }
}

// Rule: without HOME and XDG_CONFIG_HOME the home comes from the password database, never the filesystem root.
TEST(DefaultIniPath, WithoutHomeThePasswordDatabaseGivesIt) {
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_TRUE(user && user->pw_dir);
  EnvironmentVariable home("HOME", nullptr);
  EnvironmentVariable xdg("XDG_CONFIG_HOME", nullptr);
  EXPECT_EQ(DefaultIniPath(), std::filesystem::path(user->pw_dir) / ".config" / "zelvar.ini");
  EnvironmentVariable relative("XDG_CONFIG_HOME", "cfg");
  EXPECT_EQ(DefaultIniPath(), std::filesystem::path(user->pw_dir) / ".config" / "zelvar.ini");
}

}  // namespace
}  // namespace vormika
