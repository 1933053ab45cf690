// Reading and editing the text of a private-profile (INI) file, the way the Windows profile functions do.
#include "settings/ini_text.h"

#include <algorithm>
#include <limits>
#include <map>

#include "text/utf8.h"

namespace vormika {
namespace {

// Finds sections and keys in INI bytes, reads their values and builds edited copies, leaving the
// input untouched. FileUnits splits raw file bytes into mark, body and odd byte, and Classify
// decides what a line means for readers and editors alike. IniReadSection and ApplyEdits search
// byte text with FindByteSection, while UTF-16 files and IniFindValue go through ParsedIni.
// ApplyEditsParsed first plans which lines change and which keys are new, then copies the rest. No
// state is kept between calls; the views passed around point into the caller's bytes or
// ParsedIni's decoded lines, which must outlive them.
constexpr std::string_view kNewLine = "\r\n";

// The result is a view into the same bytes, empty when s holds only blanks. CR and LF are not
// blanks, so a line break is never trimmed away.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && IsIniBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && IsIniBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Bytes from 0x80 up fall outside A to Z whether char is signed or not, so UTF-8 sequences stay
// whole; names that differ in the case of a non-ASCII letter count as different.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Makes the map key for a name. It must fold the same letters as EqualNames, or map lookups and
// line-by-line searches would disagree on which names are equal.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = LowerAscii(c);
  return out;
}

bool EqualNames(std::string_view a, std::string_view b) {
  // Folding swaps bytes one for one, so names of different length can never be equal.
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

// Takes off one pair only: ""a"" becomes "a" with its inner quotes kept. A lone quote character
// stays, as the size test keeps it from counting as both ends of a pair.
std::string_view Unquote(std::string_view s) {
  if (s.size() >= 2 && (s.front() == '"' || s.front() == '\'') && s.back() == s.front()) {
    return s.substr(1, s.size() - 2);
  }
  return s;
}

// What a reader gets from a value as written.
std::string_view ReaderValue(std::string_view written) { return Unquote(Trim(written)); }

// UTF-8 back to code points; malformed input becomes U+FFFD.

constexpr char32_t kReplacement = 0xFFFD;

std::string Utf16ToUtf8(std::string_view bytes, bool bigEndian) {
  std::string out;
  out.reserve(bytes.size());
  // Reads two bytes, so i + 1 must lie inside bytes; the loop condition and the i + 3 test below
  // see to that. Going through unsigned char keeps bytes from 0x80 up from being sign-extended
  // into the upper bits.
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
        // Each half carries 10 bits above the 0x10000 offset: D83D DE00 gives 0x10000 + (0x3D <<
        // 10) + 0x200 = U+1F600. The extra step of 2 skips the low half.
        AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
        i += 2;
        continue;
      }
    }
    // A surrogate without its partner takes up only its own two bytes, so the unit after it is
    // still read for itself.
    AppendUtf8(out, (u >= 0xD800 && u <= 0xDFFF) ? kReplacement : u);
  }
  if (i < bytes.size()) AppendUtf8(out, kReplacement);  // a stray last byte
  return out;
}

// Decodes strictly: a sequence that is cut off, broken, overlong, a surrogate or beyond U+10FFFF
// gives one U+FFFD for its first byte, and reading resumes at the very next byte. A good character
// right behind a bad byte is therefore not lost.
std::u32string Utf8ToCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    // The high bits of the lead byte tell how many bytes follow. A continuation byte in lead
    // position (80 to BF) or a byte from F8 up matches no pattern and gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
    if (extra < 0 || i + static_cast<size_t>(extra) >= s.size()) {
      out += kReplacement;
      ++i;
      continue;
    }
    // The mask leaves the lead byte's payload: 5 bits for one extra byte, 4 for two, 3 for three.
    // E2 82 AC starts as 2, grows to 0x82 and ends as 0x20AC.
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
    // kMin holds the smallest value that needs each length, so C0 80, which decodes to 0, is
    // refused as overlong and ends as two U+FFFD, one per byte.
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

// Writes no byte-order mark; EncodeIniFile puts it in front, and edits copy the file's own.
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
      // Undoes the pairing in Utf16ToUtf8: U+1F600 less 0x10000 is 0xF600, whose top bits 0x3D and
      // low 10 bits 0x200 give D83D DE00.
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

// The file as code units: bytes, or 16-bit units for UTF-16. Only whole units after the mark are parsed; the mark
// and an odd last byte are kept aside and written back as they were.
struct Units {
  IniEncoding encoding = IniEncoding::Plain;
  std::string_view mark;
  std::string_view body;
  std::string_view oddByte;

