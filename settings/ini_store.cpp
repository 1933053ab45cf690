// The settings file on disk: one read at start-up, and saves that read, edit and replace the file once under a lock.
#include "settings/ini_store.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QString>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <limits>
#include <thread>

#include "text/owned_file.h"
#include "text/regular_file.h"
#include "text/user_folders.h"

#ifdef _WIN32
#include <QLockFile>
#include <QSaveFile>
#include <io.h>
#else
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vormika {
namespace {

using SteadyClock = std::chrono::steady_clock;

#ifdef _WIN32
QString ToQString(const std::filesystem::path& path) { return QString::fromStdWString(path.wstring()); }
#endif

// A file's bytes, read into one buffer of the size the file says it has: no copy while it grows, no zeroing.
class FileBytes {
 public:
  std::string_view View() const { return {data_.get(), size_}; }
  bool Empty() const { return size_ == 0; }

  // Reads a whole open file, up to the largest size a settings file may have. A file that is already larger is
  // refused before a byte of it is read.
  IniFileState Read(int fd) {
    size_ = 0;
    size_t capacity = 1 << 16;
#ifndef _WIN32
    struct stat st{};
    if (::fstat(fd, &st) == 0 && st.st_size > 0) {
      if (st.st_size > kMaxIniFileBytes) return IniFileState::TooLarge;
      capacity = static_cast<size_t>(st.st_size) + 1;  // one more shows a file that grew meanwhile
    }
#endif
    data_.reset(new char[capacity]);
    for (;;) {
      if (size_ == capacity) {
        if (capacity > static_cast<size_t>(kMaxIniFileBytes)) return IniFileState::TooLarge;
        const size_t larger = std::min(capacity * 2, static_cast<size_t>(kMaxIniFileBytes) + 1);
        std::unique_ptr<char[]> grown(new char[larger]);
        std::memcpy(grown.get(), data_.get(), size_);
        data_ = std::move(grown);
        capacity = larger;
      }
#ifdef _WIN32
      const int n = ::_read(fd, data_.get() + size_, static_cast<unsigned>(capacity - size_));
#else
      const ssize_t n = ::read(fd, data_.get() + size_, capacity - size_);
      if (n < 0 && errno == EINTR) continue;
#endif
      if (n < 0) return IniFileState::Unreadable;
      if (n == 0) break;
      size_ += static_cast<size_t>(n);
    }
    return size_ > static_cast<size_t>(kMaxIniFileBytes) ? IniFileState::TooLarge : IniFileState::Read;
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
};

#ifdef _WIN32
IniFileState ReadWholeFile(const std::filesystem::path& path, FileBytes& bytes) {
  FileKind kind = FileKind::Missing;
  const int fd = OpenRegularFile(path, &kind);
  if (fd < 0) {
    switch (kind) {
      case FileKind::Missing: return IniFileState::Missing;
      case FileKind::NotRegular: return IniFileState::NotRegular;
      case FileKind::Loop: return IniFileState::Loop;
      default: return IniFileState::Unreadable;
    }
  }
  const IniFileState state = bytes.Read(fd);
  ::_close(fd);
  return state;
}
#endif

IniSaveResult SaveResultOf(IniFileState state) {
  switch (state) {
    case IniFileState::NotRegular: return IniSaveResult::NotRegular;
    case IniFileState::TooLarge: return IniSaveResult::TooLarge;
    case IniFileState::Loop: return IniSaveResult::Loop;
    case IniFileState::UntrustedFolder: return IniSaveResult::UntrustedFolder;
    case IniFileState::NotOwned: return IniSaveResult::NotOwned;
    case IniFileState::Unreadable: return IniSaveResult::Failed;
    default: return IniSaveResult::Saved;
  }
}

#ifndef _WIN32
// The settings file as a save would reach it: every folder from the home down walked and held, the file opened in
// the last of them and the owner's. A path the save refuses is not read either, so no other user can choose what
// the game reads (among it a browser the game starts).
IniFileState ReadSettingsFile(const std::filesystem::path& path, FileBytes& bytes) {
  ReplaceTarget target;
  ReplaceCheck check = ReplaceCheck::Failed;
  const int fd = OpenOwnedFile(path, target, check);
  if (fd < 0) {
    switch (check) {
      case ReplaceCheck::Missing: return IniFileState::Missing;
      case ReplaceCheck::NotRegular: return IniFileState::NotRegular;
      case ReplaceCheck::Loop: return IniFileState::Loop;
      case ReplaceCheck::NotOwned: return IniFileState::NotOwned;
      case ReplaceCheck::UntrustedFolder: return IniFileState::UntrustedFolder;
      case ReplaceCheck::Regular:
      case ReplaceCheck::Failed: break;
    }
    return IniFileState::Unreadable;
  }
  const IniFileState state = bytes.Read(fd);
  ::close(fd);
  return state;
}
#else
IniFileState ReadSettingsFile(const std::filesystem::path& path, FileBytes& bytes) {
  return ReadWholeFile(path, bytes);
}
#endif

#ifndef _WIN32

// Left-over temporary files of our own naming; the lock keeps every live writer's out of this age.
constexpr std::string_view kTemporaryInfix = ".save-";
constexpr auto kStaleTemporaryAge = std::chrono::seconds(10);

bool IsOurTemporaryName(std::string_view name, std::string_view settingsName) {
  if (!name.starts_with(settingsName) || name.size() != settingsName.size() + kTemporaryInfix.size() + 6) return false;
  name.remove_prefix(settingsName.size());
  if (!name.starts_with(kTemporaryInfix)) return false;
  name.remove_prefix(kTemporaryInfix.size());
  for (char c : name) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Called under the lock: temporary files of writers that were killed before they could rename them. Those younger
// than minimumAge may still be a live writer's (one that locked an inode replaced since). Whoever owns one (root's
// are given to the folder's owner before they are written), our name and its age make it ours: it is removed, in
// the folder the walk to the file found to be the owner's alone.
void RemoveLeftovers(int folderFd, const std::string& name, std::chrono::seconds minimumAge = kStaleTemporaryAge) {
  const int listed = ::dup(folderFd);
  DIR* dir = listed >= 0 ? ::fdopendir(listed) : nullptr;
  if (!dir) {
    if (listed >= 0) ::close(listed);
    return;
  }
  ::rewinddir(dir);
  const auto now = std::chrono::system_clock::now();
  while (const dirent* entry = ::readdir(dir)) {
    if (!IsOurTemporaryName(entry->d_name, name)) continue;
    struct stat st{};
    if (::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const auto modified = std::chrono::system_clock::from_time_t(st.st_mtime);
    if (now - modified >= minimumAge) ::unlinkat(folderFd, entry->d_name, 0);
  }
  ::closedir(dir);
}

// Earlier versions of the game locked "zelvar.ini.lock" beside the file instead. While one exists, its lock is
// taken as well, so that an old and a new copy keep out of each other. It is never removed: an old copy may be
// waiting for its lock, and would then lock a file no one else sees.
int OpenOldLockFile(int folderFd, const std::string& name) {
  const std::string lock = name + ".lock";
  const int fd = ::openat(folderFd, lock.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  struct stat st{};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Takes the flock before the deadline; false when another holder kept it (Busy) or locking failed.
bool LockBefore(int fd, SteadyClock::time_point deadline, IniSaveResult& failure,
                const std::function<void()>& onBusy) {
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK && onBusy) onBusy();
    if ((error != EWOULDBLOCK && error != EINTR) || SteadyClock::now() >= deadline) {
      failure = (error == EWOULDBLOCK || error == EINTR) ? IniSaveResult::Busy : IniSaveResult::Failed;
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// The writers' lock is a flock on the settings file itself, so no lock file is left beside it; the kernel drops it
// when its holder dies. A save replaces the file by a new inode, so a lock won on the old inode is worth nothing:
// after the lock is won the name must still lead to the locked inode, or the open and the lock start again.
class WriteLock {
 public:
  // `name` in the held folder, after the links of the path: no link is followed here.
  WriteLock(int folderFd, const std::string& name, std::chrono::milliseconds wait,
            const std::function<void()>& onBusy) {
    const auto deadline = SteadyClock::now() + wait;
    for (;;) {
      FileKind kind = FileKind::Missing;
      int fd = OpenRegularFileAt(folderFd, name.c_str(), &kind);
      bool created = false;
      if (fd < 0 && kind == FileKind::Missing) {
        fd = ::openat(folderFd, name.c_str(), O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;  // another writer made it first
        created = fd >= 0;
        if (created) GiveNewFileToFolderOwner(fd, folderFd);
      } else if (fd < 0 && kind == FileKind::NotRegular) {
        result_ = IniSaveResult::NotRegular;
        return;
      }
      if (fd < 0) {
        result_ = IniSaveResult::Failed;
        return;
      }
      if (!LockBefore(fd, deadline, result_, onBusy)) {
        ::close(fd);
        return;
      }
      struct stat locked{}, named{};
      if (::fstat(fd, &locked) == 0 && ::fstatat(folderFd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
        oldLockFd_ = OpenOldLockFile(folderFd, name);
        if (oldLockFd_ >= 0 && !LockBefore(oldLockFd_, deadline, result_, onBusy)) {
          ::close(fd);
          return;
        }
        fd_ = fd;
        created_ = created;
        result_ = IniSaveResult::Saved;
        return;
      }
      ::close(fd);
      if (SteadyClock::now() >= deadline) {
        result_ = IniSaveResult::Busy;
        return;
      }
    }
  }
  ~WriteLock() {
    if (fd_ >= 0) ::close(fd_);
    if (oldLockFd_ >= 0) ::close(oldLockFd_);
  }
  WriteLock(const WriteLock&) = delete;
  WriteLock& operator=(const WriteLock&) = delete;

  IniSaveResult Result() const { return result_; }
  int Fd() const { return fd_; }
  bool Created() const { return created_; }

 private:
  int fd_ = -1;
  int oldLockFd_ = -1;
  bool created_ = false;
  IniSaveResult result_ = IniSaveResult::Failed;
};

#endif

}  // namespace

std::filesystem::path DefaultIniPath() {
#if defined(__unix__) && !defined(__APPLE__)
  // XDG: a relative XDG_CONFIG_HOME is invalid and is ignored.
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  if (xdg && xdg[0] == '/') return std::filesystem::path(xdg) / kIniFileName;
  const std::filesystem::path home = HomeFolder();
  if (home.empty()) return {};
  return home / ".config" / kIniFileName;
#else
  const QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
#ifdef _WIN32
  return std::filesystem::path(folder.toStdWString()) / kIniFileName;
#else
  return std::filesystem::path(QFile::encodeName(folder).toStdString()) / kIniFileName;
#endif
#endif
}

std::int16_t IniSnapshot::IniReadInt(std::string_view key, std::int16_t defaultValue) const {
  const std::optional<std::string> value = section_.Find(key);
  if (!value) return defaultValue;
  const std::optional<std::int64_t> number = IniParseInteger(*value);
  // A number the 16-bit read cannot hold takes the default rather than wrapping round to a wrong value.
  if (!number || *number < std::numeric_limits<std::int16_t>::min() ||
      *number > std::numeric_limits<std::int16_t>::max()) {
    return defaultValue;
  }
  return static_cast<std::int16_t>(*number);
}

std::string IniSnapshot::IniReadText(std::string_view key, std::string_view defaultValue) const {
  if (std::optional<std::string> value = section_.Find(key)) return *value;
  while (!defaultValue.empty() && IsIniBlank(defaultValue.back())) defaultValue.remove_suffix(1);
  return std::string(defaultValue);
}

void IniEdits::IniWrite(std::string_view key, int value) { IniWrite(key, std::to_string(value)); }

void IniEdits::IniWrite(std::string_view key, double value) { IniWrite(key, IniNumberText(value)); }

void IniEdits::IniWrite(std::string_view key, bool value) { IniWrite(key, std::string_view(value ? "-1" : "0")); }

IniStore::IniStore(std::filesystem::path file, std::chrono::milliseconds lockWait)
    : file_(std::move(file)), lockWait_(lockWait) {}

IniSnapshot IniStore::Load() const {
  if (file_.empty()) return {};
  FileBytes bytes;
  const IniFileState state = ReadSettingsFile(file_, bytes);
  if (state != IniFileState::Read) return IniSnapshot(state, {});
  return IniSnapshot(state, IniReadSection(bytes.View(), kIniSection));
}

#ifndef _WIN32
void IniStore::RemoveLeftoversAtStart() const {
  if (file_.empty()) return;
  ReplaceTarget target;
  ReplaceCheck check = ReplaceCheck::Failed;
  const int fd = OpenOwnedFile(file_, target, check);  // only where a read or a save would go
  if (fd < 0) return;
  // With the lock won on the file the name still leads to, no other copy is saving: every temporary file is a
  // dead writer's, however young.
  bool alone = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  struct stat locked{}, named{};
  alone = alone && ::fstat(fd, &locked) == 0 &&
          ::fstatat(target.folder.Fd(), target.name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
          locked.st_dev == named.st_dev && locked.st_ino == named.st_ino;
  RemoveLeftovers(target.folder.Fd(), target.name, alone ? std::chrono::seconds(0) : kStaleTemporaryAge);
  ::close(fd);
}
#else
void IniStore::RemoveLeftoversAtStart() const {}
#endif

IniSaveResult IniStore::Save(const IniEdits& edits) {
  return Save([&edits](const IniSnapshot&, IniEdits& out) { out = edits; });
}

#ifndef _WIN32

IniSaveResult IniStore::Save(const EditFunction& edit) {
  if (file_.empty()) return IniSaveResult::Failed;
  // Every folder on the way is walked and held, so the lock, the read and the replace all happen in the folder
  // that was checked, whatever is renamed meanwhile.
  ReplaceTarget target;
  switch (ResolveReplaceable(file_, true, target)) {
    case ReplaceCheck::Missing:
    case ReplaceCheck::Regular: break;
    case ReplaceCheck::NotOwned: return IniSaveResult::NotOwned;
    case ReplaceCheck::Loop: return IniSaveResult::Loop;
    case ReplaceCheck::NotRegular: return IniSaveResult::NotRegular;
    case ReplaceCheck::UntrustedFolder: return IniSaveResult::UntrustedFolder;
    case ReplaceCheck::Failed: return IniSaveResult::Failed;
  }
  const int folder = target.folder.Fd();

  WriteLock lock(folder, target.name, lockWait_, onLockBusy_);
  if (lock.Result() != IniSaveResult::Saved) return lock.Result();
  // Another user's file is neither read nor replaced, as at the start (one made here is already the owner's).
  if (!IsOwnersFile(lock.Fd())) return IniSaveResult::NotOwned;
  FileBytes bytes;
  const IniFileState state = bytes.Read(lock.Fd());
  if (state != IniFileState::Read) return SaveResultOf(state);  // never replace what could not be read
  IniEdits edits;
  edit(IniSnapshot(state, IniReadSection(bytes.View(), kIniSection)), edits);
  RemoveLeftovers(folder, target.name);
  const std::optional<std::string> changed = IniApplyEdits(bytes.View(), kIniSection, edits.List());
  if (!changed) {
    if (lock.Created() && bytes.Empty()) ::unlinkat(folder, target.name.c_str(), 0);  // made only to be locked
    return IniSaveResult::Unchanged;
  }
  // A file the user made read-only is kept as it is, as the profile functions would: the replace by rename would
  // otherwise get past its mode.
  struct stat mode{};
  if (::fstat(lock.Fd(), &mode) != 0 || (mode.st_mode & 0222) == 0 ||
      ::faccessat(folder, target.name.c_str(), W_OK, AT_SYMLINK_NOFOLLOW) != 0) {
    return IniSaveResult::Failed;
  }
  // A file with other hard links is still replaced whole, not rewritten in place: in place, a crash or a reader
  // without the lock could meet half a file. The player is told that the other names keep the old contents.
  const bool linked = mode.st_nlink > 1;
  switch (ReplaceWholeFile(folder, target.name, lock.Fd(), *changed, kTemporaryInfix)) {
    case ReplaceResult::Replaced: return linked ? IniSaveResult::SavedApartFromLinks : IniSaveResult::Saved;
    case ReplaceResult::NotOwned: return IniSaveResult::NotOwned;
    case ReplaceResult::Failed: break;
  }
  return IniSaveResult::Failed;
}

#else

IniSaveResult IniStore::Save(const EditFunction& edit) {
  const QString path = ToQString(file_);
  if (file_.empty() || !QDir().mkpath(QFileInfo(path).absolutePath())) return IniSaveResult::Failed;
  QLockFile lock(path + QStringLiteral(".lock"));
  if (!lock.tryLock(static_cast<int>(lockWait_.count()))) return IniSaveResult::Busy;
  FileBytes bytes;
  const IniFileState state = ReadWholeFile(file_, bytes);
  if (state != IniFileState::Read && state != IniFileState::Missing) return SaveResultOf(state);
  IniEdits edits;
  edit(IniSnapshot(state, IniReadSection(bytes.View(), kIniSection)), edits);
  const std::optional<std::string> changed = IniApplyEdits(bytes.View(), kIniSection, edits.List());
  if (!changed) return IniSaveResult::Unchanged;
  QSaveFile save(path);
  if (!save.open(QIODevice::WriteOnly) ||
      save.write(changed->data(), static_cast<qint64>(changed->size())) != static_cast<qint64>(changed->size())) {
    save.cancelWriting();
    return IniSaveResult::Failed;
  }
  return save.commit() ? IniSaveResult::Saved : IniSaveResult::Failed;
}

#endif

std::int16_t IniStore::IniReadInt(std::string_view key, std::int16_t defaultValue) const {
  return Load().IniReadInt(key, defaultValue);
}

std::string IniStore::IniReadText(std::string_view key, std::string_view defaultValue) const {
  return Load().IniReadText(key, defaultValue);
}

bool IniStore::IniWrite(std::string_view key, std::string_view value) {
  if (!IsValidIniKeyName(key)) return false;
  IniEdits edits;
  edits.IniWrite(key, value);
  return IsSaved(Save(edits));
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
