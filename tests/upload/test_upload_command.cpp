// The upload command: the no-score check, the page file and the search for a browser that starts.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QDeadlineTimer>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <fstream>
#include <set>
#include <sstream>

#ifndef _WIN32
#include <csignal>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#endif

#include "support/scoped_env.h"
#include "text/cp932.h"
#include "upload/upload_command.h"
#include "upload/upload_page.h"

namespace vormika {
namespace {

constexpr char kNoScore[] = "アップロードできるスコアはありません";
constexpr char kNoBrowser[] =
    "WWWブラウザを見つけられませんでした。メニューの[Game]-[HighScoreUpload]-[Set Browser]で指定してから再度実行"
    "してください";

class RecordingMessages : public MessagePort {
 public:
  void ShowMessage(const Message& message) override { shown.push_back(message); }
  std::vector<Message> shown;
};

// Records every start; programs listed in refuse fail to start.
class FakeLauncher : public Launcher {
 public:
  bool Start(const std::string& program, const std::string& argument) override {
    starts.emplace_back(program, argument);
    if (!QFile::exists(QString::fromStdString(argument))) pageMissingAtStart = true;
    return !refuse.count(program);
  }
  std::vector<std::pair<std::string, std::string>> starts;
  std::set<std::string> refuse;
  bool pageMissingAtStart = false;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

HighScoreTable OneScore() {
  HighScoreTable table;
  table.At(1, 1) = {640, "2024-06-01", "18:00:00"};
  return table;
}

class UploadCommand : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir.isValid()); }
  std::string Path(const std::string& name) const { return dir.filePath(QString::fromStdString(name)).toStdString(); }
  std::string PagePath() const { return Path(kUploadPageName); }

  QTemporaryDir dir;
  UploadSettings settings;
  FakeLauncher launcher;
  RecordingMessages messages;
};

struct SearchCase {
  const char* name;
  // One letter per entry 0..4: '-' empty, 'm' missing file, 'd' a folder, 'f' a file that starts,
  // 'x' a file that fails to start.
  const char* entries;
  std::vector<int> tried;  // entries handed to the launcher, in order
  int found;               // entry that started, -1 for none
};
void PrintTo(const SearchCase& c, std::ostream* os) { *os << c.name; }

class BrowserSearch : public UploadCommand, public ::testing::WithParamInterface<SearchCase> {};

TEST_P(BrowserSearch, StartsTheFirstEntryThatStartsAndMakesItEntryZero) {
  const SearchCase& c = GetParam();
  for (int i = 0; i < 5; ++i) {
    const std::string path = Path("browser" + std::to_string(i));
    switch (c.entries[i]) {
      case '-': settings.BrowserPaths[i] = ""; continue;
      case 'm': break;
      case 'd': QDir().mkpath(QString::fromStdString(path)); break;
      case 'x': launcher.refuse.insert(path); [[fallthrough]];
      case 'f': WriteFile(path, "#!/bin/sh\n"); break;
    }
    settings.BrowserPaths[i] = path;
  }
  const UploadSettings before = settings;

  const UploadResult result = RunUpload(OneScore(), settings, PagePath(), launcher, messages, "h:1");

  std::vector<int> tried;
  for (const auto& [program, argument] : launcher.starts) {
    tried.push_back(program.back() - '0');
    EXPECT_EQ(argument, PagePath());
  }
  EXPECT_EQ(tried, c.tried);
  EXPECT_FALSE(launcher.pageMissingAtStart) << "the page is written before the browser starts";
  EXPECT_EQ(ReadFile(PagePath()), UploadPageBytes(OneScore(), before, "h:1"));
  if (c.found >= 0) {
    EXPECT_EQ(result, UploadResult::BrowserStarted);
    EXPECT_TRUE(messages.shown.empty());
    EXPECT_EQ(settings.BrowserPaths[0], before.BrowserPaths[c.found]);
  } else {
    EXPECT_EQ(result, UploadResult::NoBrowser);
    EXPECT_EQ(messages.shown, (std::vector<Message>{{"Vormika", {kNoBrowser}}})) << "once, after all five";
    EXPECT_EQ(settings.BrowserPaths[0], before.BrowserPaths[0]);
  }
  for (int i = 1; i < 5; ++i) EXPECT_EQ(settings.BrowserPaths[i], before.BrowserPaths[i]) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Entries, BrowserSearch,
    ::testing::Values(SearchCase{"Entry0Valid", "fffff", {0}, 0},
                      SearchCase{"Entry0Empty", "-mfff", {2}, 2},
                      SearchCase{"Entry0Missing", "mmdff", {3}, 3},
                      SearchCase{"Entry0AFolder", "dffff", {1}, 1},
                      SearchCase{"CandidatesFailingToStart", "-xxf-", {1, 2, 3}, 3},
                      SearchCase{"Entry0FailsToStart", "xf---", {0, 1}, 1},
                      SearchCase{"NoneFound", "-mdx-", {3}, -1},
                      SearchCase{"AllEmpty", "-----", {}, -1}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return info.param.name; });

