// Opens without blocking, checks the kind of file on the open descriptor, then reads it.
#include "sound/sound_file.h"

#include "text/regular_file.h"

#ifdef _WIN32
#include <filesystem>
#include <fstream>
#else
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vormika {

#ifdef _WIN32

std::optional<FileStamp> StampOfRegularFile(const std::string& path) {
  std::error_code error;
  const std::filesystem::path p(path);
  if (!std::filesystem::is_regular_file(p, error)) return std::nullopt;
  // Device and inode stay 0 in this branch, so two stamps compare by size and modification time
  // alone.
  FileStamp stamp;
  stamp.size = std::filesystem::file_size(p, error);
  stamp.modified = std::filesystem::last_write_time(p, error).time_since_epoch().count();
  if (error) return std::nullopt;
  return stamp;
}

std::optional<SoundFile> ReadSoundFile(const std::string& path, uint64_t maxBytes) {
  auto stamp = StampOfRegularFile(path);
  if (!stamp || stamp->size > maxBytes) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  SoundFile file{*stamp, std::vector<uint8_t>(stamp->size)};
  // A read that comes up short sets the stream's fail bit, as does a file that did not open, so a
  // file that shrank after it was stamped gives nothing rather than a part. An empty file passes
  // with no bytes.
  if (!in.read(reinterpret_cast<char*>(file.bytes.data()), static_cast<std::streamsize>(file.bytes.size())))
    return std::nullopt;
  return file;
}

#else

namespace {

FileStamp StampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.device = st.st_dev;
  stamp.inode = st.st_ino;
  stamp.size = static_cast<uint64_t>(st.st_size);
  // Widened to 64 bits before the multiplication: 2 s and 5 ns become 2000000005.
  stamp.modified = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return stamp;
}

}  // namespace

std::optional<FileStamp> StampOfRegularFile(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a regular file counts as one.
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return StampOf(st);
}

std::optional<SoundFile> ReadSoundFile(const std::string& path, uint64_t maxBytes) {
  // Only a regular file is opened, never blocking: a FIFO with no writer would otherwise wait for one.
  const int fd = OpenRegularFile(path);
  if (fd < 0) return std::nullopt;
  std::optional<SoundFile> result;
  struct stat st {};
  // Size and stamp come from the open descriptor, so they belong to the file being read even if
  // the path is replaced meanwhile. The limit is tested before the buffer is allocated.
  if (fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) <= maxBytes) {
    SoundFile file{StampOf(st), std::vector<uint8_t>(static_cast<size_t>(st.st_size))};
    size_t got = 0;
    while (got < file.bytes.size()) {
      const ssize_t n = read(fd, file.bytes.data() + got, file.bytes.size() - got);
      // A signal arrived before any byte was read; the same read is tried again.
      if (n < 0 && errno == EINTR) continue;
      // Zero is the end of a file that shrank after fstat; got then stays short and the result
      // empty.
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    if (got == file.bytes.size()) result = std::move(file);
  }
  close(fd);
  return result;
}

#endif

}  // namespace vormika