  size_t Width() const { return IsUtf16() ? 2 : 1; }
  bool IsUtf16() const { return encoding == IniEncoding::Utf16Le || encoding == IniEncoding::Utf16Be; }
  size_t Count() const { return body.size() / Width(); }
  // Takes a unit index, not a byte offset, and i must be below Count(). Comparing whole units
  // matters for UTF-16, where a byte 0x0A may be half of another character and must not end a
  // line.
  char32_t At(size_t i) const {
    if (!IsUtf16()) return static_cast<unsigned char>(body[i]);
    auto a = static_cast<unsigned char>(body[2 * i]);
    auto b = static_cast<unsigned char>(body[2 * i + 1]);
    return encoding == IniEncoding::Utf16Be ? (char32_t{a} << 8 | b) : (char32_t{b} << 8 | a);
  }
  std::string_view Bytes(size_t begin, size_t end) const {
    return body.substr(begin * Width(), (end - begin) * Width());
  }
  // UTF-8 text in the file's encoding.
  std::string Encode(std::string_view utf8) const {
    // Plain and Utf8Bom take the bytes unchanged, so new text fits in a byte file without
    // conversion.
    return IsUtf16() ? Utf8ToUtf16(utf8, encoding == IniEncoding::Utf16Be) : std::string(utf8);
  }
};

Units PlainUnits(std::string_view text) { return Units{IniEncoding::Plain, {}, text, {}}; }

// Concatenating mark, body and oddByte gives back the input exactly, and the edit code relies on
// this to preserve what it does not change.
Units FileUnits(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {IniEncoding::Utf8Bom, bytes.substr(0, 3), bytes.substr(3), {}};
  IniEncoding encoding = IniEncoding::Plain;
  if (bytes.starts_with("\xFF\xFE")) encoding = IniEncoding::Utf16Le;
  if (bytes.starts_with("\xFE\xFF")) encoding = IniEncoding::Utf16Be;
  if (encoding == IniEncoding::Plain) return PlainUnits(bytes);
  std::string_view body = bytes.substr(2);
  // Clearing the lowest bit rounds down to an even size: 5 body bytes give 4 to parse and 1 in
  // oddByte.
  const size_t whole = body.size() & ~size_t{1};
  return {encoding, bytes.substr(0, 2), body.substr(0, whole), body.substr(whole)};
}

// One line: units [begin, end) are its content, next is where the line after it starts.
struct Line {
  size_t begin;
  size_t end;
  size_t next;
};

enum class LineKind { Blank, Section, Key, Other };

struct LineMeaning {
  LineKind kind = LineKind::Other;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed, quotes still on
};

// Expects one line without its break. Comment lines have no kind of their own: "; note" is Other,
// but "; a=b" is a Key named "; a". A "[" line without "]" falls through to the "=" test, so
// "[a=b" is a Key named "[a".
LineMeaning Classify(std::string_view content) {
  std::string_view line = Trim(content);
  if (line.empty()) return {LineKind::Blank, {}, {}};
  if (line.front() == '[') {
    // The last "]" closes the name; a header without one is not a header.
    size_t close = line.rfind(']');
    // For "[a]b] x" the last "]" is at index 4, so the name is the 3 characters "a]b" and the text
    // after it is ignored.
    if (close != std::string_view::npos) return {LineKind::Section, Trim(line.substr(1, close - 1)), {}};
  }
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {LineKind::Other, {}, {}};
  // The first "=" splits the line, so "k = a=b" has the value "a=b"; "=x" is a Key with an empty
  // name.
  return {LineKind::Key, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1))};
}

// Where the first section of a name lies, as line indices: its header and one past its last line.
struct SectionSpan {
  size_t header;
  size_t end;
};

