// The upload command: writes the upload page and starts a web browser on it.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "game/high_scores.h"
#include "game/ports.h"
#include "settings/upload_settings.h"

namespace vormika {

inline constexpr char kUploadPageName[] = "vormikau.htm";

// Starts another program without waiting for it.
class Launcher {
 public:
  virtual ~Launcher() = default;
  // Starts program with the one argument, no shell between; true when it started.
  virtual bool Start(const std::string& program, const std::string& argument) = 0;
};

// The real launcher: a detached process of its own.
class ProcessLauncher : public Launcher {
 public:
  bool Start(const std::string& program, const std::string& argument) override;
};

// The station host this build posts to.
std::string StationHost();

// Whether the program runs from an installed copy: below a system prefix (/usr, /opt, ...) or from a folder that
// belongs to another user. An installed game writes nothing into its own folder, whoever runs it.
bool IsInstalledProgramFolder(const std::string& programDir);

// Where the page goes: the program's folder when it is the player's own and can be written (a build tree, an
// unpacked copy), else the user's data folder.
std::string UploadPagePath(const std::string& programDir);

// Browser paths 1..4, the platform's usual browsers.
std::array<std::string, 4> DefaultBrowserCandidates();

// Replaces the file at path with bytes as a whole; on failure an earlier file stays as it was.
// `folderFault`, when given, gets the folder on the way that was not the owner's alone (none otherwise).
bool WriteUploadPage(const std::string& path, const std::string& bytes, std::string* folderFault = nullptr);

enum class UploadResult { NoScore, PageNotWritten, BrowserStarted, NoBrowser };

// The mUpload command. May set BrowserPaths entry 0 to the browser that started.
UploadResult RunUpload(const HighScoreTable& scores, UploadSettings& settings, const std::string& pagePath,
                       Launcher& launcher, MessagePort& messages, std::string_view stationHost = StationHost());

}  // namespace vormika
