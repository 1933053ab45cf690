// Decoding and checking of the upload form.
#include "station/upload_form.h"

#include <QString>

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uidna.h>
#include <unicode/unistr.h>
#include <unicode/uspoof.h>

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <stdexcept>

#include "text/cp932.h"
#include "text/utf8.h"

namespace vormika::station {
namespace {

// The browser sends nothing near this many pairs; counting them first bounds the work of a hostile body.
constexpr std::size_t kMaxPairs = 64;

// The field is left empty when the refusal concerns the body as a whole or a field name that
// cannot be given back.
Refusal Refuse(std::string field, std::string japanese, std::string english) {
  return {std::move(field), std::move(japanese), std::move(english)};
}

// The value of a hexadecimal digit in either case, or -1, which callers use both to refuse an
// escape and to find the end of a reference's digits.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decoding of one name or value; false on a cut escape or a byte a browser never leaves unescaped.
bool Unescape(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char c = in[i];
    if (c == '+') {
      out += ' ';
    } else if (c == '%') {
      // Both digits must lie inside the text: "%4" is refused here, while "%41" goes on to give 4
      // * 16 + 1 = 65, the letter A.
      if (i + 2 >= in.size()) return false;
      const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
      return false;
    } else {
      out += c;
    }
  }
  return true;
}


// "&#N;" back to the character the browser could not encode; other text stays as it is, hexadecimal
// references included (browsers write decimal ones only). False for a reference of either form to no
// character (0, a surrogate, beyond U+10FFFF), however many digits it has.
bool ResolveReferences(std::string_view in, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size();) {
    if (in.substr(i, 2) == "&#") {
      const bool hex = i + 2 < in.size() && (in[i + 2] == 'x' || in[i + 2] == 'X');
      std::size_t j = i + (hex ? 3 : 2);
      unsigned long cp = 0;
      const std::size_t digits = j;
      for (; j < in.size(); ++j) {
        const int digit = hex ? HexValue(in[j]) : (in[j] >= '0' && in[j] <= '9' ? in[j] - '0' : -1);
        if (digit < 0) break;
        cp = std::min<unsigned long>(cp * (hex ? 16 : 10) + static_cast<unsigned long>(digit), 0x110000);
      }
      if (j > digits && j < in.size() && in[j] == ';') {
        if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        if (!hex) {
          // By hand: Qt's conversions from UCS-4 take a leading U+FEFF for a byte order mark and drop it.
          AppendUtf8(out, static_cast<char32_t>(cp));
          i = j + 1;
          continue;
        }
      }
    }
    out += in[i++];
  }
  return true;
}

// Expects UTF-8. The bytes below 0x20 and 0x7F cannot be part of a longer sequence there, so they
// can be tested one by one.
bool HasControl(std::string_view utf8) {
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // C1 controls U+0080-U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < utf8.size() && static_cast<unsigned char>(utf8[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// Characters that change the order or look of the text around them without showing: format characters
// (bidirectional controls, zero-width spaces and joiners, soft hyphens, tags) and the other default-ignorable
// ones (Hangul fillers and the like). Variation selectors only pick a glyph and are left to emoji.
bool IsInvisibleFormat(UChar32 c) {
  // Tested first because variation selectors are default-ignorable themselves and the next line
  // would count them as invisible.
  if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0100 && c <= 0xE01EF)) return false;
  return u_charType(c) == U_FORMAT_CHAR || u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT);
}

