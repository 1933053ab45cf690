// The settings file on disk: whole-file reads, and writes that replace the file atomically under a lock.
#include "settings/ini_store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QString>

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <thread>

#include "settings/ini_text.h"

#ifdef _WIN32
#include <QLockFile>
#else
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#endif

namespace vormika {
namespace {

constexpr int kLockWaitMs = 5000;

QString ToQString(const std::filesystem::path& path) {
#ifdef _WIN32
  return QString::fromStdWString(path.wstring());
#else
  return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

std::filesystem::path LockPathFor(const std::filesystem::path& file) {
  std::filesystem::path lock = file;
  lock += ".lock";
  return lock;
}

// Held while a write reads, changes and replaces the file, so writers in other processes wait their turn.
#ifdef _WIN32
class WriteLock {
 public:
  explicit WriteLock(const std::filesystem::path& path) : lock_(ToQString(path)) {
    locked_ = lock_.tryLock(kLockWaitMs);
  }
  bool Locked() const { return locked_; }

 private:
  QLockFile lock_;
  bool locked_ = false;
};
#else
// flock: the kernel drops the lock when its holder dies, so a killed game never leaves a stale lock behind.
class WriteLock {
 public:
  explicit WriteLock(const std::filesystem::path& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
    while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
      if ((errno != EWOULDBLOCK && errno != EINTR) || std::chrono::steady_clock::now() > deadline) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    locked_ = true;
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;
  bool Locked() const { return locked_; }

 private:
  int fd_ = -1;
  bool locked_ = false;
};
#endif

enum class FileRead { Missing, Read, Failed };

FileRead ReadWholeFile(const QString& path, std::string& bytes) {
  QFile file(path);
  if (!file.exists()) return FileRead::Missing;
  if (!file.open(QIODevice::ReadOnly)) return FileRead::Failed;
  const QByteArray data = file.read(kMaxIniFileBytes + 1);
  if (data.size() > kMaxIniFileBytes || file.error() != QFileDevice::NoError) return FileRead::Failed;
  bytes.assign(data.constData(), static_cast<size_t>(data.size()));
  return FileRead::Read;
}

std::optional<std::string> ReadValue(const std::filesystem::path& file, std::string_view key) {
  std::string bytes;
  if (ReadWholeFile(ToQString(file), bytes) != FileRead::Read) return std::nullopt;
  return IniFindValue(DecodeIniFile(bytes).text, kIniSection, key);
}

}  // namespace

std::filesystem::path DefaultIniPath() {
#if defined(__unix__) && !defined(__APPLE__)
  // XDG: a relative XDG_CONFIG_HOME is invalid and is ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / kIniFileName;
  const char* home = std::getenv("HOME");
  if (home && home[0] != '\0') return std::filesystem::path(home) / ".config" / kIniFileName;
#endif
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#ifdef _WIN32
  return std::filesystem::path(folder.toStdWString()) / kIniFileName;
#else
  return std::filesystem::path(QFile::encodeName(folder).toStdString()) / kIniFileName;
#endif
}

IniStore::IniStore(std::filesystem::path file) : file_(std::move(file)) {}

std::int16_t IniStore::IniReadInt(std::string_view key, std::int16_t defaultValue) const {
  const std::optional<std::string> value = ReadValue(file_, key);
  if (!value) return defaultValue;
  const std::optional<std::int64_t> number = IniParseInteger(*value);
  // A number the 16-bit read cannot hold takes the default rather than wrapping round to a wrong value.
  if (!number || *number < std::numeric_limits<std::int16_t>::min() ||
      *number > std::numeric_limits<std::int16_t>::max()) {
    return defaultValue;
  }
  return static_cast<std::int16_t>(*number);
}

std::string IniStore::IniReadText(std::string_view key, std::string_view defaultValue) const {
  if (std::optional<std::string> value = ReadValue(file_, key)) return *value;
  while (!defaultValue.empty() && (defaultValue.back() == ' ' || defaultValue.back() == '\t')) {
    defaultValue.remove_suffix(1);
  }
  return std::string(defaultValue);
}

bool IniStore::IniWrite(std::string_view key, std::string_view value) {
  if (!IsValidIniKeyName(key)) return false;
  const QString path = ToQString(file_);
  if (!QDir().mkpath(QFileInfo(path).absolutePath())) return false;

  WriteLock lock(LockPathFor(file_));
  if (!lock.Locked()) return false;
  std::string bytes;
  if (ReadWholeFile(path, bytes) == FileRead::Failed) return false;  // never replace what could not be read
  IniText text = DecodeIniFile(bytes);
  std::optional<std::string> changed = IniSetValue(text.text, kIniSection, key, value);
  if (!changed) return true;  // the file already holds the value
  text.text = std::move(*changed);
  const std::string out = EncodeIniFile(text);

  QSaveFile save(path);
  if (!save.open(QIODevice::WriteOnly)) return false;
  if (save.write(out.data(), static_cast<qint64>(out.size())) != static_cast<qint64>(out.size()) || !save.flush()) {
    save.cancelWriting();
    return false;
  }
  // commit() syncs the new file to disk before it takes the old one's name.
  return save.commit();
}

bool IniStore::IniWrite(std::string_view key, int value) { return IniWrite(key, std::to_string(value)); }

bool IniStore::IniWrite(std::string_view key, double value) { return IniWrite(key, IniNumberText(value)); }

bool IniStore::IniWrite(std::string_view key, bool value) {
  return IniWrite(key, std::string_view(value ? "-1" : "0"));
}

std::string IniNumberText(double value) {
  if (value == 0) value = 0;  // no "-0"
  // Shortest text that reads back as the same number; integral values come out without a fraction.
  char buffer[400];
  const std::to_chars_result result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

}  // namespace vormika
