// The whole path to a data file, from a root run with a user's HOME: every folder from the home down must be the
// user's (or root's) alone, and what is checked is what is used.
#include "text/owned_file.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "support/ini_test_files.h"
#include "support/scoped_env.h"

namespace vormika {
namespace {

namespace fs = std::filesystem;

constexpr uid_t kUser = 65534;   // nobody: the user whose HOME root runs with
constexpr uid_t kOther = 42424;  // a throwaway uid: another user of the machine

void Own(const fs::path& path, uid_t uid, mode_t mode) {
  ASSERT_EQ(::lchown(path.c_str(), uid, uid), 0) << path;
  ASSERT_EQ(::chmod(path.c_str(), mode), 0) << path;
}

void Folder(const fs::path& path, uid_t uid, mode_t mode = 0755) {
  fs::create_directories(path);
  Own(path, uid, mode);
}

void Write(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string Read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

size_t Entries(const fs::path& folder) {
  return static_cast<size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

class WholePath : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make folders of other users";
    Folder(home, kUser);
    Folder(other, kOther);
    Write(other / "zelvar.ini", "theirs");
    Own(other / "zelvar.ini", kOther, 0644);
  }

  testing::TempFolder temp;
  fs::path home = temp.Path() / "home";
  fs::path other = temp.Path() / "other";
  testing::ScopedEnv homeVariable{"HOME", (temp.Path() / "home").c_str()};
};

struct PathCase {
  const char* name;
  std::function<void(const fs::path& home, const fs::path& temp)> make;
  const char* file;       // below the home, or below the temporary folder when it starts with '/'
  FolderFault fault;      // None: the path passes
  const char* component;  // the folder named, as `file` is
};

const PathCase kPaths[] = {
    {"ConfigIsALinkIntoAnotherUsersFolder",
     [](auto& home, auto& temp) { fs::create_directory_symlink(temp / "other", home / ".config"); }, ".config/zelvar.ini",
     FolderFault::Link, ".config"},
    {"ConfigIsALinkToARootFolder",
     [](auto& home, auto& temp) {
       Folder(temp / "root's", 0);
       fs::create_directory_symlink(temp / "root's", home / ".config");
     },
     ".config/zelvar.ini", FolderFault::Link, ".config"},
    {"DataFolderIsALinkIntoAnotherUsersFolder",
     [](auto& home, auto& temp) {
       Folder(home / ".local", kUser);
       Folder(home / ".local" / "share", kUser);
       fs::create_directory_symlink(temp / "other", home / ".local" / "share" / "vormika");
     },
     ".local/share/vormika/vormikau.htm", FolderFault::Link, ".local/share/vormika"},
    {"ConfigOfAnotherUser", [](auto& home, auto&) { Folder(home / ".config", kOther); }, ".config/zelvar.ini",
     FolderFault::NotOwned, ".config"},
    {"ConfigWritableByItsGroup", [](auto& home, auto&) { Folder(home / ".config", kUser, 0775); },
     ".config/zelvar.ini", FolderFault::Writable, ".config"},
    // Sticky passes only for root's folders (as /tmp): in a user's, that user could still replace what is there.
    {"UsersStickyFolderWritableByAll", [](auto& home, auto&) { Folder(home / ".config", kUser, 01777); },
     ".config/zelvar.ini", FolderFault::Writable, ".config"},
    {"DeeperFolderOfAnotherUser",
     [](auto& home, auto&) {
       Folder(home / ".config", kUser);
       Folder(home / ".config" / "vormika", kOther);
     },
     ".config/vormika/zelvar.ini", FolderFault::NotOwned, ".config/vormika"},
    // An absolute XDG folder elsewhere is walked from "/": a link on the way is refused there too.
    {"AbsoluteXdgFolderThroughALink",
     [](auto&, auto& temp) { fs::create_directory_symlink(temp / "other", temp / "xdg"); }, "/xdg/zelvar.ini",
     FolderFault::Link, "/xdg"},
    {"UsersOwnFolders", [](auto& home, auto&) { Folder(home / ".config", kUser, 0700); }, ".config/zelvar.ini",
     FolderFault::None, ""},
    {"RootsFolderInTheHome", [](auto& home, auto&) { Folder(home / ".config", 0); }, ".config/zelvar.ini",
     FolderFault::None, ""},
    // Group write by a group that is its user's alone (a user private group, named as the user, no members).
    {"GroupWritableByTheOwnersPrivateGroup", [](auto& home, auto&) { Folder(home / ".config", 0, 0775); },
     ".config/zelvar.ini", FolderFault::None, ""},
};

class WholePathCase : public WholePath, public ::testing::WithParamInterface<PathCase> {};

// Rule: every folder from the owner's home (from "/" elsewhere) down is a real folder, the owner's or root's, that no
// one else may write; the first that is not is named, and nothing is made or written anywhere.
TEST_P(WholePathCase, FirstFolderThatFailsIsNamed) {
  const PathCase& c = GetParam();
  c.make(home, temp.Path());
  auto below = [&](const std::string& rest) {
    return rest.starts_with('/') ? temp.Path() / rest.substr(1) : home / rest;
  };
  ReplaceTarget target;
  const ReplaceCheck check = ResolveReplaceable(below(c.file), true, target);
  EXPECT_EQ(target.folder.Check().fault, c.fault);
  if (c.fault == FolderFault::None) {
    EXPECT_EQ(check, ReplaceCheck::Missing);
    ASSERT_GE(target.folder.Fd(), 0);
    EXPECT_EQ(ReplaceWholeFile(target.folder.Fd(), target.name, -1, "mine", ".save-"), ReplaceResult::Replaced);
    EXPECT_EQ(Read(below(c.file)), "mine");
  } else {
    EXPECT_EQ(check, ReplaceCheck::UntrustedFolder);
    EXPECT_EQ(target.folder.Fd(), -1);
    EXPECT_EQ(target.folder.Check().component, below(c.component));
  }
  EXPECT_EQ(Read(other / "zelvar.ini"), "theirs");
  EXPECT_EQ(Entries(other), 1u) << "something was made in another user's folder";
  if (fs::exists(temp.Path() / "root's")) {
    EXPECT_EQ(Entries(temp.Path() / "root's"), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P(Paths, WholePathCase, ::testing::ValuesIn(kPaths),
                         [](const auto& info) { return std::string(info.param.name); });

// Rule: folders made on the way in the user's home are the user's.
TEST_F(WholePath, FoldersMadeByRootInTheHomeAreTheUsers) {
  ReplaceTarget target;
  ASSERT_EQ(ResolveReplaceable(home / ".config" / "vormika" / "zelvar.ini", true, target), ReplaceCheck::Missing);
  for (const fs::path& made : {home / ".config", home / ".config" / "vormika"}) {
    struct stat st{};
    ASSERT_EQ(::lstat(made.c_str(), &st), 0) << made;
    EXPECT_EQ(st.st_uid, kUser) << made;
    EXPECT_TRUE(S_ISDIR(st.st_mode)) << made;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << made;
  }
}

// Rule: what was checked is what is used: a folder swapped for a link after the check is not followed; the file
// goes into the folder that was checked, wherever it now is.
TEST_F(WholePath, FolderSwappedAfterTheCheckIsNotFollowed) {
  Folder(home / ".config", kUser);
  ReplaceTarget target;
  ASSERT_EQ(ResolveReplaceable(home / ".config" / "zelvar.ini", false, target), ReplaceCheck::Missing);
  fs::rename(home / ".config", home / "checked");
  fs::create_directory_symlink(other, home / ".config");
  EXPECT_EQ(ReplaceWholeFile(target.folder.Fd(), target.name, -1, "mine", ".save-"), ReplaceResult::Replaced);
  EXPECT_EQ(Read(home / "checked" / "zelvar.ini"), "mine");
  EXPECT_EQ(Read(other / "zelvar.ini"), "theirs");
  EXPECT_EQ(Entries(other), 1u);
}

}  // namespace
}  // namespace vormika