// The file split into lines and each line read once. Names and values of UTF-16 lines are read from a UTF-8 copy
// of the line; the file's own bytes are what an edit copies.
class ParsedIni {
 public:
  // Works in three passes: line bounds, decoded copies for UTF-16, then meanings. For byte text
  // the meanings view the file's bytes, so those must outlive this object.
  explicit ParsedIni(const Units& units) {
    const size_t count = units.Count();
    size_t begin = 0;
    while (begin < count) {
      size_t end = begin;
      while (end < count && units.At(end) != '\r' && units.At(end) != '\n') ++end;
      size_t next = end;
      if (end < count) {
        ++next;
        // CR LF counts as one break, while a lone CR or LF also ends a line. At the end of a file
        // without a final break, next equals end, which ApplyEditsParsed uses to notice it.
        if (units.At(end) == '\r' && next < count && units.At(next) == '\n') ++next;
      }
      lines_.push_back({begin, end, next});
      begin = next;
    }
    if (units.IsUtf16()) {
      decoded_.reserve(lines_.size());
      for (const Line& line : lines_) {
        decoded_.push_back(Utf16ToUtf8(units.Bytes(line.begin, line.end), units.encoding == IniEncoding::Utf16Be));
      }
    }
    meanings_.reserve(lines_.size());
    // Runs only after decoded_ is complete, since growing that vector could move its strings and
    // leave earlier views dangling.
    for (size_t i = 0; i < lines_.size(); ++i) {
      meanings_.push_back(Classify(units.IsUtf16() ? std::string_view(decoded_[i])
                                                   : units.Bytes(lines_[i].begin, lines_[i].end)));
    }
  }

  size_t Size() const { return lines_.size(); }
  const Line& At(size_t i) const { return lines_[i]; }
  const LineMeaning& Meaning(size_t i) const { return meanings_[i]; }

  // A later section of the same name is never merged in: the span stops at the next header,
  // whatever its name.
  std::optional<SectionSpan> FindSection(std::string_view section) const {
    for (size_t i = 0; i < meanings_.size(); ++i) {
      if (meanings_[i].kind != LineKind::Section || !EqualNames(meanings_[i].name, section)) continue;
      size_t end = i + 1;
      while (end < meanings_.size() && meanings_[end].kind != LineKind::Section) ++end;
      return SectionSpan{i, end};
    }
    return std::nullopt;
  }

 private:
  std::vector<Line> lines_;
  std::vector<std::string> decoded_;  // filled before meanings_ points into it, never moved after
  std::vector<LineMeaning> meanings_;
};

std::optional<std::string> FindIn(const Units& units, std::string_view section, std::string_view key) {
  section = Trim(section);
  key = Trim(key);
  const ParsedIni ini(units);
  const std::optional<SectionSpan> span = ini.FindSection(section);
  if (!span) return std::nullopt;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    const LineMeaning& m = ini.Meaning(i);
    // Returns a copy, because m.value may view a decoded line that dies with ini. The first
    // matching key ends the search.
    if (m.kind == LineKind::Key && EqualNames(m.name, key)) return std::string(Unquote(m.value));
  }
  return std::nullopt;
}

size_t LineEnd(std::string_view text, size_t from) {
  for (size_t i = from; i < text.size(); ++i) {
    if (text[i] == '\r' || text[i] == '\n') return i;
  }
  return text.size();
}

// Expects end to come from LineEnd, so that text[end] is a CR or LF or end is the size of the
// text. It steps over 2 bytes for CR LF and 1 otherwise.
size_t NextLine(std::string_view text, size_t end) {
  if (end >= text.size()) return text.size();
  return end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
}

// Where the first section of a name lies in byte text: its header line's start, where the line after the header
// starts, and where the next section's header line starts (or the end).
struct ByteSpan {
  size_t header;
  size_t body;
  size_t end;
};

// Found without splitting the whole file into lines, since a header is a line whose first character that is not
// blank is "[": only the "["s of the file are looked at on the way to it, and the lines of the section itself.
std::optional<ByteSpan> FindByteSection(std::string_view text, std::string_view section) {
  // In "x=[1]\r\n [S]\r\nk=v" the "[" at 2 follows "=" and is passed over. The one at 8 has only a
  // blank before it on its line, so the header starts at 7, the body at 13 and the end is 16.
  size_t from = 0;
  std::optional<ByteSpan> span;
  while (!span) {
    const size_t bracket = text.find('[', from);
    if (bracket == std::string_view::npos) return std::nullopt;
    size_t begin = bracket;
    while (begin > 0 && IsIniBlank(text[begin - 1])) --begin;
    from = bracket + 1;
    if (begin > 0 && text[begin - 1] != '\r' && text[begin - 1] != '\n') continue;  // inside a line
    const size_t end = LineEnd(text, bracket);
    const LineMeaning m = Classify(text.substr(begin, end - begin));
    if (m.kind == LineKind::Section && EqualNames(m.name, section)) span = ByteSpan{begin, NextLine(text, end), 0};
    // The rest of this line cannot start another header, so the search goes on from the line's
    // end.
    from = std::max(from, end);
  }
  // Here brackets alone are not enough: each line is classified, so a "[" line without "]" stays
  // part of the section.
  size_t begin = span->body;
  while (begin < text.size()) {
    const size_t end = LineEnd(text, begin);
    if (Classify(text.substr(begin, end - begin)).kind == LineKind::Section) break;
    begin = NextLine(text, end);
  }
  span->end = begin;
  return span;
}

