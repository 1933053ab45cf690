// Replacing a data file so that it stays its user's: never through a link into a file the running user does not
// own, and with the replaced file's owner, group and mode.
#pragma once

#include <filesystem>
#include <string_view>

namespace vormika {

enum class ReplaceCheck {
  Missing,     // nothing there: a new file may be made
  Regular,     // a regular file, or a link to one, that may be replaced
  NotRegular,  // a folder, a device, a FIFO, a dangling link
  NotOwned,    // a link that is not the running user's, or leads to a file that is not
  Loop,        // the path leads round in a loop of links
  Failed,
};

// What replacing the file at `path` would touch; `target` gets the file that a replace writes (a link's target).
ReplaceCheck CheckReplaceable(const std::filesystem::path& path, std::filesystem::path* target = nullptr);

enum class ReplaceResult { Replaced, NotOwned, Failed };

// Makes the missing folders of the path. Made by root in a user's folder, each is given to that folder's owner.
bool MakeFolders(const std::filesystem::path& folder);

#ifndef _WIN32
// Writes the bytes to a new file beside `target` (named target + infix + six characters), gives it the owner,
// group and mode of `replacedFd`'s file (or, with replacedFd -1, the folder's owner and group when the running
// user is root, so that root never leaves a file of its own in a user's folder), syncs it and renames it over
// `target`. NotOwned when the owner cannot be kept; the file at `target` is then left as it was.
ReplaceResult ReplaceWholeFile(const std::filesystem::path& target, int replacedFd, std::string_view bytes,
                               std::string_view infix);
// A file just made by root in a folder of another user's is given to the folder's owner.
void GiveNewFileToFolderOwner(int fd, const std::filesystem::path& folder);
#endif

}  // namespace vormika
