// The INI text reader and editor against the private-profile reading and writing rules.
#include "settings/ini_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vormika {
namespace {

using namespace std::string_literals;

// A missing key and an empty value are different outcomes here: std::nullopt means the section or
// key was not found, while "k=" must give an empty string. The texts are std::string rather than
// const char* so that a case can hold NUL bytes.
struct ReadCase {
  const char* name;
  std::string file;
  std::string section;
  std::string key;
  std::optional<std::string> expected;
};

class IniReadTest : public ::testing::TestWithParam<ReadCase> {};

// Comparing the two optionals checks presence and content in one step, so a not-found result never
// equals an empty value.
TEST_P(IniReadTest, FindsWhatTheProfileFunctionsFind) {
  const ReadCase& c = GetParam();
  EXPECT_EQ(IniFindValue(c.file, c.section, c.key), c.expected);
}

// Each row isolates one rule, and some rows fix the order in which rules apply. In
// TrimmedBeforeUnquoted the value part is two blanks, "x" in quotes, two blanks; trimming first
// puts the quotes at both ends, so they come off and x remains. The s suffix on the NUL row is
// needed because a plain literal would be cut at the first NUL when converted to std::string.
const ReadCase kReads[] = {
    {"BlanksAroundKeyAndValueDropped", "[s]\r\n  key1  =  value one  \r\n", "s", "key1", "value one"},
    {"TabsAreBlanks", "[s]\r\n\tkey1\t=\tv\t\r\n", "s", "key1", "v"},
    {"DoubleQuotesRemoved", "[s]\r\nq=\"quoted\"\r\n", "s", "q", "quoted"},
    {"SingleQuotesRemoved", "[s]\r\nq='quoted'\r\n", "s", "q", "quoted"},
    {"BlanksInsideQuotesStay", "[s]\r\nq=\"  padded  \"\r\n", "s", "q", "  padded  "},
    {"UnbalancedQuoteStays", "[s]\r\nq=\"unbalanced\r\n", "s", "q", "\"unbalanced"},
    {"InnerQuoteStays", "[s]\r\nq=a\"b\r\n", "s", "q", "a\"b"},
    {"MixedQuotesStay", "[s]\r\nq=\"x'\r\n", "s", "q", "\"x'"},
    {"LoneQuoteStays", "[s]\r\nq=\"\r\n", "s", "q", "\""},
    {"TrimmedBeforeUnquoted", "[s]\r\nq=  \"x\"  \r\n", "s", "q", "x"},
    {"FirstEqualsSplits", "[s]\r\na=b=c\r\n", "s", "a", "b=c"},
    {"EmptyValueIsEmptyText", "[s]\r\nk=\r\n", "s", "k", ""},
    {"BlankValueIsEmptyText", "[s]\r\nk=   \r\n", "s", "k", ""},
    {"SectionAndKeyIgnoreCase", "[vormika]\r\nhigh score 1=100\r\n", "VORMIKA", "HIGH SCORE 1", "100"},
    {"AskedNamesTrimmed", "[vormika]\r\nTOP=1\r\n", "  VORMIKA ", " TOP  ", "1"},
    {"BracketsAndParenthesesInKey", "[V]\r\nHIGH SCORE [COLD] 1 (DATE)=2001-05-06\r\n", "V",
     "HIGH SCORE [COLD] 1 (DATE)", "2001-05-06"},
    {"FirstOfEqualKeysWins", "[s]\r\nName=first\r\nname=second\r\n", "s", "NAME", "first"},
    {"OnlyFirstSectionSearched", "[s]\r\na=1\r\n[t]\r\n[S]\r\nb=2\r\n", "s", "b", std::nullopt},
    {"LineWithoutEqualsIsNoKey", "[s]\r\nnoequals\r\n", "s", "noequals", std::nullopt},
    {"NoCommentsAfterValue", "[s]\r\nval=abc ;note\r\n", "s", "val", "abc ;note"},
    {"BlanksInsideBracketsTrimmed", "[ spaced ]\r\nk=v\r\n", "spaced", "k", "v"},
    {"BrokenHeaderIgnored", "[s]\r\n[broken\r\nk=v\r\n", "s", "k", "v"},
    {"TextAfterHeaderIgnored", "[s] trailing\r\nk=v\r\n", "s", "k", "v"},
    {"KeyOfOtherSectionNotFound", "[a]\r\nk=1\r\n[b]\r\nx=2\r\n", "b", "k", std::nullopt},
    {"KeysBeforeAnySectionNotFound", "k=1\r\n[s]\r\n", "s", "k", std::nullopt},
    {"MissingSection", "[a]\r\nk=1\r\n", "b", "k", std::nullopt},
    {"EmptyFile", "", "s", "k", std::nullopt},
    {"LfEnds", "[s]\nk=v\nx=y\n", "s", "x", "y"},
    {"CrEnds", "[s]\rk=v\rx=y\r", "s", "x", "y"},
    {"MixedEnds", "[s]\r\nk=v\rx=y\nz=w", "s", "z", "w"},
    {"NoFinalNewline", "[s]\r\nk=v", "s", "k", "v"},
    {"NulBytesAreOrdinary", "[s]\r\nk=a\0b\r\n"s, "s", "k", "a\0b"s},
    {"VerticalTabFormFeedCtrlZAreBlanks", "[s]\r\n\v\fkey\x1A\t= \x1A value\v\f\x1A\r\n", "s", "key", "value"},
    {"BlanksInsideAValueStay", "[s]\r\nk=a\fb\r\n", "s", "k", "a\fb"},
    {"FormFeedBeforeAHeaderStillStartsASection", "[VORMIKA]\r\nTOP=1\r\n\x0C[Other]\r\nLEFT=9\r\n", "VORMIKA",
     "LEFT", std::nullopt},
    {"CtrlZAroundAHeader", "[a]\r\n\x1A[b]\x1A\r\nk=v\r\n", "b", "k", "v"},
};

// The row's name becomes the last part of the test name. GoogleTest accepts only letters, digits
// and underscores there and needs each name to be unique within the table, so a new row must
// follow that.
INSTANTIATE_TEST_SUITE_P(Rules, IniReadTest, ::testing::ValuesIn(kReads),
                         [](const auto& info) { return std::string(info.param.name); });

// Text without a leading number gives 0, but empty or blank text gives nothing, so a caller can
// tell an empty setting from a zero. A sign counts only directly before a digit: "- 5" and "++1"
// both give 0. Parsing stops at the first other character, so "9.75" gives 9. Numbers too large
// are clamped evenly to INT64_MAX and -INT64_MAX, not to INT64_MIN.
TEST(IniParseInteger, ReadsLeadingSignAndDigitsOnly) {
  const struct {
    const char* value;
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"  12", 12},  {"-1", -1}, {"+7", 7},  {"9.75", 9},           {"12abc", 12},
      {"abc", 0},    {"- 5", 0}, {"++1", 0}, {"", std::nullopt},     {"   ", std::nullopt},
      {"70000", 70000}, {"-", 0}, {"007", 7}, {"99999999999999999999999999", INT64_MAX}, {"-99999999999999999999999999", -INT64_MAX},
  };
  // The quotes in the failure message make leading blanks and empty values visible.
  for (const auto& c : cases) EXPECT_EQ(IniParseInteger(c.value), c.expected) << '"' << c.value << '"';
}

