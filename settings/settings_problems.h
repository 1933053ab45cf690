// Telling the player when the settings file could not be read or a save could not be carried out.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "game/ports.h"
#include "settings/ini_store.h"
#include "text/owned_file.h"

namespace vormika {

enum class SaveOccasion { HighScore, ShutDown };

// The box for a file that could not be read at start-up; nothing when it was read or is simply missing.
std::optional<Message> LoadProblemMessage(IniFileState state, const std::filesystem::path& file);
// The box for a save that was not carried out; nothing when it was.
std::optional<Message> SaveProblemMessage(IniSaveResult result, SaveOccasion occasion,
                                          const std::filesystem::path& file);

#ifndef _WIN32
// One line of a box naming the folder on the way to a file that is not the file's owner's alone, and why.
std::string FolderFaultLine(const FolderCheck& check);
#endif

// Shows those boxes. A fault of the file itself (not a regular file, too large, another user's) or of a folder on
// its way lasts the whole run, so it is told once; a lock held by another program or a failed write is told every time.
class SettingsProblems {
 public:
  SettingsProblems(MessagePort& messages, std::filesystem::path file) : messages_(messages), file_(std::move(file)) {}
  void LoadFinished(IniFileState state);
  void SaveFinished(IniSaveResult result, SaveOccasion occasion);

 private:
  void Tell(const std::optional<Message>& message, bool lasting);

  MessagePort& messages_;
  std::filesystem::path file_;
  bool toldLasting_ = false;
  IniFileState loadState_ = IniFileState::Missing;
};

}  // namespace vormika
