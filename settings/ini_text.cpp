// Reading and editing the text of a private-profile (INI) file, the way the Windows profile functions do.
#include "settings/ini_text.h"

#include <limits>
#include <vector>

namespace vormika {
namespace {

constexpr std::string_view kNewLine = "\r\n";

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
  return s;
}

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool EqualNames(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

// One line of the file: [begin, end) is its content, next is where the line after it starts.
struct Line {
  size_t begin;
  size_t end;
  size_t next;
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  size_t begin = 0;
  while (begin < text.size()) {
    size_t end = text.find_first_of("\r\n", begin);
    if (end == std::string_view::npos) {
      lines.push_back({begin, text.size(), text.size()});
      break;
    }
    size_t next = end + 1;
    if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    lines.push_back({begin, end, next});
    begin = next;
  }
  return lines;
}

enum class LineKind { Blank, Section, Key, Other };

struct LineMeaning {
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed, quotes still on
};

LineMeaning Classify(std::string_view content) {
  std::string_view line = Trim(content);
  if (line.empty()) return {LineKind::Blank, {}, {}};
  if (line.front() == '[') {
    // The last "]" closes the name; a header without one is not a header.
    size_t close = line.rfind(']');
    if (close != std::string_view::npos) return {LineKind::Section, Trim(line.substr(1, close - 1)), {}};
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {LineKind::Other, {}, {}};
  return {LineKind::Key, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// Where the first section of the name lies, as indices into the lines: its header and one past its last line.
struct SectionSpan {
  size_t header;
  size_t end;
};

std::optional<SectionSpan> FindSection(std::string_view text, const std::vector<Line>& lines,
                                       std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    LineMeaning m = Classify(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (m.kind != LineKind::Section || !EqualNames(m.name, section)) continue;
    size_t end = i + 1;
    while (end < lines.size() &&
           Classify(text.substr(lines[end].begin, lines[end].end - lines[end].begin)).kind != LineKind::Section) {
      ++end;
    }
    return SectionSpan{i, end};
  }
  return std::nullopt;
}

// Unicode code points to UTF-8 and back; malformed input becomes U+FFFD.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

constexpr char32_t kReplacement = 0xFFFD;

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](size_t i) -> char32_t {
    auto a = static_cast<unsigned char>(bytes[i]);
    auto b = static_cast<unsigned char>(bytes[i + 1]);
    return bigEndian ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
  };
  size_t i = 0;
  for (; i + 1 < bytes.size(); i += 2) {
    char32_t u = unit(i);
    if (u >= 0xD800 && u <= 0xDBFF && i + 3 < bytes.size()) {
      char32_t low = unit(i + 2);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  if (i < bytes.size()) AppendUtf8(out, kReplacement);  // a stray last byte
  return out;
}

std::u32string Utf8ToCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
      out += kReplacement;
      ++i;
      continue;
    }
    char32_t cp = extra == 0 ? c : (c & (0x3F >> extra));
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (cc & 0x3F);
    }
    static constexpr char32_t kMin[] = {0, 0x80, 0x800, 0x10000};
    if (!ok || cp < kMin[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out += kReplacement;
      ++i;
      continue;
    }
    out += cp;
    i += static_cast<size_t>(extra) + 1;
  }
  return out;
}

std::string Utf8ToUtf16(std::string_view s, bool bigEndian) {
  std::string out;
  auto put = [&](char32_t u) {
    auto hi = static_cast<char>((u >> 8) & 0xFF);
    auto lo = static_cast<char>(u & 0xFF);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  };
  for (char32_t cp : Utf8ToCodePoints(s)) {
    if (cp >= 0x10000) {
      cp -= 0x10000;
      put(0xD800 + (cp >> 10));
      put(0xDC00 + (cp & 0x3FF));
    } else {
      put(cp);
    }
  }
  return out;
}

bool HasLineBreak(std::string_view s) { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

IniText DecodeIniFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {IniEncoding::Utf8Bom, std::string(bytes.substr(3))};
  if (bytes.starts_with("\xFF\xFE")) return {IniEncoding::Utf16Le, Utf16ToUtf8(bytes.substr(2), false)};
  if (bytes.starts_with("\xFE\xFF")) return {IniEncoding::Utf16Be, Utf16ToUtf8(bytes.substr(2), true)};
  return {IniEncoding::Plain, std::string(bytes)};
}

std::string EncodeIniFile(const IniText& file) {
  switch (file.encoding) {
    case IniEncoding::Plain:
      return file.text;
    case IniEncoding::Utf8Bom:
      return "\xEF\xBB\xBF" + file.text;
    case IniEncoding::Utf16Le:
      return "\xFF\xFE" + Utf8ToUtf16(file.text, false);
    case IniEncoding::Utf16Be:
      return "\xFE\xFF" + Utf8ToUtf16(file.text, true);
  }
  return file.text;
}

std::optional<std::string> IniFindValue(std::string_view text, std::string_view section, std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  std::vector<Line> lines = SplitLines(text);
  std::optional<SectionSpan> span = FindSection(text, lines, section);
  if (!span) return std::nullopt;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    LineMeaning m = Classify(text.substr(lines[i].begin, lines[i].end - lines[i].begin));
    if (m.kind == LineKind::Key && EqualNames(m.name, key)) return std::string(Unquote(m.value));
  }
  return std::nullopt;
}

std::optional<std::int64_t> IniParseInteger(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && IsBlank(value[i])) ++i;
  if (i == value.size()) return std::nullopt;
  bool negative = false;
  if (value[i] == '+' || value[i] == '-') {
    negative = value[i] == '-';
    ++i;
  }
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  std::int64_t n = 0;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    const int digit = value[i] - '0';
    n = (n > (kMax - digit) / 10) ? kMax : n * 10 + digit;
  }
  return negative ? -n : n;
}