struct WriteCase {
  const char* name;
  std::string before;
  std::string section;
  std::string key;
  std::string value;
  std::optional<std::string> after;  // nothing: the file must not be written
};

class IniWriteTest : public ::testing::TestWithParam<WriteCase> {};

// A refused edit and an edit that changes nothing both return std::nullopt, so these cases do not
// tell the two apart; either way there is no new text to write.
TEST_P(IniWriteTest, ChangesOnlyTheKeyLine) {
  const WriteCase& c = GetParam();
  EXPECT_EQ(IniSetValue(c.before, c.section, c.key, c.value), c.after);
}

// An added line ends in CRLF whatever the rest of the file uses, while a changed line keeps the
// ending it had: B=2 followed by a bare LF becomes B=5 with that same LF, and a last line without
// a newline stays without one. A line added after such a last line first gets a CRLF in front, so
// k=1 and j=2 do not run together. Whether a value is the same is judged on how it reads, after
// trimming and unquoting, not on its bytes.
const WriteCase kWrites[] = {
    {"NoFileCreatesSectionAndKey", "", "vormika", "high score 1", "100", "[vormika]\r\nhigh score 1=100\r\n"},
    {"NewKeyAtEndOfItsSection", "[vormika]\r\nhigh score 1=100\r\n", "VORMIKA", "TOP", "300",
     "[vormika]\r\nhigh score 1=100\r\nTOP=300\r\n"},
    {"NewSectionAtEndWithoutBlankLine", "[vormika]\r\nhigh score 1=100\r\n", "other", "k", "v",
     "[vormika]\r\nhigh score 1=100\r\n[other]\r\nk=v\r\n"},
    {"NewKeyAfterLastNonBlankLine", "[a]\r\nx=1\r\n; note\r\n\r\n\r\n[b]\r\ny=2\r\n", "a", "k", "v",
     "[a]\r\nx=1\r\n; note\r\nk=v\r\n\r\n\r\n[b]\r\ny=2\r\n"},
    {"NewKeyInEmptySectionAfterHeader", "[a]\r\n\r\n[b]\r\n", "a", "k", "v", "[a]\r\nk=v\r\n\r\n[b]\r\n"},
    {"NewKeyInFirstOfTwoEqualSections", "[a]\r\nx=1\r\n[b]\r\n[A]\r\n", "a", "k", "v",
     "[a]\r\nx=1\r\nk=v\r\n[b]\r\n[A]\r\n"},
    {"ExistingKeyKeepsItsSpellingLosesSpacing", "; top\r\n[V]\r\n  Top  =  1  \r\n[W]\r\nTop=1\r\n", "v", "TOP",
     "2", "; top\r\n[V]\r\nTop=2\r\n[W]\r\nTop=1\r\n"},
    {"OtherLinesKeepTheirBytes", "junk before\n[V]\r\n\tA = 1\rB=2\n\n;c=3\r\n[X]\nC=3", "V", "B", "5",
     "junk before\n[V]\r\n\tA = 1\rB=5\n\n;c=3\r\n[X]\nC=3"},
    {"FirstOfEqualKeysChanges", "[V]\r\nk=1\r\nK=2\r\n", "V", "k", "9", "[V]\r\nk=9\r\nK=2\r\n"},
    {"SameValueNotWritten", "[V]\r\nk=abc\r\n", "V", "k", "abc", std::nullopt},
    {"SameValueWithOddSpacingNotWritten", "[V]\r\n k =  abc \r\n", "V", "K", "abc", std::nullopt},
    {"QuotedSameValueNotWritten", "[V]\r\nk=\"abc\"\r\n", "V", "k", "abc", std::nullopt},
    {"EmptyValue", "[V]\r\nk=abc\r\n", "V", "k", "", "[V]\r\nk=\r\n"},
    {"EmptyValueOnNewKey", "[V]\r\n", "V", "k", "", "[V]\r\nk=\r\n"},
    {"NewKeyWhenFileEndsWithoutNewline", "[V]\r\nk=1", "V", "j", "2", "[V]\r\nk=1\r\nj=2\r\n"},
    {"NewSectionWhenFileEndsWithoutNewline", "[V]\r\nk=1", "W", "j", "2", "[V]\r\nk=1\r\n[W]\r\nj=2\r\n"},
    {"ChangedLastLineWithoutNewline", "[V]\nk=1", "V", "k", "2", "[V]\nk=2"},
    {"LineBreakInValueBecomesBlank", "[V]\r\n", "V", "k", "a\r\nb\nc\rd", "[V]\r\nk=a b c d\r\n"},
    {"KeyWithEqualsRefused", "[V]\r\n", "V", "a=b", "1", std::nullopt},
    {"KeyWithLineBreakRefused", "[V]\r\n", "V", "a\r\nb", "1", std::nullopt},
    {"KeyLikeSectionRefused", "[V]\r\n", "V", "[X]", "1", std::nullopt},
    {"BlankKeyRefused", "[V]\r\n", "V", "  ", "1", std::nullopt},
    {"BlankSectionRefused", "", " ", "k", "1", std::nullopt},
    // Rule: a form feed before another program's header ends our section, so its LEFT is not ours to change.
    {"FormFeedHeaderKeepsTheOtherSectionsKey", "[VORMIKA]\r\nTOP=1\r\n\x0C[Other]\r\nLEFT=9\r\n", "VORMIKA",
     "LEFT", "5", "[VORMIKA]\r\nTOP=1\r\nLEFT=5\r\n\x0C[Other]\r\nLEFT=9\r\n"},
    {"VerticalTabAroundAnExistingKey", "[V]\r\n\vTOP\v=\v1\v\r\n", "V", "top", "2", "[V]\r\nTOP=2\r\n"},
    {"SameValueBehindCtrlZNotWritten", "[V]\r\nk=abc\x1A\r\n", "V", "k", "abc", std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Rules, IniWriteTest, ::testing::ValuesIn(kWrites),
                         [](const auto& info) { return std::string(info.param.name); });

// The text is carried from one value to the next: the first pass creates the section and key in an
// empty file, and later passes replace the same line, so leftovers of a longer earlier value would
// show up.
TEST(IniSetValue, WrittenValueReadsBack) {
  const char* values[] = {"plain", "with = sign", "  lead and trail", "ünïcödé 日本語", "'", "-1"};
  std::string text;
  for (const char* v : values) {
    // An edit that returns nothing leaves the previous text in place for the read below.
    text = IniSetValue(text, "V", "k", v).value_or(text);
    // Reading trims the blanks at the start of a value, so the expected text loses them too. The
    // loop calls front() without checking for an empty string, so an empty or all-blank value must
    // not be added to the list.
    std::string expected(v);
    while (expected.front() == ' ') expected.erase(0, 1);
    EXPECT_EQ(IniFindValue(text, "V", "k"), expected);
  }
}

// The same text in four forms must decode to identical UTF-8 without the mark and encode back to
// identical bytes. The encoding kept in IniText is what lets the mark return. The first character
// of the name, U+65E5, is stored as E5 65 in little-endian and 65 E5 in big-endian order. Bytes
// without a mark count as Plain and pass through unchanged.
TEST(IniEncoding, ByteOrderMarksDecodeAndEncodeBack) {
  const std::string utf8 = "[V]\r\nName=日本\r\n";
  const struct {
    std::string bytes;
    IniEncoding encoding;
  } files[] = {
      {"\xEF\xBB\xBF" + utf8, IniEncoding::Utf8Bom},
      {"\xFF\xFE[\0V\0]\0\r\0\n\0N\0a\0m\0e\0=\0\xE5\x65\x2C\x67\r\0\n\0"s, IniEncoding::Utf16Le},
      {"\xFE\xFF\0[\0V\0]\0\r\0\n\0N\0a\0m\0e\0=\x65\xE5\x67\x2C\0\r\0\n"s, IniEncoding::Utf16Be},
      {utf8, IniEncoding::Plain},
  };
  for (const auto& f : files) {
    const IniText decoded = DecodeIniFile(f.bytes);
    EXPECT_EQ(decoded.encoding, f.encoding);
    EXPECT_EQ(decoded.text, utf8);
    EXPECT_EQ(EncodeIniFile(decoded), f.bytes);
  }
}

TEST(IniEncoding, MalformedUtf16BecomesReplacementCharacters) {
  // A lone high surrogate, a lone low surrogate and an odd last byte.
  const std::string bytes("\xFF\xFEk\0=\0\x00\xD8x\0\x00\xDC\x41", 13);
  // The length 13 is given explicitly because the bytes contain NULs: 2 for the mark, 10 for five
  // code units, 1 left over. The last byte is written \x41 because a plain A would be taken as
  // another digit of the hex escape before it.
  const IniText decoded = DecodeIniFile(bytes);
  // EF BF BD is U+FFFD in UTF-8. The odd last byte becomes a replacement character as well and is
  // not read as the letter A.
  EXPECT_EQ(decoded.text, "k=\xEF\xBF\xBDx\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(IniEncoding, SurrogatePairsRoundTrip) {
  const IniText file{IniEncoding::Utf16Le, "k=\xF0\x9F\x8E\xAF"};  // U+1F3AF
  const std::string bytes = EncodeIniFile(file);
  // U+1F3AF less 0x10000 is 0xF3AF. Its upper ten bits, 0x3C, give the high surrogate D83C and its
  // lower ten bits, 0x3AF, give the low surrogate DFAF, each stored low byte first.
  EXPECT_EQ(bytes, "\xFF\xFEk\0=\0\x3C\xD8\xAF\xDF"s);
  EXPECT_EQ(DecodeIniFile(bytes).text, file.text);
}

// UTF-16 bytes of ASCII text, little- or big-endian.
std::string Utf16(std::string_view ascii, bool bigEndian = false) {
  std::string out;
  for (char c : ascii) {
    // Each character becomes one code unit with a zero high byte, which holds only for ASCII. No
    // byte order mark is added, so results can be joined with each other and with raw surrogate
    // bytes after a single mark.
    out += bigEndian ? '\0' : c;
    out += bigEndian ? c : '\0';
  }
  return out;
}

struct EncodedEditCase {
  const char* name;
  std::string before;
  std::string after;  // TOP set to 5 and NEW added
};

// Works on whole files as raw bytes, mark included, unlike the write cases above, which pass text
// to IniSetValue.
class IniApplyEditsTest : public ::testing::TestWithParam<EncodedEditCase> {};

// Rule: a save edits the file in its own encoding; bytes outside the changed lines stay byte for byte, even when
// they are not valid text (lone surrogates, an odd last byte, bytes that are not UTF-8).
TEST_P(IniApplyEditsTest, KeepsEveryByteOutsideTheChangedLines) {
  const EncodedEditCase& c = GetParam();
  // No row may already hold both values, since the edit would then return nothing and the
  // assertion below would fail.
  const std::vector<IniEdit> edits = {{"TOP", "5"}, {"NEW", "x"}};
  const std::optional<std::string> after = IniApplyEdits(c.before, "VORMIKA", edits);
  // This has to be an ASSERT: the lines below dereference the optional, which is undefined when it
  // is empty.
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, c.after);
  EXPECT_EQ(IniReadSection(*after, "VORMIKA").Find("TOP"), "5");
  // Asking for "new" in lower case also checks that an added key is found whatever its case.
  EXPECT_EQ(IniReadSection(*after, "VORMIKA").Find("new"), "x");
  EXPECT_EQ(IniApplyEdits(*after, "VORMIKA", edits), std::nullopt) << "a second save changes nothing";
}

// Without the s suffix the leading NUL would end the literal and leave an empty string. Both
// constants must stay above the table that uses them, since objects in one source file are
// initialised in order of definition.
const std::string kLoneHigh = "\x00\xD8"s;  // U+D800 alone, little-endian
const std::string kLoneLow = "\x00\xDC"s;

// In UTF-16 an odd last byte must stay last: text added behind it would have every code unit
// shifted by one byte. So a new section goes after k=v and before \x41. In the big-endian row the
// lone surrogate forms an unfinished last line of the section, so a CRLF is put after it before
// NEW=x.
const EncodedEditCase kEncodedEdits[] = {
    {"Utf16LoneSurrogatesInOtherSection",
     "\xFF\xFE" + Utf16("[Other]\r\nk=") + kLoneHigh + Utf16("x") + kLoneLow + Utf16("\r\n[VORMIKA]\r\nTOP=1\r\n"),
     "\xFF\xFE" + Utf16("[Other]\r\nk=") + kLoneHigh + Utf16("x") + kLoneLow +
         Utf16("\r\n[VORMIKA]\r\nTOP=5\r\nNEW=x\r\n")},
    {"Utf16LoneSurrogateInAnUnchangedLineOfOurs",
     "\xFF\xFE" + Utf16("[VORMIKA]\r\nTOP=1\r\nNAME=") + kLoneLow + Utf16("\r\n"),
     "\xFF\xFE" + Utf16("[VORMIKA]\r\nTOP=5\r\nNAME=") + kLoneLow + Utf16("\r\nNEW=x\r\n")},
    {"Utf16OddLastByteStaysLast", "\xFF\xFE" + Utf16("[VORMIKA]\r\nTOP=1\r\n[Other]\r\nk=v") + "\x41",
     "\xFF\xFE" + Utf16("[VORMIKA]\r\nTOP=5\r\nNEW=x\r\n[Other]\r\nk=v") + "\x41"},
    {"Utf16NewSectionBeforeTheOddByte", "\xFF\xFE" + Utf16("[Other]\r\nk=v") + "\x41",
     "\xFF\xFE" + Utf16("[Other]\r\nk=v\r\n[VORMIKA]\r\nTOP=5\r\nNEW=x\r\n") + "\x41"},
    {"Utf16BigEndian", "\xFE\xFF" + Utf16("[VORMIKA]\r\nTOP=1\r\n", true) + "\xD8\x00"s,
     "\xFE\xFF" + Utf16("[VORMIKA]\r\nTOP=5\r\n", true) + "\xD8\x00"s + Utf16("\r\nNEW=x\r\n", true)},
    {"Utf8MarkWithBytesThatAreNotUtf8", "\xEF\xBB\xBF[Other]\r\nk=\xFF\xC3\r\n[VORMIKA]\r\nTOP=1",
     "\xEF\xBB\xBF[Other]\r\nk=\xFF\xC3\r\n[VORMIKA]\r\nTOP=5\r\nNEW=x\r\n"},
    {"ShiftJisBytesWithoutAMark", "[Other]\r\nname=\x93\xFA\x96\x7B\r\n[VORMIKA]\nTOP=1\n\n",
     "[Other]\r\nname=\x93\xFA\x96\x7B\r\n[VORMIKA]\nTOP=5\nNEW=x\r\n\n"},
};

INSTANTIATE_TEST_SUITE_P(Encodings, IniApplyEditsTest, ::testing::ValuesIn(kEncodedEdits),
                         [](const auto& info) { return std::string(info.param.name); });

// Edits to one key are merged ignoring case. A takes 7 and then 8 but keeps the file's spelling,
// and NEW keeps the spelling of its first edit with the value of its last. New keys follow in the
// order they were first named, before the blank line that ends the section. C is written as two
// quotes, quotes included, although it would read back as empty. A=9 in [Z] stays.
TEST(IniApplyEdits, ManyEditsInOnePass) {
  const std::string before = "[VORMIKA]\r\nA=1\r\nB=2\r\n\r\n[Z]\r\nA=9\r\n";
  const std::vector<IniEdit> edits = {{"A", "7"},   {"NEW", "n1"}, {"a", "8"},  {"bad=key", "x"},
                                      {"B", " 2 "}, {"new", "n2"}, {"C", "\"\""}};
  EXPECT_EQ(IniApplyEdits(before, "vormika", edits),
            "[VORMIKA]\r\nA=8\r\nB=2\r\nNEW=n2\r\nC=\"\"\r\n\r\n[Z]\r\nA=9\r\n")
      << "the last edit of a key wins; B reads as before and keeps its line; an invalid key is skipped";
  // The edits are settled before they are compared with the file: A goes to 5 and back to 1, which
  // is what the file holds.
  EXPECT_EQ(IniApplyEdits(before, "VORMIKA", {{"A", "5"}, {"A", "1"}}), std::nullopt)
      << "edits that end where the file was change nothing";
  EXPECT_EQ(IniApplyEdits(before, "VORMIKA", {}), std::nullopt);
}

// The byte order mark must not hide the header on the first line. Only the first matching section
// counts, so Late in the second one is not found, and of Top and TOP the first wins.
TEST(IniReadSection, ReadsTheWholeSectionOnce) {
  const IniSection section =
      IniReadSection("\xEF\xBB\xBF[vormika]\r\n Top = 1 \r\nTOP=2\r\nq='x'\r\n[VORMIKA]\r\nLate=1\r\n", "VORMIKA");
  EXPECT_TRUE(section.Exists());
  EXPECT_EQ(section.Find("top"), "1");
  EXPECT_EQ(section.Find(" Q "), "x");
  EXPECT_EQ(section.Find("Late"), std::nullopt);
  // Exists() separates a missing section from one that merely lacks a key, which Find alone cannot
  // show.
  EXPECT_FALSE(IniReadSection("[Other]\r\nTOP=1\r\n", "VORMIKA").Exists());
}

// Rule: the section reader that looks only at the "["s on its way through the file finds exactly what a reader that
// splits every line finds, whatever the lines hold.
TEST(IniReadSection, AgreesWithTheLineByLineReader) {
  // The pieces include near misses: headers without a closing bracket, a bracket after other text,
  // a NUL before a header, and single CR and LF characters that can combine into new line endings
  // when joined.
  const std::string pieces[] = {"[VORMIKA]", "[vormika ]", " [VORMIKA]", "\t[ VORMIKA ]x", "[VORMIKA", "[Other]",
                                "[]", "x[VORMIKA]", "\0[VORMIKA]"s, "TOP=1", "top = 2", "TOP", "=3", " LEFT=\"4\"",
                                "LEFT='5", "[LEFT=6", "a=b=c", ";TOP=7", "\r", "\n", "\r\n", "\n\r", " ", "\x1A", "]"};
  // "[LEFT" and ";TOP" are asked for because a line that looks like a broken header or a comment
  // can still be a key line.
  const char* keys[] = {"TOP", "LEFT", "a", "[LEFT", ";TOP"};
  // The fixed seed gives the same sequence of numbers on each run, so a failure can be repeated.
  std::uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    // The low bits of a generator that wraps at a power of two repeat after very few steps, so the
    // lowest eight are dropped. The result lies between 0 and 65535.
    return (seed >> 8) & 0xFFFF;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    // Joins 1 to 12 pieces with a line feed after about half of them, so that pieces also run
    // together on one line.
    for (int n = 1 + next() % 12; n > 0; --n) text += pieces[next() % std::size(pieces)] + (next() % 2 ? "\n" : "");
    const IniSection section = IniReadSection(text, "VORMIKA");
    for (const char* key : keys) {
      // Stops at the first disagreement and prints the text that caused it, instead of reporting
      // thousands of rounds.
      ASSERT_EQ(section.Find(key), IniFindValue(text, "VORMIKA", key)) << key << " in\n" << text;
    }
  }
}