// Shows something: a letter, digit, punctuation mark or symbol (blanks, marks alone and the invisible do not;
// nor the braille pattern blank, a symbol of no dots).
bool IsVisible(UChar32 c) {
  if (c == 0x2800) return false;
  const std::int32_t mask = U_GET_GC_MASK(c);
  return (mask & (U_GC_L_MASK | U_GC_N_MASK | U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

// IDNA's CONTEXTJ rules (RFC 5892, A.1 and A.2): a zero width joiner or non-joiner right after a virama, and a
// non-joiner between two letters that join to it (as Persian and other Arabic-script names need).
bool JoinerAllowed(const icu::UnicodeString& text, std::int32_t at) {
  const UChar32 joiner = text.char32At(at);
  if (at > 0 && u_getCombiningClass(text.char32At(text.moveIndex32(at, -1))) == 9) return true;
  if (joiner != 0x200C) return false;
  const auto joining = [](UChar32 c) { return u_getIntPropertyValue(c, UCHAR_JOINING_TYPE); };
  std::int32_t before = at;
  UChar32 c = 0;
  do {
    if (before == 0) return false;
    before = text.moveIndex32(before, -1);
    c = text.char32At(before);
  } while (joining(c) == U_JT_TRANSPARENT);
  if (joining(c) != U_JT_LEFT_JOINING && joining(c) != U_JT_DUAL_JOINING) return false;
  std::int32_t after = at + U16_LENGTH(joiner);
  do {
    if (after >= text.length()) return false;
    c = text.char32At(after);
    after += U16_LENGTH(c);
  } while (joining(c) == U_JT_TRANSPARENT);
  return joining(c) == U_JT_RIGHT_JOINING || joining(c) == U_JT_DUAL_JOINING;
}

// UTS #39's checker of names: moderately restrictive (one script, or Latin with one other, Cyrillic, Greek and
// Cherokee excepted; Latin with the Japanese, Chinese or Korean scripts too) and no nonspacing mark repeated on
// a letter. Made once: checking and skeletons only read it.
const USpoofChecker* NameChecker() {
  static USpoofChecker* const checker = [] {
    UErrorCode status = U_ZERO_ERROR;
    USpoofChecker* made = uspoof_open(&status);
    uspoof_setChecks(made, USPOOF_RESTRICTION_LEVEL | USPOOF_INVISIBLE, &status);
    uspoof_setRestrictionLevel(made, USPOOF_MODERATELY_RESTRICTIVE);
    if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
    return made;
  }();
  return checker;
}

bool HasMarkupOrQuote(std::string_view text) { return text.find_first_of("<>\"'") != std::string_view::npos; }

// The 44 names in the order the page writes them.
const std::vector<std::string>& ExpectedNames() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> n = {"name1", "mail1", "url1", "version"};
    // Level 2 adds "score2" for its total, then "score21", "date21", "time21" and so on up to
    // "time23". That makes ten names a level, and four levels with the four names above give 44.
    for (int l = 1; l <= kLevels; ++l) {
      n.push_back("score" + std::to_string(l));
      for (int k = 1; k <= kPlaces; ++k) {
        const std::string lk = std::to_string(l) + std::to_string(k);
        n.push_back("score" + lk);
        n.push_back("date" + lk);
        n.push_back("time" + lk);
      }
    }
    return n;
  }();
  return names;
}

// Exactly four ASCII digits, leading zeros included, with a value of at most maximum: "0750" gives
// 750, while "750" and "+750" give nullopt.
std::optional<int> FourDigitNumber(std::string_view text, int maximum) {
  if (text.size() != 4 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  const int value = (text[0] - '0') * 1000 + (text[1] - '0') * 100 + (text[2] - '0') * 10 + (text[3] - '0');
  if (value > maximum) return std::nullopt;
  return value;
}

// Reads count digits from position at into value. There is no bounds check, so callers test the
// length of the text first.
bool Digits(std::string_view text, std::size_t at, std::size_t count, int& value) {
  value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    value = value * 10 + (text[i] - '0');
  }
  return true;
}

// A real calendar date from year 1 on, in exactly ten characters. "2024-02-29" passes because the
// leap year raises February's 28 days to 29; "1900-02-29" fails, as 1900 divides by 100 but not by
// 400.
bool IsDate(std::string_view text) {
  int y = 0, m = 0, d = 0;
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!Digits(text, 0, 4, y) || !Digits(text, 5, 2, m) || !Digits(text, 8, 2, d)) return false;
  if (y < 1 || m < 1 || m > 12 || d < 1) return false;
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
  return d <= kDays[m - 1] + (m == 2 && leap ? 1 : 0);
}

// Hours end at 23 and seconds at 59, so "24:00:00" and a leap second such as "23:59:60" are
// refused.
bool IsTime(std::string_view text) {
  int h = 0, m = 0, s = 0;
  if (text.size() != 8 || text[2] != ':' || text[5] != ':') return false;
  if (!Digits(text, 0, 2, h) || !Digits(text, 3, 2, m) || !Digits(text, 6, 2, s)) return false;
  return h <= 23 && m <= 59 && s <= 59;
}