std::optional<std::string> ApplyEditsParsed(const Units& units, std::string_view section,
                                            const std::vector<IniEdit>& edits, bool knownMissing) {
  // When the caller already knows the section is missing, the file is not parsed and parsed stays
  // empty. That holds because replaced can then have no entries and the branch for a missing span
  // returns before parsed is needed.
  std::optional<ParsedIni> parsed;
  std::optional<SectionSpan> span;
  if (!knownMissing) {
    parsed.emplace(units);
    span = parsed->FindSection(section);
  }

  // The section's keys by name: a line of the file, or a key still to be added (index into added).
  std::unordered_map<std::string, size_t> lineOf;
  if (span) {
    // Goes from the last line back to the one after the header, so an earlier duplicate overwrites
    // a later one and the edit lands on the line that readers use.
    for (size_t i = span->end; i-- > span->header + 1;) {
      if (parsed->Meaning(i).kind == LineKind::Key) lineOf[Lower(parsed->Meaning(i).name)] = i;  // the first one wins
    }
  }
  std::map<size_t, std::string> replaced;  // line -> new value
  std::vector<std::pair<std::string, std::string>> added;
  std::unordered_map<std::string, size_t> addedOf;
  // The last edit of a key decides its value, whether the key is in the file or new. A new key
  // keeps the spelling and place of its first edit.
  for (const IniEdit& edit : edits) {
    if (!IsValidIniKeyName(edit.key)) continue;
    const std::string key(Trim(edit.key));
    std::string value = IniSingleLineValue(edit.value);
    const std::string lower = Lower(key);
    if (auto line = lineOf.find(lower); line != lineOf.end()) {
      replaced[line->second] = std::move(value);
    } else if (auto pending = addedOf.find(lower); pending != addedOf.end()) {
      added[pending->second].second = std::move(value);
    } else {
      addedOf[lower] = added.size();
      added.emplace_back(key, std::move(value));
    }
  }
  // A key set to what it already reads as keeps its line as it is.
  std::erase_if(replaced, [&](const auto& change) {
    return ReaderValue(change.second) == Unquote(parsed->Meaning(change.first).value);
  });
  if (replaced.empty() && added.empty()) return std::nullopt;

  const std::string newLine = units.Encode(kNewLine);
  std::string addedLines;
  for (const auto& [key, value] : added) addedLines += units.Encode(key + "=" + value) + newLine;

  std::string out;
  out.reserve(units.mark.size() + units.body.size() + addedLines.size() + 64);
  out.append(units.mark);
  if (!span) {
    out.append(units.body);
    const size_t count = units.Count();
    // A last line without a break would otherwise run into the header. An empty body needs none
    // and becomes just "[S]", the new keys and their breaks.
    if (count > 0 && units.At(count - 1) != '\r' && units.At(count - 1) != '\n') out += newLine;
    std::string header = "[";
    header.append(section).append("]");
    out.append(units.Encode(header)).append(newLine).append(addedLines);
    out.append(units.oddByte);
    return out;
  }
  // New keys go right after the section's last line that is not blank.
  size_t last = span->header;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    if (parsed->Meaning(i).kind != LineKind::Blank) last = i;
  }
  for (size_t i = 0; i < parsed->Size(); ++i) {
    const Line& line = parsed->At(i);
    if (auto change = replaced.find(i); change != replaced.end()) {
      // The changed line is rebuilt from name and value, so blanks around the name and before the
      // value are not carried over; its own line break is copied as it was.
      out += units.Encode(std::string(parsed->Meaning(i).name) + "=" + change->second);
      out.append(units.Bytes(line.end, line.next));
    } else {
      out.append(units.Bytes(line.begin, line.next));
    }
    if (i == last && !added.empty()) {
      if (line.next == line.end) out += newLine;  // the file ended without a line break
      out += addedLines;
    }
  }
  out.append(units.oddByte);
  return out;
}

