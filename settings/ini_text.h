// Reading and editing the text of a private-profile (INI) file: pure functions, bytes in, text out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vormika {

// How the file's bytes are encoded. Without a byte-order mark the bytes are used as they are (UTF-8 as a rule),
// so lines the store does not change keep every byte.
enum class IniEncoding { Plain, Utf8Bom, Utf16Le, Utf16Be };

// The file's content as UTF-8 (or the raw bytes for Plain), without its byte-order mark.
struct IniText {
  IniEncoding encoding = IniEncoding::Plain;
  std::string text;
};

IniText DecodeIniFile(std::string_view bytes);
// The inverse of DecodeIniFile: the same mark and encoding again.
std::string EncodeIniFile(const IniText& file);

// The value of the key in the first section of that name, blanks around it dropped and one pair of matching quotes
// removed; nothing when the section or the key is missing. Names compare without regard to ASCII letter case.
std::optional<std::string> IniFindValue(std::string_view text, std::string_view section, std::string_view key);

// The integer a value reads as: leading blanks, at most one sign, then digits up to the first non-digit (none: 0).
// Nothing for an empty or blank value, which takes the reader's default. Far too large values saturate.
std::optional<std::int64_t> IniParseInteger(std::string_view value);

// A section or key name the file can hold: not blank, no "=" and no line break (a "[" start is refused for keys,
// since the line would read as a section header).
bool IsValidIniSectionName(std::string_view name);
bool IsValidIniKeyName(std::string_view name);

// A value made safe for one line: each line break (CR LF, CR or LF) becomes one blank.
std::string IniSingleLineValue(std::string_view value);

// The text with the key set to the value, keeping every other line as it is; nothing when the write would change
// nothing a reader sees, or when a name is not valid. A line break in the value becomes a blank.
std::optional<std::string> IniSetValue(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value);

}  // namespace vormika