bool IsHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// A host name to the ASCII form a browser looks up (IDNA, UTS #46 without the transitional mappings, with the
// STD3 rules that leave letters, digits and hyphens in each label); nullopt when the mapping reports any error,
// so that nothing (a full-width solidus, an at sign) turns into a URL delimiter on the way. An ASCII name comes
// back as typed.
std::optional<std::string> AsciiHost(std::string_view host) {
  if (host.empty() || host.size() > 253 * 4) return std::nullopt;
  // Made once: ICU's UTS #46 object is immutable and may be used from any thread.
  static UIDNA* const idna = [] {
    UErrorCode open = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(
        UIDNA_NONTRANSITIONAL_TO_ASCII | UIDNA_USE_STD3_RULES | UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ, &open);
    return U_FAILURE(open) ? nullptr : made;
  }();
  if (!idna) return std::nullopt;
  UErrorCode status = U_ZERO_ERROR;
  char ascii[256];
  UIDNAInfo info = UIDNA_INFO_INITIALIZER;
  const std::int32_t length = uidna_nameToASCII_UTF8(idna, host.data(), static_cast<std::int32_t>(host.size()), ascii,
                                                    sizeof ascii, &info, &status);
  if (U_FAILURE(status) || info.errors != 0 || length <= 0 || length >= static_cast<std::int32_t>(sizeof ascii))
    return std::nullopt;
  if (std::all_of(host.begin(), host.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string(host);
  return std::string(ascii, static_cast<std::size_t>(length));
}

// Where the host of an http(s) URL starts and ends.
std::pair<std::size_t, std::size_t> HostRange(std::string_view url) {
  // The URL must contain "://"; without it find returns npos and the start would be meaningless.
  // IsWebUrl and LinkUrl both make sure of it first.
  const std::size_t start = url.find("://") + 3;
  std::size_t end = start;
  while (end < url.size() && url[end] != ':' && url[end] != '/' && url[end] != '?' && url[end] != '#') ++end;
  return {start, end};
}

// An http or https URL with a host and at most a port in 1 to 65535, in the characters a URL may hold unescaped,
// quotes excepted; its host in the ASCII form (see AsciiHost). nullopt for anything else.
std::optional<std::string> WebUrl(std::string_view typed) {
  if (!HasWebScheme(typed)) return std::nullopt;
  const auto [hostStart, hostEnd] = HostRange(typed);
  const auto host = AsciiHost(typed.substr(hostStart, hostEnd - hostStart));
  if (!host) return std::nullopt;
  std::string url = std::string(typed.substr(0, hostStart)) + *host + std::string(typed.substr(hostEnd));
  std::size_t at = hostStart;
  while (at < url.size() && IsHostCharacter(url[at])) ++at;
  if (at == hostStart || at > hostStart + 253) return std::nullopt;
  if (at < url.size() && url[at] == ':') {
    const std::size_t portStart = ++at;
    long port = 0;
    while (at < url.size() && url[at] >= '0' && url[at] <= '9' && at - portStart < 6) port = port * 10 + (url[at++] - '0');
    if (at == portStart || at - portStart > 5 || port < 1 || port > 65535) return std::nullopt;
  }
  if (at < url.size() && url[at] != '/' && url[at] != '?' && url[at] != '#') return std::nullopt;
  static constexpr std::string_view kAllowed = "-._~:/?#[]@!$&()*+,;=%";
  if (!std::all_of(url.begin() + static_cast<std::ptrdiff_t>(at), url.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kAllowed.find(c) != std::string_view::npos;
      }))
    return std::nullopt;
  return url;
}

// Looks at the shape alone: a single @ with something on both sides, in printable ASCII without
// blanks or the listed punctuation. A domain without a dot passes.
bool IsMail(std::string_view mail) {
  const std::size_t at = mail.find('@');
  if (at == 0 || at == std::string_view::npos || at + 1 == mail.size()) return false;
  if (mail.find('@', at + 1) != std::string_view::npos) return false;
  return std::all_of(mail.begin(), mail.end(), [](char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    return u > 0x20 && u < 0x7F && std::string_view("<>\"'(),;:\\[]").find(c) == std::string_view::npos;
  });
}

std::string LevelName(int l) { return std::to_string(l); }

LevelScores ScoresOf(const Level& level) {
  LevelScores scores{};
  for (int k = 0; k < kPlaces; ++k) scores[k] = level.places[k].score;
  return scores;
}

}  // namespace

