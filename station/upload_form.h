// An upload as the page's form posts it: decoding the Shift_JIS form body and checking every field.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "game/high_scores.h"

namespace vormika::station {

// The desktop's tables: four levels of three places.
inline constexpr int kLevels = kLevelCount;
inline constexpr int kPlaces = kRankCount;
inline constexpr std::size_t kMaxBodyBytes = 16 * 1024;
inline constexpr std::size_t kMaxNameCharacters = 64;
inline constexpr std::size_t kMaxMailBytes = 254;
inline constexpr std::size_t kMaxUrlBytes = 512;
// Vietnamese letters carry two marks, Hebrew pointed and cantillated ones up to four.
inline constexpr int kMaxMarksPerLetter = 4;

// A place as the desktop's table holds it: score, date and time.
using Place = HighScoreEntry;

struct Level {
  int total = 0;
  std::array<Place, kPlaces> places;
  // Set only by a verified upload: every place's throw was replayed by the core. The replays are base64url
  // text, empty for a place without a score.
  bool verified = false;
  std::array<std::string, kPlaces> replays;
  // Set besides verified when every throw was also played on a run the station dealt, used once, in its time,
  // with inputs a hand makes. Levels verified before runs were dealt have verified alone ("replayed").
  bool dealt = false;
  // For a dealt level: each throw's run id and ThrowDigest, which the store keeps as spent by this entry.
  // While a verified upload is being checked, runs holds the run tokens as sent.
  std::array<std::string, kPlaces> runs;
  std::array<std::string, kPlaces> throws;
  bool operator==(const Level&) const = default;
};

// A checked upload. The name is NFC and trimmed, as the player typed it; the key is the entry it belongs to.
// An empty mail or URL means none was given.
struct Upload {
  std::string name;
  std::string key;
  std::string mail;
  std::string url;
  std::string version;
  std::array<Level, kLevels> levels;
};

// Why an upload was refused: the field (empty for the body as a whole) and the reason in both languages.
struct Refusal {
  std::string field;
  std::string japanese;
  std::string english;
};

using Field = std::pair<std::string, std::string>;

// An application/x-www-form-urlencoded body, text in code page 932 and characters outside it as decimal
// character references ("&#128512;"), to UTF-8 name/value pairs in body order.
std::variant<std::vector<Field>, Refusal> DecodeForm(std::string_view body);

// Every field checked: the 44 names each once, scores, totals, order, dates and times, levels, texts.
std::variant<Upload, Refusal> CheckUpload(const std::vector<Field>& fields);

// DecodeForm then CheckUpload.
std::variant<Upload, Refusal> ParseUpload(std::string_view body);

// Unicode NFC with blanks (including the ideographic space) trimmed at both ends.
std::string NormalizeName(std::string_view utf8);

// The key that decides which entry a name belongs to, so that names that only look alike share one: the
// confusable skeleton of UTS #39, then NFKC with case folding (Unicode's NFKC_Casefold), runs of blanks (the
// ideographic space too) as one space, none at either end. "Bob", "ＢＯＢ", "bob", "Вob" (Cyrillic В) and
// "Βob" (Greek Β) share one key.
std::string NameKey(std::string_view name);

// A refusal of a name holding invisible or direction-changing characters (a zero width joiner or non-joiner
// only where IDNA's CONTEXTJ rules allow it), more than kMaxMarksPerLetter combining marks on a letter, the same
// mark twice, nothing visible, or scripts mixed beyond UTS #39's moderately restrictive level.
std::optional<Refusal> CheckNameCharacters(std::string_view name);

// A stored http(s) URL as a link: the URL itself, as the checks keep it (its host in the ASCII form a browser
// looks up). An entry stored before that gets its host's ASCII form; a URL the checks refuse now gets no link ("").
std::string LinkUrl(const std::string& url);

// Whether a URL begins with http:// or https://, in any case.
bool HasWebScheme(std::string_view url);

// Number of code points in valid UTF-8.
std::size_t CodePoints(std::string_view utf8);

// True when text is well-formed UTF-8.
bool IsUtf8(std::string_view text);

}  // namespace vormika::station
