// The settings file on disk: reads and writes through IniStore, file bytes compared exactly.
#include "settings/ini_store.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <cstdlib>
#include <functional>

#include "support/ini_test_files.h"

namespace vormika {
namespace {

using namespace std::string_literals;
using testing::ReadBytes;
using testing::TempFolder;
using testing::WriteBytes;

// Each test gets a fresh folder with no settings file in it. Tests change the file with WriteBytes
// while the store exists, so they also require that a read sees the file as it is now.
class IniStoreTest : public ::testing::Test {
 protected:
  TempFolder folder;
  // Needs `folder` to be built already, so `folder` must stay declared first.
  std::filesystem::path path = folder.File("zelvar.ini");
  IniStore store{folder.File("zelvar.ini")};
};

// Blanks, a quote and one sign may precede the digits, and reading stops at the first other
// character: "9.75" gives 9, "abc" gives 0. An empty value, or one outside 16 bits, gives the
// default; 70000 must not wrap round to 4464.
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
  // Trailing blanks are cut from a default too.
  EXPECT_EQ(store.IniReadText("SOUND", "dflt   "), "dflt");
  WriteBytes(path, "[OTHER]\r\nTOP=1\r\n");
  EXPECT_EQ(store.IniReadInt("TOP", 300), 300);
  WriteBytes(path, "[VORMIKA]\r\nLEFT=1\r\n");
  EXPECT_EQ(store.IniReadInt("TOP", 300), 300);
  EXPECT_EQ(store.IniReadText("UploadName", "emanon"), "emanon");
  EXPECT_FALSE(std::filesystem::exists(path.string() + ".lock")) << "reads take no lock";
}

// A key that is present but empty counts as found for text, whereas an integer read of an empty
// value gives the default. The lower-case section name must match as well.
TEST_F(IniStoreTest, EmptyTextValueIsNotTheDefault) {
  WriteBytes(path, "[vormika]\nBrouserLocation=\n");
  EXPECT_EQ(store.IniReadText("BrouserLocation", "x"), "");
}

TEST_F(IniStoreTest, FirstWriteCreatesFolderAndFile) {
  IniStore nested(folder.Path() / "a" / "b" / "zelvar.ini");
  EXPECT_TRUE(nested.IniWrite("HIGH SCORE 1", 100));
  EXPECT_EQ(ReadBytes(nested.Path()), "[VORMIKA]\r\nHIGH SCORE 1=100\r\n");
}

// The byte order mark, the mixed line ends and the TOP of another section stay. A changed line
// keeps the file's spelling of the key but loses its blanks: "  top =  1 " becomes "top=300".
// ";LEFT=3" is a comment, so LEFT is added as a new key, after the section's last filled line and
// before the blank one.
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

// Each call must pick the right overload: true is stored as -1, not 1, and a string literal must
// go in as text although a pointer also converts to bool. Whole doubles have no decimal point, and
// -0.0 loses its sign.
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
  // A time long past makes a rewrite show in st_mtime, which counts whole seconds and could
  // otherwise stay equal.
  struct utimbuf old{1000000000, 1000000000};
  ASSERT_EQ(utime(path.c_str(), &old), 0);
  struct stat before{};
  ASSERT_EQ(stat(path.c_str(), &before), 0);

  EXPECT_TRUE(store.IniWrite("TOP", 300));
  // Key case, the blanks around "=" and the type of the argument don't make the value a different
  // one.
  EXPECT_TRUE(store.IniWrite("top", "300"));

  struct stat after{};
  ASSERT_EQ(stat(path.c_str(), &after), 0);
  // A file replaced by renaming a new one over it would have another inode; one written in place
  // would have a new time.
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mtime, before.st_mtime);
  EXPECT_EQ(ReadBytes(path), "[VORMIKA]\nTOP = 300\n");
}

