// The user's home and data folders, from the environment or the password database.
#include "text/user_folders.h"

#include <QFile>
#include <QStandardPaths>

#include <cstdlib>

#if defined(__unix__) || defined(__APPLE__)
#include <pwd.h>
#include <unistd.h>
#endif

namespace vormika {

std::filesystem::path HomeFolder() {
#if defined(__unix__) || defined(__APPLE__)
  const char* home = std::getenv("HOME");
  if (home && home[0] == '/') return home;
  if (const passwd* user = ::getpwuid(::geteuid()); user && user->pw_dir && user->pw_dir[0] == '/') {
    return user->pw_dir;
  }
#endif
  return {};
}

std::filesystem::path UserDataFolder() {
#if defined(__unix__) && !defined(__APPLE__)
  // XDG: a relative XDG_DATA_HOME is invalid and is ignored.
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (xdg && xdg[0] == '/') return xdg;
  const std::filesystem::path home = HomeFolder();
  if (home.empty()) return {};
  return home / ".local" / "share";
#else
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#ifdef _WIN32
  return std::filesystem::path(folder.toStdWString());
#else
  return std::filesystem::path(QFile::encodeName(folder).toStdString());
#endif
#endif
}

}  // namespace vormika