std::string AsciiToUtf16Le(std::string_view ascii) {
  std::string out = "\xFF\xFE";
  // The braces matter: they make a string of two characters, while std::string(c, '\0') would make
  // one of c NULs.
  for (char c : ascii) out += std::string{c, '\0'};
  return out;
}

// Rule: an edit of byte text, which parses only the section's own lines and copies the bytes around it, gives the
// file the same lines as the edit of the same file in UTF-16, which parses every line.
TEST(IniApplyEdits, ByteTextAgreesWithTheLineByLineEdit) {
  // These pieces must stay ASCII, because the conversion to UTF-16 only adds a zero byte to each
  // character.
  const std::string pieces[] = {"[VORMIKA]", "[vormika ]", " [VORMIKA]", "[VORMIKA", "[Other]", "x[VORMIKA]",
                                "TOP=1", "top = 2", "TOP", " LEFT=\"4\"", "[LEFT=6", "a=b=c", ";c", "\r", "\n",
                                "\r\n", " ", "\t", "]"};
  // Some edits match values the pieces already hold, so that results with no change are compared
  // too: LEFT="4" reads as 4, "top = 2" as 2 and a=b=c as b=c. The others add new keys, an empty
  // value, or the same key twice.
  const std::vector<std::vector<IniEdit>> editSets = {
      {{"TOP", "9"}},
      {{"LEFT", "4"}, {"NEW", "x"}},
      {{"top", "2"}, {"a", "b=c"}, {"Z", ""}},
      {{"NEW", "1"}, {"NEW", "2"}},
  };
  std::uint32_t seed = 777;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 8) & 0xFFFF;
  };
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = 1 + next() % 10; n > 0; --n) text += pieces[next() % std::size(pieces)] + (next() % 2 ? "\r\n" : "");
    const std::vector<IniEdit>& edits = editSets[next() % editSets.size()];
    const std::optional<std::string> bytes = IniApplyEdits(text, "VORMIKA", edits);
    const std::optional<std::string> wide = IniApplyEdits(AsciiToUtf16Le(text), "VORMIKA", edits);
    // Both edits must first agree on whether anything changes. After this check, a value in bytes
    // means there is one in wide too, so both can be dereferenced below.
    ASSERT_EQ(bytes.has_value(), wide.has_value()) << text;
    if (bytes) {
      // The byte result is converted to UTF-16 for the comparison, so the two files must match in
      // every character and line ending, not just in the values they hold.
      ASSERT_EQ(AsciiToUtf16Le(*bytes), *wide) << text;
    }
  }
}

}  // namespace
}  // namespace vormika
