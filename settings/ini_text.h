// Reading and editing the text of a private-profile (INI) file: pure functions, bytes in, text out.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vormika {

// How the file's bytes are encoded. Without a byte-order mark the bytes are used as they are (UTF-8 as a rule),
// so lines the store does not change keep every byte.
enum class IniEncoding { Plain, Utf8Bom, Utf16Le, Utf16Be };

// The file's content as UTF-8 (or the raw bytes for Plain), without its byte-order mark.
struct IniText {
  IniEncoding encoding = IniEncoding::Plain;
  std::string text;
};

// For reading: malformed UTF-16 becomes U+FFFD here, so edits never go through this copy (see IniApplyEdits).
IniText DecodeIniFile(std::string_view bytes);
// The inverse of DecodeIniFile: the same mark and encoding again.
std::string EncodeIniFile(const IniText& file);

// The keys of one section of a file, parsed once: the first section of the name, the first of equal keys.
class IniSection {
 public:
  // The value, blanks around it dropped and one pair of matching quotes removed; nothing when the key is missing.
  std::optional<std::string> Find(std::string_view key) const;
  bool Exists() const { return exists_; }

 private:
  friend IniSection IniReadSection(std::string_view fileBytes, std::string_view section);
  bool exists_ = false;
  std::unordered_map<std::string, std::string> values_;  // by lower-cased name
};

// The section as a reader of the whole file (with or without a byte-order mark) sees it.
IniSection IniReadSection(std::string_view fileBytes, std::string_view section);

struct IniEdit {
  std::string key;
  std::string value;
  bool operator==(const IniEdit&) const = default;
};

// The file's bytes with the edits applied in order, in the file's own encoding: only the lines of changed keys are
// rewritten and new keys inserted; every other byte (a malformed line, a lone surrogate, an odd last byte) stays
// as it was. Edits with an invalid key are skipped. Nothing when no edit changes what a reader sees.
std::optional<std::string> IniApplyEdits(std::string_view fileBytes, std::string_view section,
                                         const std::vector<IniEdit>& edits);

// Blanks around names and values are space, tab, vertical tab, form feed and ^Z (0x1A), as for the system's
// profile reader.
bool IsIniBlank(char c);

// In plain text (no byte-order mark): the value of the key in the first section of that name, blanks around it
// dropped and one pair of matching quotes removed; nothing when the section or the key is missing. Names compare
// without regard to ASCII letter case.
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

// IniApplyEdits of one edit on plain text: the text with the key set to the value, keeping every other line as it
// is; nothing when the write would change nothing a reader sees, or when a name is not valid. A line break in the
// value becomes a blank.
std::optional<std::string> IniSetValue(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value);

}  // namespace vormika