// A run of line break characters becomes one space, so "\r\n" gives one and not two, and the rest
// stays part of the value.
TEST_F(IniStoreTest, LineBreakInValueCannotAddAKey) {
  EXPECT_TRUE(store.IniWrite("UploadName", "evil\r\nTOP=9999\nLEFT=1"));
  EXPECT_EQ(ReadBytes(path), "[VORMIKA]\r\nUploadName=evil TOP=9999 LEFT=1\r\n");
  EXPECT_EQ(store.IniReadInt("TOP", 300), 300);
}

TEST_F(IniStoreTest, InvalidKeyNotWritten) {
  // Written as it stands, this line would be "A=B=1" and read back as key A with the value "B=1".
  EXPECT_FALSE(store.IniWrite("A=B", 1));
  EXPECT_FALSE(store.IniWrite("", 1));
  EXPECT_FALSE(std::filesystem::exists(path));
}

TEST_F(IniStoreTest, Utf16FileStaysUtf16) {
  // The s suffix keeps the zero bytes, at which a plain literal would end. The digit 1 is spelled
  // \x31 because "\01" would be read as a single octal escape.
  WriteBytes(path, "\xFF\xFE[\0V\0O\0R\0M\0I\0K\0A\0]\0\r\0\n\0T\0O\0P\0=\0\x31\0\r\0\n\0"s);
  EXPECT_EQ(store.IniReadInt("TOP", 0), 1);
  EXPECT_TRUE(store.IniWrite("Name", "\xE6\x97\xA5"));  // U+65E5
  // The text goes in as UTF-8 and is stored in the file's own encoding, low byte first: U+65E5
  // becomes E5 65.
  EXPECT_EQ(ReadBytes(path),
            "\xFF\xFE[\0V\0O\0R\0M\0I\0K\0A\0]\0\r\0\n\0T\0O\0P\0=\0\x31\0\r\0\n\0N\0a\0m\0e\0=\0\xE5\x65\r\0\n\0"s);
  EXPECT_EQ(store.IniReadText("Name", ""), "\xE6\x97\xA5");
}

TEST_F(IniStoreTest, OddFilesReadWithoutHarm) {
  std::string garbage;
  // Computed rather than random, so every run tests the same bytes.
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
    // The write must not change what was readable before, nor turn garbage into a TOP.
    EXPECT_EQ(store.IniReadInt("TOP", 300), f.top) << f.name << " after a write";
  }
}

// Rule: a file too large to be a settings file is never replaced, so a write can't destroy it.
TEST_F(IniStoreTest, HugeFileIsLeftAlone) {
  WriteBytes(path, "[VORMIKA]\nTOP=5\n");
  // Growing the file keeps its first bytes, so TOP=5 is still there; reading 300 shows that the
  // size alone rules the file out.
  std::filesystem::resize_file(path, kMaxIniFileBytes + 1);
  EXPECT_EQ(store.IniReadInt("TOP", 300), 300);
  EXPECT_FALSE(store.IniWrite("TOP", 1));
  EXPECT_EQ(std::filesystem::file_size(path), static_cast<std::uintmax_t>(kMaxIniFileBytes + 1));
}

TEST_F(IniStoreTest, FolderInPlaceOfFileGivesDefaultsAndNoWrite) {
  std::filesystem::create_directory(path);
  EXPECT_EQ(store.IniReadInt("TOP", 300), 300);
  EXPECT_FALSE(store.IniWrite("TOP", 1));
}

TEST_F(IniStoreTest, NoTemporaryFilesLeftBehind) {
  for (int i = 0; i < 5; ++i) store.IniWrite("K" + std::to_string(i), i);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // Directory entries come in no fixed order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"zelvar.ini"})) << "no lock file either";
}

// Sets a variable, or unsets it when the value is null, until the end of the scope, then puts the
// earlier state back. The name is kept as a pointer, so it must outlive the object.
class EnvironmentVariable {
 public:
  EnvironmentVariable(const char* name, const char* value) : name_(name) {
    // Copied before the change, since setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~EnvironmentVariable() {
    // An empty old value is set again as empty; only a variable that did not exist is removed.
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

// An absolute XDG_CONFIG_HOME wins; when it is unset or relative, the folder is .config below
// HOME. Each block restores the variable before the next one sets it.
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

}  // namespace
}  // namespace vormika