// Qt replaces malformed sequences with U+FFFD instead of failing, so the text is converted there
// and back and must return byte for byte.
bool IsUtf8(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toUtf8() == QByteArray(text.data(), static_cast<qsizetype>(text.size())); }

// Counts the bytes that are not continuation bytes (10xxxxxx), which is right for valid UTF-8
// only: the three bytes E3 81 82 count as one character.
std::size_t CodePoints(std::string_view utf8) {
  return static_cast<std::size_t>(
      std::count_if(utf8.begin(), utf8.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool HasWebScheme(std::string_view url) {
  std::string lowerScheme(url.substr(0, 8));
  std::transform(lowerScheme.begin(), lowerScheme.end(), lowerScheme.begin(), [](unsigned char c) { return std::tolower(c); });
  return lowerScheme.rfind("http://", 0) == 0 || lowerScheme.rfind("https://", 0) == 0;
}

std::string LinkUrl(const std::string& url) { return WebUrl(url).value_or(""); }

std::string NameKey(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* fold = icu::Normalizer2::getNFKCCasefoldInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  // Compatibility forms composed first (halfwidth kana with their sound marks), then the confusable skeleton
  // (Cyrillic В and Greek Β are Latin B there, before case folding makes them в and β), then the case folded.
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  const icu::UnicodeString composed = nfkc->normalize(
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size()))), status);
  icu::UnicodeString skeleton;
  uspoof_getSkeletonUnicodeString(NameChecker(), 0, composed, skeleton, &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  const icu::UnicodeString folded = fold->normalize(skeleton, status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  // Runs of blanks of any kind as one space, none at either end.
  icu::UnicodeString key;
  bool blank = false;
  for (std::int32_t i = 0; i < folded.length();) {
    const UChar32 c = folded.char32At(i);
    i += U16_LENGTH(c);
    if (u_isUWhiteSpace(c)) {
      blank = true;
      continue;
    }
    if (blank && !key.isEmpty()) key.append(static_cast<UChar>(0x20));
    blank = false;
    key.append(c);
  }
  std::string out;
  key.toUTF8String(out);
  return out;
}

std::optional<Refusal> CheckNameCharacters(std::string_view name) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<std::int32_t>(name.size())));
  bool visible = false;
  int marks = 0;  // nonspacing marks on the letter before
  for (std::int32_t i = 0; i < text.length();) {
    const std::int32_t at = i;
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if ((c == 0x200C || c == 0x200D) && JoinerAllowed(text, at)) continue;
    if (IsInvisibleFormat(c))
      return Refuse("name1", "名前に見えない文字や文字の向きを変える文字は使えません",
                    "the name holds an invisible or direction-changing character");
    const std::int8_t type = u_charType(c);
    marks = type == U_NON_SPACING_MARK || type == U_ENCLOSING_MARK ? marks + 1 : 0;
    if (marks > kMaxMarksPerLetter)
      return Refuse("name1", "1つの文字に付けられる結合記号は " + std::to_string(kMaxMarksPerLetter) + " つまでです",
                    "a letter of the name carries more than " + std::to_string(kMaxMarksPerLetter) + " combining marks");
    visible = visible || IsVisible(c);
  }
  if (!visible) return Refuse("name1", "名前に見える文字がありません", "the name shows nothing visible");
  UErrorCode status = U_ZERO_ERROR;
  const std::int32_t failed = uspoof_check2UnicodeString(NameChecker(), text, nullptr, &status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("ICU: ") + u_errorName(status));
  if (failed & USPOOF_RESTRICTION_LEVEL)
    return Refuse("name1", "見た目の似た文字を混ぜる名前は使えません (ラテン文字とキリル文字やギリシャ文字など)",
                  "the name mixes scripts that look alike (Latin with Cyrillic or Greek, or more than two scripts)");
  if (failed & USPOOF_INVISIBLE)
    return Refuse("name1", "同じ結合記号を重ねた名前は使えません", "a letter of the name carries the same mark twice");
  return std::nullopt;
}

