// Reading a wave or MIDI file whole: regular files only (a FIFO or device must not hang the game), bounded size.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vormika {

// What identifies one version of a file on disk, so a decoded copy can be reused while the file is unchanged.
struct FileStamp {
  uint64_t device = 0, inode = 0, size = 0;
  int64_t modified = 0;  // nanoseconds
  bool operator==(const FileStamp&) const = default;
};

// The stamp of a regular file; nothing for a missing file, a folder, a FIFO or a device.
std::optional<FileStamp> StampOfRegularFile(const std::string& path);

struct SoundFile {
  FileStamp stamp;
  std::vector<uint8_t> bytes;
};

// The whole file, if it is a regular file of at most maxBytes; never waits on a FIFO or device.
std::optional<SoundFile> ReadSoundFile(const std::string& path, uint64_t maxBytes);

}  // namespace vormika
