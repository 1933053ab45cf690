// The upload command and the services it uses: the page file, the browser search and the browser start.
#include "upload/upload_command.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#endif

#include "settings/settings_problems.h"
#include "text/owned_file.h"
#include "text/regular_file.h"
#include "text/user_folders.h"
#include "upload/upload_page.h"

namespace vormika {
namespace {

#ifdef _WIN32
QString Q(const std::string& text) { return QString::fromStdString(text); }

QString PathText(const std::filesystem::path& path) { return QString::fromStdWString(path.native()); }
#endif

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == QDir::separator().toLatin1());
}

Message Box(std::string line) { return Message{"Vormika", {std::move(line)}}; }

}  // namespace

#ifdef _WIN32
bool ProcessLauncher::Start(const std::string& program, const std::string& argument) {
  return QProcess::startDetached(Q(program), {QDir::toNativeSeparators(Q(argument))});
}
#else
// QProcess takes the program and its argument as text, which loses bytes that are not UTF-8: both are handed to
// execv as they are. The browser is a grandchild, so it never waits as a zombie of ours; a pipe closed on exec
// tells whether the exec itself worked (a missing interpreter, no execute permission).
bool ProcessLauncher::Start(const std::string& program, const std::string& argument) {
  int report[2];
#ifdef __linux__
  if (::pipe2(report, O_CLOEXEC) != 0) return false;
#else
  if (::pipe(report) != 0) return false;
  ::fcntl(report[0], F_SETFD, FD_CLOEXEC);
  ::fcntl(report[1], F_SETFD, FD_CLOEXEC);
#endif
  const char* argv[] = {program.c_str(), argument.c_str(), nullptr};
  const pid_t child = ::fork();
  if (child == 0) {
    // Only async-signal-safe calls from here on: the parent has other threads.
    ::close(report[0]);
    ::setsid();
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::signal(SIGPIPE, SIG_DFL);  // the browser starts as from a shell, not with what this program ignores
    int error = 0;
    const pid_t browser = ::fork();
    if (browser == 0) {
      ::execv(argv[0], const_cast<char* const*>(argv));
      error = errno;
    } else if (browser < 0) {
      error = errno;
    }
    if (error != 0) (void)!::write(report[1], &error, sizeof error);
    ::_exit(error != 0 ? 127 : 0);
  }
  ::close(report[1]);
  if (child < 0) {
    ::close(report[0]);
    return false;
  }
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  // The write end closes when the exec succeeds or when the failed grandchild exits.
  int error = 0;
  ssize_t got;
  while ((got = ::read(report[0], &error, sizeof error)) < 0 && errno == EINTR) {
  }
  ::close(report[0]);
  return got == 0;
}
#endif

std::string StationHost() { return VORMIKA_STATION_HOST; }

bool IsInstalledProgramFolder(const std::string& programDir) {
#ifdef _WIN32
  (void)programDir;
  return false;  // there the folder's write permission tells an installed copy
#else
  // By the bytes of the path: a folder name that is not UTF-8 does not survive a QString.
  std::error_code error;
  const std::string real = std::filesystem::canonical(programDir, error).native() + "/";
  // The places packages and system installers put programs; a root who runs the game there is no exception.
  for (const std::string_view prefix : {"/usr/", "/opt/", "/snap/", "/app/", "/nix/store/", "/gnu/store/"})
    if (!error && real.starts_with(prefix)) return true;
  // A folder the player unpacked or built is the player's own; one of another user's is installed.
  struct stat info;
  return ::stat(programDir.c_str(), &info) == 0 && info.st_uid != ::geteuid();
#endif
}