// With no score there is nothing to upload: no page is written and an earlier one stays.
TEST_F(UploadCommand, NoScoreShowsTheMessageAndTouchesNoFile) {
  settings.BrowserPaths[0] = Path("browser");
  WriteFile(settings.BrowserPaths[0], "#!/bin/sh\n");
  HighScoreTable table;
  table.At(2, 1).score = 500;  // only Easy's first place counts

  EXPECT_EQ(RunUpload(table, settings, PagePath(), launcher, messages, "h:1"), UploadResult::NoScore);
  EXPECT_EQ(messages.shown, (std::vector<Message>{{"Vormika", {kNoScore}}}));
  EXPECT_FALSE(QFile::exists(QString::fromStdString(PagePath())));

  WriteFile(PagePath(), "old page");
  RunUpload(HighScoreTable{}, settings, PagePath(), launcher, messages, "h:1");
  EXPECT_EQ(ReadFile(PagePath()), "old page");
  EXPECT_TRUE(launcher.starts.empty());
}

TEST_F(UploadCommand, TwoUploadsInARowWriteIdenticalPages) {
  settings.BrowserPaths[0] = Path("browser");
  WriteFile(settings.BrowserPaths[0], "#!/bin/sh\n");
  RunUpload(OneScore(), settings, PagePath(), launcher, messages, "h:1");
  const std::string first = ReadFile(PagePath());
  WriteFile(PagePath(), "something else entirely, longer than nothing");
  RunUpload(OneScore(), settings, PagePath(), launcher, messages, "h:1");
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(ReadFile(PagePath()), first);
}

Message NotWritten(const std::string& pagePath) {
  return {"Vormika",
          {"アップロード用のページを書き込めませんでした。",
           "ディスクの空きと書き込みの許可を確かめてから再度実行してください", pagePath}};
}

// A page that cannot be written is reported; no browser is opened on an old page or on none.
TEST_F(UploadCommand, PageThatCannotBeCreatedIsReportedAndNoBrowserStarts) {
  settings.BrowserPaths[0] = Path("browser");
  WriteFile(settings.BrowserPaths[0], "#!/bin/sh\n");
  WriteFile(Path("plainfile"), "x");
  const std::string page = Path("plainfile") + "/" + kUploadPageName;  // its folder is a file

  EXPECT_EQ(RunUpload(OneScore(), settings, page, launcher, messages, "h:1"), UploadResult::PageNotWritten);
  EXPECT_EQ(messages.shown, std::vector<Message>{NotWritten(page)});
  EXPECT_TRUE(launcher.starts.empty());
}