std::optional<std::string> ApplyEdits(const Units& units, std::string_view section, const std::vector<IniEdit>& edits) {
  // Checked before the search because a name with a line break would spread the header over two
  // lines.
  if (!IsValidIniSectionName(section)) return std::nullopt;
  section = Trim(section);
  if (units.IsUtf16()) return ApplyEditsParsed(units, section, edits, false);
  // Byte text: only the section's own lines are parsed and edited; the bytes around it are copied as they are.
  const std::optional<ByteSpan> span = FindByteSection(units.body, section);
  if (!span) return ApplyEditsParsed(units, section, edits, true);
  // The cut-out section is treated as Plain even in a Utf8Bom file, since both encode alike. The
  // mark is left out here so that it is added just once, below.
  const Units own = PlainUnits(units.body.substr(span->header, span->end - span->header));
  const std::optional<std::string> edited = ApplyEditsParsed(own, section, edits, false);
  if (!edited) return std::nullopt;
  std::string out;
  out.reserve(units.mark.size() + units.body.size() + edited->size() - own.body.size() + units.oddByte.size());
  out.append(units.mark).append(units.body.substr(0, span->header)).append(*edited);
  out.append(units.body.substr(span->end)).append(units.oddByte);
  return out;
}

}  // namespace

bool IsIniBlank(char c) { return c == ' ' || c == '\t' || c == '\v' || c == '\f' || c == '\x1A'; }

IniText DecodeIniFile(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) return {IniEncoding::Utf8Bom, std::string(bytes.substr(3))};
  if (bytes.starts_with("\xFF\xFE")) return {IniEncoding::Utf16Le, Utf16ToUtf8(bytes.substr(2), false)};
  if (bytes.starts_with("\xFE\xFF")) return {IniEncoding::Utf16Be, Utf16ToUtf8(bytes.substr(2), true)};
  return {IniEncoding::Plain, std::string(bytes)};
}

// Reproduces the file only if decoding replaced nothing: an odd last byte or lone surrogate has
// become U+FFFD by then and is written as such.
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

std::optional<std::string> IniSection::Find(std::string_view key) const {
  auto it = values_.find(Lower(Trim(key)));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

IniSection IniReadSection(std::string_view fileBytes, std::string_view section) {
  IniSection result;
  const Units units = FileUnits(fileBytes);
  if (!units.IsUtf16()) {
    const std::optional<ByteSpan> span = FindByteSection(units.body, Trim(section));
    if (!span) return result;
    result.exists_ = true;
    for (size_t begin = span->body; begin < span->end;) {
      const size_t end = LineEnd(units.body, begin);
      const LineMeaning m = Classify(units.body.substr(begin, end - begin));
      // try_emplace leaves an existing entry alone, so of equal keys the first one stays, as in
      // FindIn.
      if (m.kind == LineKind::Key) result.values_.try_emplace(Lower(m.name), Unquote(m.value));
      begin = NextLine(units.body, end);
    }
    return result;
  }
  const ParsedIni ini(units);
  const std::optional<SectionSpan> span = ini.FindSection(Trim(section));
  if (!span) return result;
  result.exists_ = true;
  for (size_t i = span->header + 1; i < span->end; ++i) {
    const LineMeaning& m = ini.Meaning(i);
    if (m.kind == LineKind::Key) result.values_.try_emplace(Lower(m.name), Unquote(m.value));
  }
  return result;
}

std::optional<std::string> IniApplyEdits(std::string_view fileBytes, std::string_view section,
                                         const std::vector<IniEdit>& edits) {
  return ApplyEdits(FileUnits(fileBytes), section, edits);
}

std::optional<std::string> IniFindValue(std::string_view text, std::string_view section, std::string_view key) {
  return FindIn(PlainUnits(text), section, key);
}

std::optional<std::int64_t> IniParseInteger(std::string_view value) {
  size_t i = 0;
  while (i < value.size() && IsIniBlank(value[i])) ++i;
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
    // The test runs before multiplying, so n * 10 + digit never overflows. With 922337203685477580
    // read and 8 next, the limit is 922337203685477579, so n becomes kMax and stays there for
    // further digits.
    n = (n > (kMax - digit) / 10) ? kMax : n * 10 + digit;
  }
  // Negating is always possible, as n is at most kMax; a huge negative number therefore gives
  // -kMax, one above the type's minimum.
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
      // Skipping the LF of a CR LF pair makes it one blank instead of two.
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
  if (!IsValidIniKeyName(key)) return std::nullopt;
  return ApplyEdits(PlainUnits(text), section, {IniEdit{std::string(key), std::string(value)}});
}

}  // namespace vormika
