// Opening only regular files: a FIFO, a device or a folder in place of a data file must never hang or be touched.
#pragma once

#include <filesystem>

namespace vormika {

// Loop: the path leads round in a loop of links.
enum class FileKind { Missing, Regular, NotRegular, Loop, Unreadable };

// What the path names, following links; a dangling link is not a regular file.
FileKind KindOfFile(const std::filesystem::path& path);

// Opens a regular file (or a link to one) read-only without ever blocking: the path is checked before the open,
// opened non-blocking and checked again on the open file. -1 when it is missing, not regular or cannot be opened.
int OpenRegularFile(const std::filesystem::path& path, FileKind* kind = nullptr);

#ifndef _WIN32
// The same for `name` in an open folder, never through a link: a link there is not a regular file.
int OpenRegularFileAt(int folderFd, const char* name, FileKind* kind = nullptr);
#endif

// True when the path names a regular file that can be opened for reading.
bool IsReadableRegularFile(const std::filesystem::path& path);

}  // namespace vormika