// Composes before trimming, so "e" followed by U+0301 is stored as the single character "é".
// Blanks inside the name stay as typed; only NameKey merges them.
std::string NormalizeName(std::string_view utf8) {
  const QString text = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  return text.normalized(QString::NormalizationForm_C).trimmed().toStdString();
}

std::variant<std::vector<Field>, Refusal> DecodeForm(std::string_view body) {
  if (body.size() > kMaxBodyBytes)
    return Refuse("", "送信データが大きすぎます (16 KiB まで)", "the form is too large (at most 16 KiB)");
  // Pairs are separated by &, so their number is one more than the count of that character.
  if (static_cast<std::size_t>(std::count(body.begin(), body.end(), '&')) + 1 > kMaxPairs)
    return Refuse("", "フィールドが多すぎます", "the form has too many fields");
  std::vector<Field> fields;
  // An empty body is no error here: it yields no fields, and CheckUpload then refuses it for the
  // first missing one.
  if (body.empty()) return fields;
  std::string rawName, rawValue, value;
  std::size_t start = 0;
  // The bound includes body.size() so that a trailing & yields one last empty pair, which is
  // refused below. After a normal last pair start is size + 1 and the loop ends.
  while (start <= body.size()) {
    std::size_t end = body.find('&', start);
    if (end == std::string_view::npos) end = body.size();
    const std::string_view pair = body.substr(start, end - start);
    // The pair is cut at its first = while still escaped, so an escaped & or = in a value cannot
    // be taken for a separator, and a later = belongs to the value.
    const std::size_t eq = pair.find('=');
    if (eq == std::string_view::npos || eq == 0)
      return Refuse("", "フォームの形式が正しくありません", "the form is not application/x-www-form-urlencoded");
    const bool nameOk = Unescape(pair.substr(0, eq), rawName);
    if (!nameOk || !Unescape(pair.substr(eq + 1), rawValue)) {
      return Refuse(nameOk ? rawName : "", "%エスケープが途中で切れているか、使えない文字があります",
                    "a percent escape is cut short or a character is not escaped");
    }
    // Field names are ASCII; only values carry text in the code page.
    const bool asciiName = std::all_of(rawName.begin(), rawName.end(),
                                       [](char c) { return c > 0x20 && c < 0x7F; });
    if (!asciiName) return Refuse("", "フィールド名が正しくありません", "a field name is not plain ASCII");
    std::string text;
    // The order matters: the bytes are Shift_JIS only once unescaped, and references are resolved
    // into UTF-8, which must not be mixed in before the code page is decoded.
    if (!DecodeCp932Exact(rawValue, text))
      return Refuse(rawName, "Shift_JIS として正しくない文字があります", "the value is not valid Shift_JIS");
    if (!ResolveReferences(text, value))
      return Refuse(rawName, "文字参照が正しくありません", "a character reference names no character");
    fields.emplace_back(rawName, value);
    start = end + 1;
  }
  return fields;
}

