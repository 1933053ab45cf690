// The messages about the settings file, in the game's own words.
#include "settings/settings_problems.h"

#include <string>

namespace vormika {
namespace {

// The path as one line of a box: control characters would break it, so they show as "?".
std::string Shown(const std::filesystem::path& file) {
  std::string text = file.string();
  for (char& c : text) {
    // The cast matters where char is signed: a UTF-8 byte such as 0xE3 would be -29, below 0x20,
    // and turn into "?".
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return text;
}

// The result is spliced into the middle of the sentences SaveProblemMessage builds, so it has to
// stay a bare noun phrase.
const char* WhatIsSaved(SaveOccasion occasion) {
  return occasion == SaveOccasion::HighScore ? "ハイスコア" : "設定とハイスコア";
}

// Results that SaveFinished passes to Tell as lasting, which are shown at most once. Busy and
// Failed are left out, so they are told each time. NotOwned is left out too, because it counts as
// lasting only when the load met it as well, which SaveFinished decides.
bool IsLasting(IniSaveResult result) {
  return result == IniSaveResult::NotRegular || result == IniSaveResult::TooLarge || result == IniSaveResult::Loop ||
         result == IniSaveResult::SavedApartFromLinks || result == IniSaveResult::UntrustedFolder;
}

}  // namespace

#ifndef _WIN32
// Names the one folder the check stopped at, not the whole path to the file. Without a fault the
// line is empty.
std::string FolderFaultLine(const FolderCheck& check) {
  const std::string folder = Shown(check.component);
  switch (check.fault) {
    case FolderFault::Link: return "フォルダ " + folder + " はリンクです。";
    case FolderFault::NotFolder: return folder + " はフォルダではありません。";
    case FolderFault::NotOwned: return "フォルダ " + folder + " はほかのユーザーのものです。";
    case FolderFault::Writable: return "フォルダ " + folder + " にはほかのユーザーも書き込めます。";
    case FolderFault::Missing:
    case FolderFault::Failed: return "フォルダ " + folder + " を開けませんでした。";
    case FolderFault::None: break;
  }
  return {};
}
#endif

// Missing and Read give no message, so a first start without a settings file is silent.
std::optional<Message> LoadProblemMessage(IniFileState state, const std::filesystem::path& file) {
  const std::string path = Shown(file);
  switch (state) {
    case IniFileState::NotRegular:
      return Message{"", {"設定ファイル " + path + " は通常のファイルではありません。",
                          "初期設定で起動します。今回の設定とハイスコアは保存されません。"}};
    case IniFileState::TooLarge:
      return Message{"", {"設定ファイル " + path + " が大きすぎるため、読み込めません。",
                          "初期設定で起動します。今回の設定とハイスコアは保存されません。"}};
    case IniFileState::Loop:
      return Message{"", {"設定ファイル " + path + " へのパスはリンクが循環しているため、たどれません。",
                          "初期設定で起動します。今回の設定とハイスコアは保存されません。"}};
    // Unlike the other problems here, this text does not announce that nothing will be saved, and
    // LoadFinished does not count it as lasting.
    case IniFileState::Unreadable:
      return Message{"", {"設定ファイル " + path + " を読み込めませんでした。", "初期設定で起動します。"}};
    case IniFileState::UntrustedFolder: {
      Message box{"", {"設定ファイル " + path + " までのフォルダに安全に使えないものがあるため、読み込みません。"}};
#ifndef _WIN32
      ReplaceTarget target;
      // The state tells only that some folder was refused, so the path is resolved again to find
      // which one. If that now gives another answer, the box goes without the folder line.
      if (ResolveReplaceable(file, false, target) == ReplaceCheck::UntrustedFolder) {
        box.lines.push_back(FolderFaultLine(target.folder.Check()));
      }
#endif
      box.lines.push_back("初期設定で起動します。今回の設定とハイスコアは保存されません。");
      return box;
    }
    case IniFileState::NotOwned:
      return Message{"", {"設定ファイル " + path + " (またはそこへのリンク)がほかのユーザーのものであるため、読み込みません。",
                          "初期設定で起動します。今回の設定とハイスコアは保存されません。"}};
    case IniFileState::Missing:
    case IniFileState::Read:
      break;
  }
  return std::nullopt;
}

std::optional<Message> SaveProblemMessage(IniSaveResult result, SaveOccasion occasion,
                                          const std::filesystem::path& file) {
  const std::string what = WhatIsSaved(occasion);
  // The closing line for results that a later attempt may get past: a high score is promised
  // another write at the next save, while any other occasion says that this run's data is not
  // saved.
  const std::string after = occasion == SaveOccasion::HighScore ? "次に保存するときに、もう一度書き込みます。"
                                                                : "今回の" + what + "は保存されていません。";
  const std::string path = Shown(file);
  switch (result) {
    case IniSaveResult::Busy:
      return Message{"", {"ほかのプログラムが設定ファイルを使用中のため、" + what + "を保存できませんでした。", after}};
    case IniSaveResult::NotRegular:
      return Message{"", {"設定ファイル " + path + " は通常のファイルではないため、" + what + "を保存できません。"}};
    case IniSaveResult::TooLarge:
      return Message{"", {"設定ファイル " + path + " が大きすぎるため、" + what + "を保存できません。"}};
    // A hard link is a second name for the same file, so once a new file takes this name, the
    // other names still lead to the old contents.
    case IniSaveResult::SavedApartFromLinks:
      return Message{"", {what + "を保存しました。",
                          "設定ファイル " + path + " にはほかの名前(ハードリンク)がありましたが、保存で新しいファイル"
                          "になったため、ほかの名前のファイルには前の内容が残っています。"}};
    case IniSaveResult::Loop:
      return Message{"", {"設定ファイル " + path + " へのパスはリンクが循環しているため、" + what + "を保存できません。"}};
    case IniSaveResult::UntrustedFolder: {
      // The folder is named as it stands now: the save that failed has let go of it.
      Message box{"", {"設定ファイル " + path + " までのフォルダに安全に使えないものがあるため、" + what + "を保存できません。"}};
#ifndef _WIN32
      ReplaceTarget target;
      if (ResolveReplaceable(file, false, target) == ReplaceCheck::UntrustedFolder) {
        box.lines.push_back(FolderFaultLine(target.folder.Check()));
      }
#endif
      return box;
    }
    case IniSaveResult::NotOwned:  // a link into a file of someone else's, or an owner that could not be kept
    case IniSaveResult::Failed:
      return Message{"", {"設定ファイル " + path + " に" + what + "を書き込めませんでした。",
                          "ディスクの空きと書き込みの許可を確かめてください。", after}};
    case IniSaveResult::Saved:
    case IniSaveResult::Unchanged:
      break;
  }
  return std::nullopt;
}

// The state is kept because SaveFinished compares a later NotOwned with it. The states passed as
// lasting are the ones whose message says that nothing will be saved this time, so the two lists
// have to change together.
void SettingsProblems::LoadFinished(IniFileState state) {
  loadState_ = state;
  Tell(LoadProblemMessage(state, file_),
       state == IniFileState::NotRegular || state == IniFileState::TooLarge || state == IniFileState::Loop ||
           state == IniFileState::UntrustedFolder || state == IniFileState::NotOwned);
}

void SettingsProblems::SaveFinished(IniSaveResult result, SaveOccasion occasion) {
  // A file the start would not read for its owner the save refuses alike: the player was told then.
  const bool toldAtStart = result == IniSaveResult::NotOwned && loadState_ == IniFileState::NotOwned;
  // After a load that ended in NotOwned, a save with the same result is lasting and stays silent;
  // after a load that ended in Read, it is shown.
  Tell(SaveProblemMessage(result, occasion, file_), IsLasting(result) || toldAtStart);
}

// One flag serves all lasting problems: after TooLarge at the start, a NotRegular save is silent
// too. Other messages are shown even when the flag is set, and they leave it as it is.
void SettingsProblems::Tell(const std::optional<Message>& message, bool lasting) {
  if (!message || (lasting && toldLasting_)) return;
  toldLasting_ = toldLasting_ || lasting;
  messages_.ShowMessage(*message);
}

}  // namespace vormika
