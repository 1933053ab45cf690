// Plain POSIX: what any program that reads and then atomically replaces a file must spend at least.
#include "floor_file_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace floor_io {

// RewriteOnce takes its bytes from ReadAll, fills a sibling file with them and renames that over
// the path, so another reader opens either the old file or the finished new one.
std::string ReadAll(const std::string& path) {
  std::string bytes;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char buffer[1 << 16];
  for (ssize_t n; (n = ::read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<size_t>(n));
  ::close(fd);
  return bytes;
}

bool RewriteOnce(const std::string& path) {
  const std::string bytes = ReadAll(path);
  const std::string temporary = path + ".floor";
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  // The sync comes before the rename so that the new name does not reach the disk ahead of its
  // bytes; a short write skips both.
  const bool ok = done == bytes.size() && ::fsync(fd) == 0;
  ::close(fd);
  return ok && std::rename(temporary.c_str(), path.c_str()) == 0;
}

}  // namespace floor_io
