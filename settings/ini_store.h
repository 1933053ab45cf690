// The settings file: single keys of section "VORMIKA" read and written the way the Windows profile functions do.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace vormika {

inline constexpr std::string_view kIniSection = "VORMIKA";
inline constexpr std::string_view kIniFileName = "zelvar.ini";
// Larger files are left alone: reads give the defaults and writes are not carried out.
inline constexpr std::int64_t kMaxIniFileBytes = 16 * 1024 * 1024;

// "zelvar.ini" in the user's configuration folder ($XDG_CONFIG_HOME, else ~/.config, on Linux).
std::filesystem::path DefaultIniPath();

// Each call is one complete request on the file: no handle and no cache is kept between calls.
class IniStore {
 public:
  explicit IniStore(std::filesystem::path file);
  const std::filesystem::path& Path() const { return file_; }

  // The stored number, or the default when the key is missing, blank, or outside -32768..32767.
  std::int16_t IniReadInt(std::string_view key, std::int16_t defaultValue) const;
  // The stored text, or the default (its trailing blanks dropped) when the key is missing.
  std::string IniReadText(std::string_view key, std::string_view defaultValue) const;

  // Replaces the whole file atomically under a lock beside it, so a crash or a second program never loses a key.
  // A line break in the value becomes a blank. Returns false when the write could not be carried out.
  bool IniWrite(std::string_view key, std::string_view value);
  bool IniWrite(std::string_view key, const char* value) { return IniWrite(key, std::string_view(value)); }
  bool IniWrite(std::string_view key, const std::string& value) { return IniWrite(key, std::string_view(value)); }
  bool IniWrite(std::string_view key, int value);
  bool IniWrite(std::string_view key, double value);  // 13 as "13", 9.75 as "9.75"
  bool IniWrite(std::string_view key, bool value);    // "-1" or "0"

 private:
  std::filesystem::path file_;
};

// How IniWrite spells a number.
std::string IniNumberText(double value);

}  // namespace vormika