std::variant<Upload, Refusal> CheckUpload(const std::vector<Field>& fields) {
  const std::vector<std::string>& expected = ExpectedNames();
  std::map<std::string, std::string, std::less<>> byName;
  for (const auto& [name, value] : fields) {
    if (std::find(expected.begin(), expected.end(), name) == expected.end())
      return Refuse(name, "知らないフィールドです", "unknown field");
    if (!byName.emplace(name, value).second) return Refuse(name, "フィールドが重複しています", "field sent twice");
  }
  for (const std::string& name : expected) {
    if (!byName.count(name)) return Refuse(name, "フィールドがありません", "field missing");
  }

  Upload upload;
  const std::string& version = byName["version"];
  if (version.empty() || version.size() > 16 ||
      !std::all_of(version.begin(), version.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; }))
    return Refuse("version", "バージョンが正しくありません", "the version is not a version number");
  upload.version = version;

  for (int l = 1; l <= kLevels; ++l) {
    Level& level = upload.levels[l - 1];
    for (int k = 1; k <= kPlaces; ++k) {
      const std::string lk = LevelName(l) + std::to_string(k);
      Place& place = level.places[k - 1];
      const auto score = FourDigitNumber(byName["score" + lk], 1000);
      if (!score)
        return Refuse("score" + lk, "スコアは 0000 から 1000 までの4桁の数字です",
                      "a score is a four-digit number from 0000 to 1000");
      place.score = *score;
      place.date = byName["date" + lk];
      place.time = byName["time" + lk];
      if (place.score == 0) {
        if (place.date != "0000-00-00")
          return Refuse("date" + lk, "スコアのない順位の日付は 0000-00-00 です", "an empty place has the date 0000-00-00");
        if (place.time != "00:00:00")
          return Refuse("time" + lk, "スコアのない順位の時刻は 00:00:00 です", "an empty place has the time 00:00:00");
      } else {
        if (!IsDate(place.date))
          return Refuse("date" + lk, "日付が正しくありません (YYYY-MM-DD)", "the date is not a real YYYY-MM-DD date");
        if (!IsTime(place.time))
          return Refuse("time" + lk, "時刻が正しくありません (HH:MM:SS)", "the time is not a real HH:MM:SS time");
      }
      if (k > 1 && place.score > level.places[k - 2].score)
        return Refuse("score" + lk, "順位のスコアが高い順に並んでいません", "the places are not in descending order");
    }
    const std::string totalName = "score" + LevelName(l);
    const auto total = FourDigitNumber(byName[totalName], 3000);
    if (!total)
      return Refuse(totalName, "合計は 0000 から 3000 までの4桁の数字です",
                    "a total is a four-digit number from 0000 to 3000");
    level.total = *total;
    if (level.total != level.places[0].score + level.places[1].score + level.places[2].score)
      return Refuse(totalName, "合計が3つのスコアの和と一致しません", "the total is not the sum of the three scores");
    if (l > 1 && level.places[0].score > 0 && !IsLevelCleared(ScoresOf(upload.levels[l - 2])))
      return Refuse("score" + LevelName(l) + "1", "下のレベルに3つのスコアがないのにスコアがあります",
                    "a level holds scores while the level below holds fewer than three");
  }

  const std::string& rawName = byName["name1"];
  if (HasControl(rawName) || !IsUtf8(rawName))
    return Refuse("name1", "名前に使えない文字があります", "the name holds a control character");
  upload.name = NormalizeName(rawName);
  if (upload.name.empty() || CodePoints(upload.name) > kMaxNameCharacters)
    return Refuse("name1", "名前は1文字から64文字までです", "the name is 1 to 64 characters long");
  if (HasMarkupOrQuote(upload.name))
    return Refuse("name1", "名前に < > \" ' は使えません", "the name may not hold < > \" or '");
  // As sent: the conversion in NormalizeName drops a leading U+FEFF.
  if (auto refusal = CheckNameCharacters(rawName)) return *refusal;
  upload.key = NameKey(upload.name);

  // The game's defaults for no mail and no home page are "@" and "http://".
  std::string mail = byName["mail1"];
  if (mail == "@") mail.clear();
  if (!mail.empty() && (mail.size() > kMaxMailBytes || !IsMail(mail)))
    return Refuse("mail1", "メールアドレスが正しくありません", "the mail address is not an address");
  upload.mail = mail;

  std::string url = byName["url1"];
  if (url == "http://" || url == "https://") url.clear();
  // Kept with its host as a browser looks it up, so that the link and the JSON show the same URL.
  const auto web = url.empty() || url.size() > kMaxUrlBytes ? std::nullopt : WebUrl(url);
  if (!url.empty() && !web)
    return Refuse("url1", "URL は http:// か https:// で始まる正しい URL にしてください",
                  "the URL is not an http or https URL");
  upload.url = web.value_or("");
  return upload;
}

std::variant<Upload, Refusal> ParseUpload(std::string_view body) {
  auto decoded = DecodeForm(body);
  // A refusal from decoding ends here, so CheckUpload sees only complete field lists already in
  // UTF-8.
  if (auto* refusal = std::get_if<Refusal>(&decoded)) return *refusal;
  return CheckUpload(std::get<std::vector<Field>>(decoded));
}

}  // namespace vormika::station
