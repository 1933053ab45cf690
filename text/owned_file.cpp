// Replacing a data file so that it stays its user's.
#include "text/owned_file.h"

#include <algorithm>
#include <cerrno>
#include <random>
#include <string>
#include <utility>

#include "text/regular_file.h"
#include "text/user_folders.h"

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vormika {

#ifdef _WIN32

ReplaceCheck CheckReplaceable(const std::filesystem::path& path, std::filesystem::path* target) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (target) *target = path;
  if (status.type() == std::filesystem::file_type::not_found) {
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)) ? ReplaceCheck::NotRegular
                                                                                     : ReplaceCheck::Missing;
  }
  if (error) return ReplaceCheck::Failed;
  return std::filesystem::is_regular_file(status) ? ReplaceCheck::Regular : ReplaceCheck::NotRegular;
}

bool MakeFolders(const std::filesystem::path& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  return !error && std::filesystem::is_directory(folder, error);
}

#else

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links followed in one path

// Whose files these are: the running user's, or for root the owner of HOME (root run over a user's settings).
uid_t FilesOwner() {
  const uid_t me = ::geteuid();
  if (me != 0) return me;
  const std::filesystem::path home = HomeFolder();
  struct stat st{};
  return !home.empty() && ::stat(home.c_str(), &st) == 0 ? st.st_uid : me;
}

// A group that is its user's alone, as user private groups are (systems whose users' umask leaves folders
// group-writable): the user's primary group, named as the user, with no members named.
bool IsPrivateGroupOf(gid_t group, uid_t user) {
  const passwd* account = ::getpwuid(user);
  if (!account || account->pw_gid != group || !account->pw_name) return false;
  const std::string name = account->pw_name;
  const struct group* entry = ::getgrgid(group);
  return entry && entry->gr_name && name == entry->gr_name && (!entry->gr_mem || !entry->gr_mem[0]);
}

FolderFault FaultOf(const struct stat& st, uid_t owner) {
  if (!S_ISDIR(st.st_mode)) return FolderFault::NotFolder;
  if (st.st_uid != owner && st.st_uid != 0) return FolderFault::NotOwned;
  const bool stickyRoot = st.st_uid == 0 && (st.st_mode & S_ISVTX) != 0;
  if ((st.st_mode & S_IWOTH) != 0 && !stickyRoot) return FolderFault::Writable;
  if ((st.st_mode & S_IWGRP) != 0 && !stickyRoot && !IsPrivateGroupOf(st.st_gid, st.st_uid)) {
    return FolderFault::Writable;
  }
  return FolderFault::None;
}

bool WriteAll(int fd, std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Six characters of the temporary name's alphabet, unpredictable enough that another copy does not pick them.
std::string RandomSuffix() {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static std::random_device device;
  std::string suffix(6, 'A');
  for (char& c : suffix) c = kAlphabet[device() % (sizeof kAlphabet - 1)];
  return suffix;
}

}  // namespace

TrustedFolder::TrustedFolder(TrustedFolder&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), check_(std::move(other.check_)) {}

TrustedFolder& TrustedFolder::operator=(TrustedFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
    check_ = std::move(other.check_);
  }
  return *this;
}

TrustedFolder::~TrustedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

