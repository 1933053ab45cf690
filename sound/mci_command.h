// The multimedia command texts the game sends, read into commands; no device is touched here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vormika {

// Error codes in the manner of the multimedia interface: 0 is success. Callers ignore them.
enum MciError : uint32_t {
  kMciOk = 0,
  kMciErrUnrecognizedKeyword = 259,
  kMciErrUnrecognizedCommand = 261,
  kMciErrHardware = 262,          // no audio device
  kMciErrInvalidDeviceName = 263, // no device open under that alias
  kMciErrDeviceOpen = 265,        // the alias is already taken
  kMciErrUnsupportedFunction = 274,
  kMciErrFileNotFound = 275,      // missing or unreadable file
  kMciErrOutOfRange = 282,
};

enum class MciVerb { kOpen, kClose, kPlay };
enum class MciDeviceType { kNone, kWaveAudio, kSequencer };

struct MciCommand {
  MciVerb verb = MciVerb::kPlay;
  std::string alias;                             // as written; aliases compare without letter case
  std::string path;                              // open only
  MciDeviceType type = MciDeviceType::kNone;     // open only
  bool notify = false;                           // play only
  std::optional<long> from;                      // play only
};

// Parses the commands the game uses:
//   "open <path> type waveaudio|sequencer alias <name>"  (the path is unquoted and may hold blanks)
//   "close <name>"
//   "play <name> [notify] [from <n>]"
// Keywords compare without letter case, as the multimedia interface does. The error says why a text was refused.
struct MciParseResult {
  std::optional<MciCommand> command;
  uint32_t error = kMciOk;
};
MciParseResult ParseMciCommand(const std::string& text);

// An alias as the devices are kept under: letter case does not count.
std::string MciAliasKey(std::string alias);

}  // namespace vormika
