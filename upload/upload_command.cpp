// The upload command and the services it uses: the page file, the browser search and the browser start.
#include "upload/upload_command.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "settings/settings_problems.h"
#include "text/owned_file.h"
#include "text/regular_file.h"
#include "text/user_folders.h"
#include "upload/upload_page.h"

namespace vormika {
namespace {

QString Q(const std::string& text) { return QString::fromStdString(text); }

QString PathText(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.native());
#else
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

bool EndsWithSeparator(const std::string& path) {
  return !path.empty() && (path.back() == '/' || path.back() == QDir::separator().toLatin1());
}

Message Box(std::string line) { return Message{"Vormika", {std::move(line)}}; }

}  // namespace

bool ProcessLauncher::Start(const std::string& program, const std::string& argument) {
  return QProcess::startDetached(Q(program), {QDir::toNativeSeparators(Q(argument))});
}

std::string StationHost() { return VORMIKA_STATION_HOST; }

bool IsInstalledProgramFolder(const std::string& programDir) {
#ifdef _WIN32
  (void)programDir;
  return false;  // there the folder's write permission tells an installed copy
#else
  const QFileInfo folder(Q(programDir));
  const QString real = folder.canonicalFilePath() + QLatin1Char('/');
  // The places packages and system installers put programs; a root who runs the game there is no exception.
  for (const char* prefix : {"/usr/", "/opt/", "/snap/", "/app/", "/nix/store/", "/gnu/store/"})
    if (real.startsWith(QLatin1String(prefix))) return true;
  // A folder the player unpacked or built is the player's own; one of another user's is installed.
  return folder.exists() && folder.ownerId() != ::geteuid();
#endif
}

std::string UploadPagePath(const std::string& programDir) {
  const QFileInfo folder(Q(programDir));
  if (!programDir.empty() && folder.isDir() && folder.isWritable() && !IsInstalledProgramFolder(programDir)) {
    return programDir + (EndsWithSeparator(programDir) ? "" : "/") + kUploadPageName;
  }
  // The user's data folder, found from the password database too when HOME is unset (never the root folder).
  const std::filesystem::path data = UserDataFolder();
  if (data.empty()) return {};
  return QDir::toNativeSeparators(PathText(data / "vormika")).toStdString() + "/" + kUploadPageName;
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
  const QString file = Q(path);
  const std::filesystem::path native = QFile::encodeName(file).toStdString();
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
    const QFileInfo file(Q(browser));
    if (!file.isFile()) continue;
    if (!launcher.Start(QDir::toNativeSeparators(file.absoluteFilePath()).toStdString(), pagePath)) continue;
    settings.BrowserPaths[0] = browser;
    return UploadResult::BrowserStarted;
  }
  messages.ShowMessage(Box("WWWブラウザを見つけられませんでした。メニューの[Game]-[HighScoreUpload]-[Set "
                           "Browser]で指定してから再度実行してください"));
  return UploadResult::NoBrowser;
}

}  // namespace vormika
