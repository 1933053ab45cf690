// Replacing a data file so that it stays its user's.
#include "text/owned_file.h"

#include <cerrno>

#ifndef _WIN32
#include <fcntl.h>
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

ReplaceCheck CheckReplaceable(const std::filesystem::path& path, std::filesystem::path* target) {
  if (target) *target = path;
  struct stat link{};
  if (::lstat(path.c_str(), &link) != 0) {
    if (errno == ENOENT) return ReplaceCheck::Missing;
    return errno == ELOOP ? ReplaceCheck::Loop : ReplaceCheck::Failed;
  }
  if (S_ISREG(link.st_mode)) return ReplaceCheck::Regular;
  if (!S_ISLNK(link.st_mode)) return ReplaceCheck::NotRegular;
  struct stat file{};
  if (::stat(path.c_str(), &file) != 0) {
    if (errno == ENOENT) return ReplaceCheck::NotRegular;  // dangling: a write would make a file where it leads
    return errno == ELOOP ? ReplaceCheck::Loop : ReplaceCheck::Failed;
  }
  if (!S_ISREG(file.st_mode)) return ReplaceCheck::NotRegular;
  // The link and the file it leads to must both be the running user's: a link someone else made must not lead a
  // save into a file of theirs, nor lead root into any file at all.
  if (link.st_uid != ::geteuid() || file.st_uid != ::geteuid()) return ReplaceCheck::NotOwned;
  std::error_code error;
  std::filesystem::path resolved = std::filesystem::canonical(path, error);
  if (error) return error.value() == ELOOP ? ReplaceCheck::Loop : ReplaceCheck::Failed;
  if (target) *target = std::move(resolved);
  return ReplaceCheck::Regular;
}

namespace {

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

std::filesystem::path FolderOf(const std::filesystem::path& file) {
  return file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
}

}  // namespace

void GiveNewFileToFolderOwner(int fd, const std::filesystem::path& folder) {
  struct stat dir{};
  if (::geteuid() != 0 || ::stat(folder.c_str(), &dir) != 0 || dir.st_uid == 0) return;
  if (::fchown(fd, dir.st_uid, dir.st_gid) != 0) return;
}

bool MakeFolders(const std::filesystem::path& folder) {
  std::error_code error;
  if (folder.empty() || std::filesystem::is_directory(folder, error)) return true;
  if (folder.parent_path() != folder && !MakeFolders(folder.parent_path())) return false;
  if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) return false;
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    GiveNewFileToFolderOwner(fd, FolderOf(folder));
    ::close(fd);
  }
  return std::filesystem::is_directory(folder, error);
}

ReplaceResult ReplaceWholeFile(const std::filesystem::path& target, int replacedFd, std::string_view bytes,
                               std::string_view infix) {
  std::string temporary = target.native();
  temporary.append(infix).append("XXXXXX");
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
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
    GiveNewFileToFolderOwner(fd, FolderOf(target));
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0666 & ~mask) != 0) result = ReplaceResult::Failed;
  }
  if (result == ReplaceResult::Replaced && !(WriteAll(fd, bytes) && ::fsync(fd) == 0)) result = ReplaceResult::Failed;
  if (::close(fd) != 0 && result == ReplaceResult::Replaced) result = ReplaceResult::Failed;
  if (result == ReplaceResult::Replaced && ::rename(temporary.c_str(), target.c_str()) != 0) {
    result = ReplaceResult::Failed;
  }
  if (result != ReplaceResult::Replaced) {
    ::unlink(temporary.c_str());
    return result;
  }
  const int dirFd = ::open(FolderOf(target).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dirFd >= 0) {
    ::fsync(dirFd);  // the rename itself survives a power cut
    ::close(dirFd);
  }
  return ReplaceResult::Replaced;
}

#endif

}  // namespace vormika