bool IsValidIniSectionName(std::string_view name) { return !Trim(name).empty() && !HasLineBreak(name); }

bool IsValidIniKeyName(std::string_view name) {
  std::string_view trimmed = Trim(name);
  return !trimmed.empty() && trimmed.front() != '[' && name.find('=') == std::string_view::npos &&
         !HasLineBreak(name);
}

std::string IniSingleLineValue(std::string_view value) {
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\r' || value[i] == '\n') {
      if (value[i] == '\r' && i + 1 < value.size() && value[i + 1] == '\n') ++i;
      out += ' ';
    } else {
      out += value[i];
    }
  }
  return out;
}

std::optional<std::string> IniSetValue(std::string_view text, std::string_view section, std::string_view key,
                                       std::string_view value) {
  if (!IsValidIniSectionName(section) || !IsValidIniKeyName(key)) return std::nullopt;
  section = Trim(section);
  key = Trim(key);
  const std::string safeValue = IniSingleLineValue(value);
  std::vector<Line> lines = SplitLines(text);
  std::optional<SectionSpan> span = FindSection(text, lines, section);
  std::string out;

  if (!span) {
    out.reserve(text.size() + section.size() + key.size() + safeValue.size() + 8);
    out.append(text);
    if (!out.empty() && out.back() != '\n' && out.back() != '\r') out.append(kNewLine);
    out.append("[").append(section).append("]").append(kNewLine);
    out.append(key).append("=").append(safeValue).append(kNewLine);
    return out;
  }

  for (size_t i = span->header + 1; i < span->end; ++i) {
    const Line& line = lines[i];
    LineMeaning m = Classify(text.substr(line.begin, line.end - line.begin));
    if (m.kind != LineKind::Key || !EqualNames(m.name, key)) continue;
    if (Unquote(m.value) == Unquote(Trim(safeValue))) return std::nullopt;
    out.reserve(text.size() + safeValue.size() + 2);
    out.append(text.substr(0, line.begin));
    out.append(m.name).append("=").append(safeValue);
    out.append(text.substr(line.end));
    return out;
  }

  // A new key goes right after the section's last line that is not blank.
  size_t last = span->header;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    if (Classify(text.substr(lines[i].begin, lines[i].end - lines[i].begin)).kind != LineKind::Blank) last = i;
  }
  const Line& after = lines[last];
  out.reserve(text.size() + key.size() + safeValue.size() + 5);
  out.append(text.substr(0, after.next));
  if (after.next == after.end) out.append(kNewLine);  // the file ended without a line break
  out.append(key).append("=").append(safeValue).append(kNewLine);
  out.append(text.substr(after.next));
  return out;
}

}  // namespace vormika