#ifndef _WIN32
// Rule: root with a user's HOME whose ~/.local/share/vormika is a link into another user's folder writes no page
// there, and the box names that folder.
TEST_F(UploadCommand, DataFolderLinkIntoAnotherUsersFolderIsNamed) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a folder to another user needs root";
  settings.BrowserPaths[0] = Path("browser");
  WriteFile(settings.BrowserPaths[0], "#!/bin/sh\n");
  const std::filesystem::path home = Path("home"), theirs = Path("theirs");
  std::filesystem::create_directories(home / ".local" / "share");
  std::filesystem::create_directories(theirs);
  for (const auto& folder : {home, home / ".local", home / ".local" / "share"}) {
    ASSERT_EQ(::chown(folder.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::chown(theirs.c_str(), 42424, 42424), 0);
  std::filesystem::create_directory_symlink(theirs, home / ".local" / "share" / "vormika");
  const testing::ScopedEnv user("HOME", home.c_str());
  const std::string page = (home / ".local" / "share" / "vormika" / kUploadPageName).string();

  EXPECT_EQ(RunUpload(OneScore(), settings, page, launcher, messages, "h:1"), UploadResult::PageNotWritten);
  Message expected = NotWritten(page);
  expected.lines.push_back("フォルダ " + (home / ".local" / "share" / "vormika").string() + " はリンクです。");
  EXPECT_EQ(messages.shown, std::vector<Message>{expected});
  EXPECT_TRUE(std::filesystem::is_empty(theirs));
  EXPECT_TRUE(launcher.starts.empty());
}

// A disk that fills up halfway through leaves the earlier page whole (a file size limit stands in
// for the full disk, so the test holds for root too).
TEST_F(UploadCommand, FullDiskKeepsTheEarlierPageWhole) {
  settings.BrowserPaths[0] = Path("browser");
  WriteFile(settings.BrowserPaths[0], "#!/bin/sh\n");
  WriteFile(PagePath(), "earlier page");

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 512;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const UploadResult result = RunUpload(OneScore(), settings, PagePath(), launcher, messages, "h:1");
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_EQ(result, UploadResult::PageNotWritten);
  EXPECT_EQ(ReadFile(PagePath()), "earlier page");
  EXPECT_EQ(messages.shown, std::vector<Message>{NotWritten(PagePath())});
  EXPECT_TRUE(launcher.starts.empty());
  EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << "no temporary file left behind";
}
#endif

TEST_F(UploadCommand, PagePathIsInTheProgramFolderWhenItIsWritable) {
  const std::string programDir = dir.path().toStdString() + "/";
  EXPECT_EQ(UploadPagePath(programDir), programDir + "vormikau.htm");
}

TEST_F(UploadCommand, PagePathFallsBackToTheUserDataFolder) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const std::string expected = QDir::toNativeSeparators(data + "/vormika/vormikau.htm").toStdString();
  EXPECT_EQ(UploadPagePath(Path("no-such-folder") + "/"), expected);
  WriteFile(Path("plainfile"), "x");
  EXPECT_EQ(UploadPagePath(Path("plainfile") + "/"), expected);
}

#ifndef _WIN32
// Regression: run as root, the installed game wrote its page into /usr/lib/vormika, which dpkg then could not
// remove. An installed copy (below a system prefix, or in a folder of another user) writes nothing into its own
// folder, whoever runs it; a folder of the player's own is used as before.
TEST_F(UploadCommand, InstalledGameWritesItsPageToTheDataFolderNeverBesideItself) {
  const QString data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
  const std::string inData = QDir::toNativeSeparators(data + "/vormika/vormikau.htm").toStdString();
  for (const char* installed : {"/usr/lib/", "/usr/bin/", "/usr/local/lib/", "/usr/games"}) {
    if (!QFileInfo(QLatin1String(installed)).isDir()) continue;
    SCOPED_TRACE(installed);
    EXPECT_TRUE(IsInstalledProgramFolder(installed));
    EXPECT_EQ(UploadPagePath(installed), inData);
  }
  const std::string own = dir.path().toStdString() + "/";
  EXPECT_FALSE(IsInstalledProgramFolder(own));
  EXPECT_EQ(UploadPagePath(own), own + "vormikau.htm");
  // A link from the player's folder into the system is the system's folder.
  ASSERT_TRUE(QFile::link(QStringLiteral("/usr/lib"), dir.path() + "/linked"));
  EXPECT_TRUE(IsInstalledProgramFolder(Path("linked") + "/"));
  if (::geteuid() == 0) {
    // Another user's folder, which root can write: installed, not the player's own.
    ASSERT_TRUE(QDir(dir.path()).mkdir("theirs"));
    ASSERT_EQ(::chown(Path("theirs").c_str(), 65534, 65534), 0);
    EXPECT_TRUE(IsInstalledProgramFolder(Path("theirs") + "/"));
    EXPECT_EQ(UploadPagePath(Path("theirs") + "/"), inData);
  }
}

