// The settings file: section "VORMIKA" read once at start-up and written in whole transactions.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_text.h"

namespace vormika {

inline constexpr std::string_view kIniSection = "VORMIKA";
inline constexpr std::string_view kIniFileName = "zelvar.ini";
// Larger files are left alone: reads give the defaults and writes are not carried out.
inline constexpr std::int64_t kMaxIniFileBytes = 16 * 1024 * 1024;
// The one wait a save spends for another writer's lock, on the user-interface thread.
inline constexpr std::chrono::milliseconds kIniLockWait{1500};

// "zelvar.ini" in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config, on Linux; the home comes
// from the password database when HOME is not set). Empty when there is no home to be found.
std::filesystem::path DefaultIniPath();

// What reading the file found. The file is read only where a save could replace it: UntrustedFolder, a folder on
// the way is a link, another user's, or writable by others; NotOwned, the file is not its owner's (or root's), or is
// reached through a link that is not the running user's or leads to a file that is not. Either way it is not read.
enum class IniFileState { Missing, Read, NotRegular, TooLarge, Loop, Unreadable, UntrustedFolder, NotOwned };

// What a save came to. Busy: another writer held the lock for the whole wait. NotOwned: the file is reached through
// a link that is not the running user's or leads to a file that is not, is not its owner's (or root's), or its
// owner could not be kept. Loop: the
// path leads round in a loop of links. SavedApartFromLinks: saved, but the file had other hard links, which keep the
// earlier contents (a save replaces the file whole, by a new one under its name).
// UntrustedFolder: a folder on the way to the file is a link, another user's, or writable by others.
enum class IniSaveResult {
  Saved,
  Unchanged,
  SavedApartFromLinks,
  Busy,
  NotRegular,
  TooLarge,
  NotOwned,
  Loop,
  UntrustedFolder,
  Failed
};

inline bool IsSaved(IniSaveResult result) {
  return result == IniSaveResult::Saved || result == IniSaveResult::Unchanged ||
         result == IniSaveResult::SavedApartFromLinks;
}

// The section as it stood when the file was read, parsed once: every key is read from this copy.
class IniSnapshot {
 public:
  IniSnapshot() = default;
  IniSnapshot(IniFileState state, IniSection section) : state_(state), section_(std::move(section)) {}
  IniFileState State() const { return state_; }

  // The stored number, or the default when the key is missing, blank, or outside -32768..32767.
  std::int16_t IniReadInt(std::string_view key, std::int16_t defaultValue) const;
  // The stored text, or the default (its trailing blanks dropped) when the key is missing.
  std::string IniReadText(std::string_view key, std::string_view defaultValue) const;
  // True when the section holds the key, whatever its value.
  bool Has(std::string_view key) const { return section_.Find(key).has_value(); }

 private:
  IniFileState state_ = IniFileState::Missing;
  IniSection section_;
};

// The keys one save writes, in order; values turn into text as the store writes them.
class IniEdits {
 public:
  void IniWrite(std::string_view key, std::string_view value) {
    list_.push_back({std::string(key), std::string(value)});
  }
  void IniWrite(std::string_view key, const char* value) { IniWrite(key, std::string_view(value)); }
  void IniWrite(std::string_view key, const std::string& value) { IniWrite(key, std::string_view(value)); }
  void IniWrite(std::string_view key, int value);
  void IniWrite(std::string_view key, double value);  // 13 as "13", 9.75 as "9.75"
  void IniWrite(std::string_view key, bool value);    // "-1" or "0"
  const std::vector<IniEdit>& List() const { return list_; }

 private:
  std::vector<IniEdit> list_;
};

// Each call is one complete request on the file: no handle and no cache is kept between calls.
class IniStore {
 public:
  explicit IniStore(std::filesystem::path file, std::chrono::milliseconds lockWait = kIniLockWait);
  const std::filesystem::path& Path() const { return file_; }

  // One read of the whole file, without a lock: a save replaces the file whole, so a read sees one version. The
  // path is walked as a save walks it, and what a save would refuse is not read: the defaults are given instead.
  IniSnapshot Load() const;
  // At start-up: removes the temporary files of killed writers; all of them when no other copy holds the lock,
  // else only those old enough that no live writer can own them.
  void RemoveLeftoversAtStart() const;

  // One transaction: under the writers' lock (one bounded wait) the file is read once, `edit` is given what it
  // holds and adds the keys to write, and the file is replaced once (atomically), or left untouched when nothing
  // changes. Only a regular file, or a link to one, is ever read or replaced.
  using EditFunction = std::function<void(const IniSnapshot& onFile, IniEdits& edits)>;
  IniSaveResult Save(const EditFunction& edit);
  IniSaveResult Save(const IniEdits& edits);

  // Single-key requests, each a whole Load or Save. A line break in a value becomes a blank.
  std::int16_t IniReadInt(std::string_view key, std::int16_t defaultValue) const;
  std::string IniReadText(std::string_view key, std::string_view defaultValue) const;
  bool IniWrite(std::string_view key, std::string_view value);
  bool IniWrite(std::string_view key, const char* value) { return IniWrite(key, std::string_view(value)); }
  bool IniWrite(std::string_view key, const std::string& value) { return IniWrite(key, std::string_view(value)); }
  bool IniWrite(std::string_view key, int value);
  bool IniWrite(std::string_view key, double value);
  bool IniWrite(std::string_view key, bool value);

  // Called, on the saving thread, each time a save finds the writers' lock held by someone else; lets a test know
  // that a save is waiting at the lock.
  void OnLockBusy(std::function<void()> hook) { onLockBusy_ = std::move(hook); }

 private:
  std::filesystem::path file_;
  std::chrono::milliseconds lockWait_;
  std::function<void()> onLockBusy_;
};

// How IniWrite spells a number.
std::string IniNumberText(double value);

}  // namespace vormika