std::string UploadPagePath(const std::string& programDir) {
#ifdef _WIN32
  const QFileInfo folder(Q(programDir));
  const bool writableFolder = folder.isDir() && folder.isWritable();
#else
  struct stat info;
  const bool writableFolder =
      ::stat(programDir.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && ::access(programDir.c_str(), W_OK) == 0;
#endif
  if (!programDir.empty() && writableFolder && !IsInstalledProgramFolder(programDir)) {
    return programDir + (EndsWithSeparator(programDir) ? "" : "/") + kUploadPageName;
  }
  // The user's data folder, found from the password database too when HOME is unset (never the root folder).
  const std::filesystem::path data = UserDataFolder();
  if (data.empty()) return {};
#ifdef _WIN32
  return QDir::toNativeSeparators(PathText(data / "vormika")).toStdString() + "/" + kUploadPageName;
#else
  return (data / "vormika").native() + "/" + kUploadPageName;
#endif
}

std::array<std::string, 4> DefaultBrowserCandidates() {
#if defined(_WIN32)
  // Below the root of the current drive.
  return {"\\Netscape\\netscape.exe", "\\Progra~1\\Netscape\\Progra~1\\netscape.exe",
          "\\Progra~1\\Netscape\\Commun~1\\Progra~1\\netscape.exe", "\\Progra~1\\Plus!\\Micros~1\\IEXPLORE.EXE"};
#elif defined(__APPLE__)
  return {"/usr/bin/open", "/Applications/Safari.app/Contents/MacOS/Safari",
          "/Applications/Firefox.app/Contents/MacOS/firefox",
          "/Applications/Google Chrome.app/Contents/MacOS/Google Chrome"};
#else
  return {"/usr/bin/xdg-open", "/usr/bin/firefox", "/usr/bin/chromium", "/usr/bin/google-chrome"};
#endif
}

bool WriteUploadPage(const std::string& path, const std::string& bytes, std::string* folderFault) {
  if (path.empty()) return false;
#ifdef _WIN32
  const QString file = Q(path);
  const std::filesystem::path native = QFile::encodeName(file).toStdString();
#else
  const std::filesystem::path native = path;
#endif
  // Only a regular file the running user owns (or a link of theirs to one) is replaced, or a page made where
  // nothing is: never a FIFO, a device, or through a link into someone else's file or folder.
#ifndef _WIN32
  ReplaceTarget target;
  const ReplaceCheck check = ResolveReplaceable(native, true, target);
  if (check == ReplaceCheck::UntrustedFolder && folderFault) *folderFault = FolderFaultLine(target.folder.Check());
  if (check != ReplaceCheck::Missing && check != ReplaceCheck::Regular) return false;
  const int old = check == ReplaceCheck::Regular ? OpenRegularFileAt(target.folder.Fd(), target.name.c_str()) : -1;
  if (check == ReplaceCheck::Regular && old < 0) return false;
  const ReplaceResult result = ReplaceWholeFile(target.folder.Fd(), target.name, old, bytes, ".save-");
  if (old >= 0) ::close(old);
  return result == ReplaceResult::Replaced;
#else
  (void)folderFault;
  std::filesystem::path target;
  const ReplaceCheck check = CheckReplaceable(native, &target);
  if (check != ReplaceCheck::Missing && check != ReplaceCheck::Regular) return false;
  if (!MakeFolders(target.parent_path())) return false;
  QSaveFile out(file);
  // Unbuffered, so that a short write (a full disk) shows here and not in a flush that may go unnoticed.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) return false;
  if (out.write(bytes.data(), static_cast<qint64>(bytes.size())) != static_cast<qint64>(bytes.size())) {
    out.cancelWriting();
    return false;
  }
  return out.commit();
#endif
}

UploadResult RunUpload(const HighScoreTable& scores, UploadSettings& settings, const std::string& pagePath,
                       Launcher& launcher, MessagePort& messages, std::string_view stationHost) {
  // Higher levels open only after Easy holds three scores, so this one slot tells whether any exists.
  if (scores.At(1, 1).score == 0) {
    messages.ShowMessage(Box("アップロードできるスコアはありません"));
    return UploadResult::NoScore;
  }

  std::string folderFault;
  if (!WriteUploadPage(pagePath, UploadPageBytes(scores, settings, stationHost), &folderFault)) {
    // A browser opened now would show an old page, or none.
    Message box{"Vormika",
                {"アップロード用のページを書き込めませんでした。",
                 "ディスクの空きと書き込みの許可を確かめてから再度実行してください", pagePath}};
    if (!folderFault.empty()) box.lines.push_back(folderFault);
    messages.ShowMessage(box);
    return UploadResult::PageNotWritten;
  }

  for (size_t i = 0; i < settings.BrowserPaths.size(); ++i) {
    const std::string& browser = settings.BrowserPaths[i];
    if (browser.empty()) continue;
    // The file checked is the file started: a relative path names a file below the current folder,
    // never a program found on PATH.
#ifdef _WIN32
    const QFileInfo file(Q(browser));
    if (!file.isFile()) continue;
    const std::string program = QDir::toNativeSeparators(file.absoluteFilePath()).toStdString();
#else
    std::error_code error;
    if (!std::filesystem::is_regular_file(browser, error)) continue;
    const std::string program = std::filesystem::absolute(browser, error).lexically_normal().native();
    if (error) continue;
#endif
    if (!launcher.Start(program, pagePath)) continue;
    settings.BrowserPaths[0] = browser;
    return UploadResult::BrowserStarted;
  }
  messages.ShowMessage(Box("WWWブラウザを見つけられませんでした。メニューの[Game]-[HighScoreUpload]-[Set "
                           "Browser]で指定してから再度実行してください"));
  return UploadResult::NoBrowser;
}

}  // namespace vormika
