// Opening only regular files, never blocking on a FIFO or a device node.
#include "text/regular_file.h"

#include <cerrno>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vormika {

#ifdef _WIN32

FileKind KindOfFile(const std::filesystem::path& path) {
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (status.type() == std::filesystem::file_type::not_found) {
    return std::filesystem::is_symlink(std::filesystem::symlink_status(path, error)) ? FileKind::NotRegular
                                                                                     : FileKind::Missing;
  }
  if (error) return FileKind::Unreadable;
  return std::filesystem::is_regular_file(status) ? FileKind::Regular : FileKind::NotRegular;
}

int OpenRegularFile(const std::filesystem::path& path, FileKind* kind) {
  FileKind found = KindOfFile(path);
  int fd = -1;
  if (found == FileKind::Regular) {
    fd = ::_wopen(path.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0) found = FileKind::Unreadable;
  }
  if (kind) *kind = found;
  return fd;
}

#else

FileKind KindOfFile(const std::filesystem::path& path) {
  // Another copy may create the file between the two looks; only a link that still leads nowhere is dangling.
  for (int look = 0; look < 3; ++look) {
    struct stat st{};
    if (::stat(path.c_str(), &st) == 0) return S_ISREG(st.st_mode) ? FileKind::Regular : FileKind::NotRegular;
    if (errno == ELOOP) return FileKind::Loop;
    if (errno != ENOENT) return FileKind::Unreadable;
    struct stat link{};
    if (::lstat(path.c_str(), &link) != 0) return FileKind::Missing;
    if (S_ISLNK(link.st_mode)) return FileKind::NotRegular;  // a dangling link
  }
  return FileKind::Unreadable;
}

namespace {

// A file opened non-blocking, checked on the open file: the name may have been swapped for a FIFO meanwhile.
// `linkIs`: what an ELOOP from the open means (a loop, or a link where none is followed).
int Checked(int fd, FileKind linkIs, FileKind& found) {
  struct stat st{};
  if (fd < 0) {
    found = errno == ENOENT ? FileKind::Missing : errno == ELOOP ? linkIs : FileKind::Unreadable;
  } else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    fd = -1;
    found = FileKind::NotRegular;
  } else {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  return fd;
}

}  // namespace

int OpenRegularFile(const std::filesystem::path& path, FileKind* kind) {
  FileKind found = KindOfFile(path);
  int fd = -1;
  if (found == FileKind::Regular) {
    fd = Checked(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC), FileKind::Loop, found);
  }
  if (kind) *kind = found;
  return fd;
}

int OpenRegularFileAt(int folderFd, const char* name, FileKind* kind) {
  FileKind found = FileKind::Regular;
  const int fd = Checked(::openat(folderFd, name, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC),
                         FileKind::NotRegular, found);
  if (kind) *kind = found;
  return fd;
}

#endif

bool IsReadableRegularFile(const std::filesystem::path& path) {
  const int fd = OpenRegularFile(path);
  if (fd < 0) return false;
#ifdef _WIN32
  ::_close(fd);
#else
  ::close(fd);
#endif
  return true;
}

}  // namespace vormika