// Rule: with HOME unset the page goes to the user's home from the password database, never below the root folder.
TEST_F(UploadCommand, PagePathWithoutHomeIsInTheHomeOfThePasswordDatabase) {
  const QByteArray home = qgetenv("HOME"), data = qgetenv("XDG_DATA_HOME");
  qunsetenv("HOME");
  qunsetenv("XDG_DATA_HOME");
  const std::string page = UploadPagePath(Path("no-such-folder") + "/");
  qputenv("HOME", home);
  if (!data.isNull()) qputenv("XDG_DATA_HOME", data);
  const passwd* user = ::getpwuid(::geteuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(page, std::string(user->pw_dir) + "/.local/share/vormika/vormikau.htm");
}

struct PagePlaceCase {
  const char* name;
  void (*make)(const std::string& page, const std::string& folder);  // puts the hostile thing at the page's path
};
void PrintTo(const PagePlaceCase& c, std::ostream* os) { *os << c.name; }

bool IsSpecial(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

class HostilePagePlace : public UploadCommand, public ::testing::WithParamInterface<PagePlaceCase> {};

// Rule: only a regular file (or a link to one) is replaced by the page; a FIFO, a folder or a device that a link
// leads to is reported as not written and left as it was, and no browser starts.
TEST_P(HostilePagePlace, IsNotReplacedAndIsReported) {
  const PagePlaceCase& c = GetParam();
  settings.BrowserPaths[0] = Path("browser");
  WriteFile(settings.BrowserPaths[0], "#!/bin/sh\n");
  const std::string folder = dir.path().toStdString();
  c.make(PagePath(), folder);
  if (::testing::Test::IsSkipped()) return;

  EXPECT_EQ(RunUpload(OneScore(), settings, PagePath(), launcher, messages, "h:1"), UploadResult::PageNotWritten);
  EXPECT_EQ(messages.shown, std::vector<Message>{NotWritten(PagePath())});
  EXPECT_TRUE(launcher.starts.empty());
  EXPECT_TRUE(IsSpecial(PagePath())) << "the page's path was replaced by a plain file";
}

INSTANTIATE_TEST_SUITE_P(
    Places, HostilePagePlace,
    ::testing::Values(
        PagePlaceCase{"Fifo", [](const std::string& page, const std::string&) { ASSERT_EQ(::mkfifo(page.c_str(), 0600), 0); }},
        PagePlaceCase{"Folder", [](const std::string& page, const std::string&) { QDir().mkpath(QString::fromStdString(page)); }},
        PagePlaceCase{"LinkToAFifo",
                      [](const std::string& page, const std::string& folder) {
                        ASSERT_EQ(::mkfifo((folder + "/pipe").c_str(), 0600), 0);
                        ASSERT_EQ(::symlink((folder + "/pipe").c_str(), page.c_str()), 0);
                      }},
        // A device node of the test's own, so that a fault here cannot replace a real one.
        PagePlaceCase{"LinkToADevice",
                      [](const std::string& page, const std::string& folder) {
                        if (::mknod((folder + "/null").c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
                          GTEST_SKIP() << "making a device node needs root";
                        ASSERT_EQ(::symlink((folder + "/null").c_str(), page.c_str()), 0);
                      }}),
    [](const ::testing::TestParamInfo<PagePlaceCase>& info) { return info.param.name; });

struct PageOwnerCase {
  const char* name;
  void (*make)(const std::string& page, const std::string& folder);
  bool written;
};
void PrintTo(const PageOwnerCase& c, std::ostream* os) { *os << c.name; }

class PageOwners : public UploadCommand, public ::testing::WithParamInterface<PageOwnerCase> {};

// Rule: the page is written only as a regular file the running user owns or where nothing is, never through a
// link into another user's file; a file of another owner's reached directly keeps its owner, group and mode.
TEST_P(PageOwners, StayTheirOwnersFiles) {
  if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  const PageOwnerCase& c = GetParam();
  settings.BrowserPaths[0] = Path("browser");
  WriteFile(settings.BrowserPaths[0], "#!/bin/sh\n");
  c.make(PagePath(), dir.path().toStdString());
  const std::string theirs = Path("theirs.htm");
  struct stat before{};
  ::stat(PagePath().c_str(), &before);

  const UploadResult result = RunUpload(OneScore(), settings, PagePath(), launcher, messages, "h:1");
  struct stat after{};
  ASSERT_EQ(::stat(PagePath().c_str(), &after), 0);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  EXPECT_EQ(after.st_mode, before.st_mode);
  if (c.written) {
    EXPECT_NE(result, UploadResult::PageNotWritten);
    EXPECT_NE(ReadFile(PagePath()), "their page");
  } else {
    EXPECT_EQ(result, UploadResult::PageNotWritten);
    EXPECT_EQ(messages.shown, std::vector<Message>{NotWritten(PagePath())});
    EXPECT_EQ(ReadFile(theirs), "their page");
    EXPECT_TRUE(launcher.starts.empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, PageOwners,
    ::testing::Values(
        PageOwnerCase{"LinkIntoAnotherUsersFile",
                      [](const std::string& page, const std::string& folder) {
                        std::ofstream(folder + "/theirs.htm") << "their page";
                        ASSERT_EQ(::chown((folder + "/theirs.htm").c_str(), 65534, 65534), 0);
                        ASSERT_EQ(::symlink((folder + "/theirs.htm").c_str(), page.c_str()), 0);
                      },
                      false},
        PageOwnerCase{"LinkMadeByAnotherUser",
                      [](const std::string& page, const std::string& folder) {
                        std::ofstream(folder + "/theirs.htm") << "their page";
                        ASSERT_EQ(::symlink((folder + "/theirs.htm").c_str(), page.c_str()), 0);
                        ASSERT_EQ(::lchown(page.c_str(), 65534, 65534), 0);
                      },
                      false},
        PageOwnerCase{"AnotherUsersOwnPage",
                      [](const std::string& page, const std::string&) {
                        std::ofstream(page) << "their page";
                        ASSERT_EQ(::chown(page.c_str(), 65534, 65534), 0);
                        ASSERT_EQ(::chmod(page.c_str(), 0604), 0);
                      },
                      true}),
    [](const ::testing::TestParamInfo<PageOwnerCase>& info) { return info.param.name; });

#endif

#ifndef _WIN32
// A real program started the real way: a script that writes down the arguments it was given.
class RealBrowser : public UploadCommand {
 protected:
  std::string MakeScript(const std::string& name, const std::string& body, bool executable = true) {
    const std::string path = Path(name);
    WriteFile(path, body);
    QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner;
    if (executable) perms |= QFile::ExeOwner;
    QFile::setPermissions(QString::fromStdString(path), perms);
    return path;
  }

  // The started script runs on its own; wait for what it writes. It writes aside and renames, so the file is
  // whole once it is there; the bound only guards against a hang.
  std::string WaitForFile(const std::string& path) {
    const QDeadlineTimer deadline(60000);
    while (!QFileInfo(QString::fromStdString(path)).size() && !deadline.hasExpired()) QThread::msleep(20);
    return ReadFile(path);
  }

  ProcessLauncher real;
};

TEST_F(RealBrowser, GetsThePagePathAsItsOneArgument) {
  QDir().mkpath(dir.filePath("program folder"));
  const std::string page = Path("program folder/vormikau.htm");
  const std::string record = Path("args.txt");
  const std::string browser =
      MakeScript("fakebrowser", "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + ".tmp' && mv '" +
                                    record + ".tmp' '" + record + "'\n");
  settings.BrowserPaths = {"", Path("missing"), MakeScript("not-executable", "#!/bin/sh\n", false),
                           MakeScript("bad-interpreter", "#!/no/such/shell\n"), browser};

  EXPECT_EQ(RunUpload(OneScore(), settings, page, real, messages, "h:1"), UploadResult::BrowserStarted);
  EXPECT_EQ(WaitForFile(record), "1\n" + page + "\n");
  EXPECT_EQ(settings.BrowserPaths[0], browser);
  EXPECT_TRUE(messages.shown.empty());
}

// A relative browser path names a file below the current folder: the file checked is the one started,
// and a program of that name on PATH is neither checked nor started.
TEST_F(RealBrowser, RelativePathStartsTheFileBelowTheCurrentFolderNotOneOnPath) {
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  const std::string record = Path("args.txt");
  // Named as a program on PATH (/usr/bin/env), which must not be the one started.
  MakeScript("env", "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + record + ".tmp' && mv '" + record + ".tmp' '" + record +
                        "'\n");
  settings.BrowserPaths = {"missing", "env", "", "", ""};

  const UploadResult result = RunUpload(OneScore(), settings, PagePath(), real, messages, "h:1");
  QDir::setCurrent(before);

  EXPECT_EQ(result, UploadResult::BrowserStarted);
  EXPECT_EQ(WaitForFile(record), PagePath() + "\n");
  EXPECT_EQ(settings.BrowserPaths[0], "env");
  EXPECT_TRUE(messages.shown.empty());
}

struct BytesCase {
  const char* name;
  bool programFolderExists;  // else the page goes to the data folder
};
void PrintTo(const BytesCase& c, std::ostream* os) { *os << c.name; }

class NotUtf8Folder : public RealBrowser, public ::testing::WithParamInterface<BytesCase> {};

// Regression: a folder named "bad\xff" went through a QString and lost its \xff, so the page went to the data
// folder instead of beside the program, and the browser was handed a path that named no file. The page's place
// and the browser's argument are the exact bytes, and so is the browser's own path.
TEST_P(NotUtf8Folder, PageGoesWhereItShouldAndTheBrowserGetsItsBytes) {
  const std::string bad = dir.path().toStdString() + "/bad\xff";  // Path() would take it through a QString
  ASSERT_EQ(::mkdir(bad.c_str(), 0700), 0);
  testing::ScopedEnv data("XDG_DATA_HOME", bad.c_str());
  const std::string programDir = GetParam().programFolderExists ? bad + "/" : Path("no-such-folder") + "/";
  const std::string expected = GetParam().programFolderExists ? bad + "/vormikau.htm" : bad + "/vormika/vormikau.htm";
  const std::string page = UploadPagePath(programDir);
  EXPECT_EQ(page, expected);

  const std::string record = Path("args.txt");
  const std::string browser = bad + "/fakebrowser";
  WriteFile(browser, "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > '" + record + ".tmp' && mv '" + record + ".tmp' '" +
                         record + "'\n");
  ASSERT_EQ(::chmod(browser.c_str(), 0700), 0);
  settings.BrowserPaths = {"", browser, "", "", ""};
  ASSERT_EQ(RunUpload(OneScore(), settings, page, real, messages, "h:1"), UploadResult::BrowserStarted);
  EXPECT_TRUE(messages.shown.empty());
  EXPECT_EQ(WaitForFile(record), "1\n" + expected + "\n");
  EXPECT_TRUE(ReadFile(expected) == UploadPageBytes(OneScore(), settings, "h:1")) << "no whole page at " << expected;
}

INSTANTIATE_TEST_SUITE_P(Places, NotUtf8Folder,
                         ::testing::Values(BytesCase{"BesideTheProgram", true}, BytesCase{"InTheDataFolder", false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RealBrowser, ProgramsThatCannotStartLeadToTheNotFoundMessage) {
  settings.BrowserPaths = {MakeScript("not-executable", "#!/bin/sh\n", false),
                           MakeScript("bad-interpreter", "#!/no/such/shell\n"), dir.path().toStdString(), "", ""};
  const UploadSettings before = settings;
  EXPECT_EQ(RunUpload(OneScore(), settings, PagePath(), real, messages, "h:1"), UploadResult::NoBrowser);
  EXPECT_EQ(messages.shown, (std::vector<Message>{{"Vormika", {kNoBrowser}}}));
  EXPECT_EQ(settings.BrowserPaths, before.BrowserPaths);
}
#endif

}  // namespace
}  // namespace vormika