TrustedFolder TrustedFolder::Open(const std::filesystem::path& folder, bool make) {
  TrustedFolder held;
  const std::filesystem::path wanted = std::filesystem::absolute(folder).lexically_normal();
  const uid_t owner = FilesOwner();
  // From the home when the folder lies below it (the way to the home is the system's), else from "/".
  std::filesystem::path start = "/";
  const std::filesystem::path home = HomeFolder().lexically_normal();
  if (!home.empty()) {
    const auto end = std::mismatch(home.begin(), home.end(), wanted.begin(), wanted.end()).first;
    if (end == home.end() || (std::next(end) == home.end() && end->empty())) start = home;
  }
  auto fail = [&](FolderFault fault, const std::filesystem::path& component) {
    if (held.fd_ >= 0) ::close(std::exchange(held.fd_, -1));
    held.check_ = {fault, component};
    return std::move(held);
  };
  held.fd_ = ::open(start.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (held.fd_ < 0) {
    return fail(errno == ENOENT ? FolderFault::Missing : errno == ENOTDIR ? FolderFault::NotFolder : FolderFault::Failed,
                start);
  }
  std::filesystem::path at = start;
  struct stat st{};
  if (::fstat(held.fd_, &st) != 0) return fail(FolderFault::Failed, at);
  if (const FolderFault fault = FaultOf(st, owner); fault != FolderFault::None) return fail(fault, at);
  for (const std::filesystem::path& part : wanted.lexically_relative(start)) {
    if (part.empty() || part == ".") continue;
    at /= part;
    if (part == "..") return fail(FolderFault::Failed, at);
    const char* name = part.c_str();
    int next = ::openat(held.fd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0 && errno == ENOENT && make) {
      // 0700, as the XDG base directory rules ask of a folder made for a file.
      if (::mkdirat(held.fd_, name, 0700) != 0 && errno != EEXIST) return fail(FolderFault::Failed, at);
      next = ::openat(held.fd_, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (next >= 0) GiveNewFileToFolderOwner(next, held.fd_);
    }
    if (next < 0) {
      const int error = errno;
      struct stat link{};
      if (::fstatat(held.fd_, name, &link, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(link.st_mode)) {
        return fail(FolderFault::Link, at);
      }
      return fail(error == ENOENT ? FolderFault::Missing : error == ENOTDIR ? FolderFault::NotFolder : FolderFault::Failed,
                  at);
    }
    ::close(held.fd_);
    held.fd_ = next;
    if (::fstat(held.fd_, &st) != 0) return fail(FolderFault::Failed, at);
    if (const FolderFault fault = FaultOf(st, owner); fault != FolderFault::None) return fail(fault, at);
  }
  return held;
}

ReplaceCheck ResolveReplaceable(const std::filesystem::path& path, bool makeFolders, ReplaceTarget& target) {
  std::filesystem::path file = std::filesystem::absolute(path).lexically_normal();
  for (int links = 0; links <= kMaxLinks; ++links) {
    target.path = file;
    target.name = file.filename().native();
    target.folder = TrustedFolder::Open(file.parent_path(), makeFolders && links == 0);
    const int dir = target.folder.Fd();
    if (dir < 0) {
      // A link on the way that leads round in a loop is told as a loop.
      struct stat st{};
      if (target.folder.Check().fault == FolderFault::Link && ::stat(path.c_str(), &st) != 0 && errno == ELOOP) {
        return ReplaceCheck::Loop;
      }
      switch (target.folder.Check().fault) {
        case FolderFault::Missing: return ReplaceCheck::Missing;
        case FolderFault::NotFolder:  // a file where a folder should be: nothing can be made there
        case FolderFault::Failed: return ReplaceCheck::Failed;
        default: return ReplaceCheck::UntrustedFolder;
      }
    }
    if (target.name.empty() || target.name == "." || target.name == "..") return ReplaceCheck::NotRegular;
    struct stat link{};
    if (::fstatat(dir, target.name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
      return errno == ENOENT ? ReplaceCheck::Missing : ReplaceCheck::Failed;
    }
    if (S_ISREG(link.st_mode)) return ReplaceCheck::Regular;
    if (!S_ISLNK(link.st_mode)) return ReplaceCheck::NotRegular;
    struct stat led{};
    if (::fstatat(dir, target.name.c_str(), &led, 0) != 0) {
      if (errno == ENOENT) return ReplaceCheck::NotRegular;  // dangling: a write would make a file where it leads
      return errno == ELOOP ? ReplaceCheck::Loop : ReplaceCheck::Failed;
    }
    if (!S_ISREG(led.st_mode)) return ReplaceCheck::NotRegular;
    // The link and the file it leads to must both be the running user's: a link someone else made must not lead a
    // save into a file of theirs, nor lead root into any file at all.
    if (link.st_uid != ::geteuid() || led.st_uid != ::geteuid()) return ReplaceCheck::NotOwned;
    std::string to(static_cast<size_t>(link.st_size > 0 ? link.st_size : 4096) + 1, '\0');
    const ssize_t n = ::readlinkat(dir, target.name.c_str(), to.data(), to.size());
    if (n <= 0 || static_cast<size_t>(n) >= to.size()) return ReplaceCheck::Failed;
    to.resize(static_cast<size_t>(n));
    // The folders the link leads through are walked as the first ones were.
    file = (std::filesystem::path(to).is_absolute() ? std::filesystem::path(to) : file.parent_path() / to)
               .lexically_normal();
  }
  return ReplaceCheck::Loop;
}

bool IsOwnersFile(int fd) {
  struct stat st{};
  return ::fstat(fd, &st) == 0 && (st.st_uid == FilesOwner() || st.st_uid == 0);
}

int OpenOwnedFile(const std::filesystem::path& path, ReplaceTarget& target, ReplaceCheck& check) {
  check = ResolveReplaceable(path, false, target);
  if (check != ReplaceCheck::Regular) return -1;
  // The name was a regular file when it was looked at; with O_NOFOLLOW a link swapped in since is not followed.
  FileKind kind = FileKind::Regular;
  const int fd = OpenRegularFileAt(target.folder.Fd(), target.name.c_str(), &kind);
  if (fd < 0) {
    check = kind == FileKind::Missing      ? ReplaceCheck::Missing
            : kind == FileKind::NotRegular ? ReplaceCheck::NotRegular
                                           : ReplaceCheck::Failed;
    return -1;
  }
  if (!IsOwnersFile(fd)) {
    ::close(fd);
    check = ReplaceCheck::NotOwned;
    return -1;
  }
  return fd;
}

void GiveNewFileToFolderOwner(int fd, int folderFd) {
  struct stat dir{};
  if (::geteuid() != 0 || ::fstat(folderFd, &dir) != 0 || dir.st_uid == 0) return;
  if (::fchown(fd, dir.st_uid, dir.st_gid) != 0) return;
}

ReplaceResult ReplaceWholeFile(int folderFd, const std::string& name, int replacedFd, std::string_view bytes,
                               std::string_view infix) {
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = name + std::string(infix) + RandomSuffix();
    fd = ::openat(folderFd, temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return ReplaceResult::Failed;
  }
  if (fd < 0) return ReplaceResult::Failed;
  ReplaceResult result = ReplaceResult::Replaced;
  struct stat made{}, old{};
  if (::fstat(fd, &made) != 0) result = ReplaceResult::Failed;
  if (result == ReplaceResult::Replaced && replacedFd >= 0) {
    // The replacement is the old file's owner's before it takes its place, or it does not take it.
    if (::fstat(replacedFd, &old) != 0) {
      result = ReplaceResult::Failed;
    } else if ((old.st_uid != made.st_uid || old.st_gid != made.st_gid) &&
               ::fchown(fd, old.st_uid, old.st_gid) != 0) {
      result = ReplaceResult::NotOwned;
    } else if (::fchmod(fd, old.st_mode & 07777) != 0) {
      result = ReplaceResult::Failed;
    }
  } else if (result == ReplaceResult::Replaced) {
    GiveNewFileToFolderOwner(fd, folderFd);
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) result = ReplaceResult::Failed;
  }
  if (result == ReplaceResult::Replaced && !(WriteAll(fd, bytes) && ::fsync(fd) == 0)) result = ReplaceResult::Failed;
  if (::close(fd) != 0 && result == ReplaceResult::Replaced) result = ReplaceResult::Failed;
  if (result == ReplaceResult::Replaced && ::renameat(folderFd, temporary.c_str(), folderFd, name.c_str()) != 0) {
    result = ReplaceResult::Failed;
  }
  if (result != ReplaceResult::Replaced) {
    ::unlinkat(folderFd, temporary.c_str(), 0);
    return result;
  }
  ::fsync(folderFd);  // the rename itself survives a power cut
  return ReplaceResult::Replaced;
}

#endif

}  // namespace vormika
