// Replacing a data file so that it stays its user's: never through a link into a file the running user does not
// own, and with the replaced file's owner, group and mode.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace vormika {

enum class ReplaceCheck {
  Missing,          // nothing there: a new file may be made
  Regular,          // a regular file, or a link to one, that may be replaced
  NotRegular,       // a folder, a device, a FIFO, a dangling link
  NotOwned,         // a link that is not the running user's, or leads to a file that is not
  Loop,             // the path leads round in a loop of links
  UntrustedFolder,  // a folder on the way is not one the file's owner alone controls (see FolderFault)
  Failed,
};

enum class ReplaceResult { Replaced, NotOwned, Failed };

#ifdef _WIN32

// What replacing the file at `path` would touch; `target` gets the file that a replace writes (a link's target).
ReplaceCheck CheckReplaceable(const std::filesystem::path& path, std::filesystem::path* target = nullptr);
// Makes the missing folders of the path.
bool MakeFolders(const std::filesystem::path& folder);

#else

// Why a folder on the way to a file is not trusted. Every folder from the owner's home down (from "/" for a path
// elsewhere, such as an absolute XDG_* folder) must be a real folder, not a link, owned by the file's owner or by
// root, and writable by no one else (group write passes for the owner's private group); a root-owned sticky folder
// such as /tmp passes too, since no one else can rename or remove what is in it. The file's owner is the running user, or for root the owner of HOME.
// Missing: a folder on the way is not there (and was not to be made); not a fault of trust.
enum class FolderFault { None, Missing, Link, NotFolder, NotOwned, Writable, Failed };
struct FolderCheck {
  FolderFault fault = FolderFault::None;
  std::filesystem::path component;  // the folder that did not pass
};

// A folder held open after that walk, one component at a time with openat(O_NOFOLLOW | O_DIRECTORY), so nothing
// on the way can be swapped between the check and the use: what is done in it is done through Fd().
class TrustedFolder {
 public:
  TrustedFolder() = default;
  TrustedFolder(TrustedFolder&& other) noexcept;
  TrustedFolder& operator=(TrustedFolder&& other) noexcept;
  ~TrustedFolder();

  // With `make`, missing folders are made on the way; made by root in a user's folder, each is that folder's owner's.
  static TrustedFolder Open(const std::filesystem::path& folder, bool make);
  int Fd() const { return fd_; }
  const FolderCheck& Check() const { return check_; }

 private:
  int fd_ = -1;
  FolderCheck check_;
};

// The file a replace writes: its folder (held), its name there and its path, after any links of the last part.
struct ReplaceTarget {
  TrustedFolder folder;
  std::string name;
  std::filesystem::path path;
};

// What replacing the file at `path` would touch. Regular or Missing: `target` holds where to write.
// UntrustedFolder: target.folder.Check() names the folder that did not pass.
ReplaceCheck ResolveReplaceable(const std::filesystem::path& path, bool makeFolders, ReplaceTarget& target);

// Opens for reading the file that replacing `path` would write, by the same walk, so that what a save may replace
// is what a read may read and nothing more: through the held folder, never through a link there, and only a
// regular file of the files' owner's or root's. The open file when the check comes to Regular; else -1, and
// `check` says why (Missing when there is no file; UntrustedFolder: target.folder.Check() names the folder).
int OpenOwnedFile(const std::filesystem::path& path, ReplaceTarget& target, ReplaceCheck& check);
// Whether an open file is the files' owner's (the running user, or for root the owner of HOME) or root's.
bool IsOwnersFile(int fd);

// Writes the bytes to a new file beside `name` in the folder (named name + infix + six characters), gives it the
// owner, group and mode of `replacedFd`'s file (or, with replacedFd -1, the folder's owner and group when the
// running user is root, so that root never leaves a file of its own in a user's folder), syncs it and renames it
// over `name`. NotOwned when the owner cannot be kept; the file is then left as it was.
ReplaceResult ReplaceWholeFile(int folderFd, const std::string& name, int replacedFd, std::string_view bytes,
                               std::string_view infix);
// A file just made by root in a folder of another user's is given to the folder's owner.
void GiveNewFileToFolderOwner(int fd, int folderFd);

#endif

}  // namespace vormika
