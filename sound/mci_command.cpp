// Reads the command texts: the verb first, then its words; an open's path is unquoted, so its keywords are
// read from the end.
#include "sound/mci_command.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <utility>
#include <vector>

namespace vormika {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string Trim(const std::string& text) {
  size_t b = 0, e = text.size();
  while (b < e && IsBlank(text[b])) ++b;
  while (e > b && IsBlank(text[e - 1])) --e;
  return text.substr(b, e - b);
}

// Split at blanks by hand: a string stream would bring the C++ locale machinery into the process for it.
std::vector<std::string> Words(const std::string& text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
    size_t end = at;
    while (end < text.size() && !std::isspace(static_cast<unsigned char>(text[end]))) ++end;
    if (end > at) words.push_back(text.substr(at, end - at));
    at = end;
  }
  return words;
}

// Splits off the last blank-separated word of text; text keeps what stood before it, trimmed.
std::string PopLastWord(std::string& text) {
  text = Trim(text);
  size_t blank = text.find_last_of(" \t");
  std::string word = blank == std::string::npos ? text : text.substr(blank + 1);
  text = blank == std::string::npos ? std::string() : Trim(text.substr(0, blank));
  return word;
}

}  // namespace

std::string MciAliasKey(std::string alias) { return Lower(std::move(alias)); }

MciParseResult ParseMciCommand(const std::string& text) {
  std::string rest = Trim(text);
  size_t blank = rest.find_first_of(" \t");
  std::string verb = Lower(rest.substr(0, blank));
  rest = blank == std::string::npos ? std::string() : Trim(rest.substr(blank + 1));
  MciCommand command;

  if (verb == "open") {
    // The path is unquoted and may hold blanks, so the keywords are read from the end.
    command.verb = MciVerb::kOpen;
    command.alias = PopLastWord(rest);
    if (Lower(PopLastWord(rest)) != "alias") return {std::nullopt, kMciErrUnrecognizedKeyword};
    std::string type = Lower(PopLastWord(rest));
    if (Lower(PopLastWord(rest)) != "type") return {std::nullopt, kMciErrUnrecognizedKeyword};
    if (type == "waveaudio") {
      command.type = MciDeviceType::kWaveAudio;
    } else if (type == "sequencer") {
      command.type = MciDeviceType::kSequencer;
    } else {
      return {std::nullopt, kMciErrUnsupportedFunction};
    }
    command.path = rest;
    if (command.path.empty() || command.alias.empty()) return {std::nullopt, kMciErrUnrecognizedKeyword};
    return {command, kMciOk};
  }

  std::vector<std::string> words = Words(rest);
  if (words.empty()) return {std::nullopt, verb.empty() ? kMciErrUnrecognizedCommand : kMciErrInvalidDeviceName};
  command.alias = words[0];
  if (verb == "close") {
    command.verb = MciVerb::kClose;
    if (words.size() != 1) return {std::nullopt, kMciErrUnrecognizedKeyword};
    return {command, kMciOk};
  }
  if (verb == "play") {
    command.verb = MciVerb::kPlay;
    for (size_t i = 1; i < words.size(); ++i) {
      std::string word = Lower(words[i]);
      if (word == "notify") {
        command.notify = true;
      } else if (word == "from" && i + 1 < words.size()) {
        char* end = nullptr;
        const std::string& number = words[++i];
        long from = std::strtol(number.c_str(), &end, 10);
        if (number.empty() || *end != '\0' || from < 0) return {std::nullopt, kMciErrOutOfRange};
        command.from = from;
      } else {
        return {std::nullopt, kMciErrUnrecognizedKeyword};
      }
    }
    return {command, kMciOk};
  }
  return {std::nullopt, kMciErrUnrecognizedCommand};
}

}  // namespace vormika
