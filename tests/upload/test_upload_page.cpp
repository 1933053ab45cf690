// The upload page: its lines for each shape of high-score table, its encoding and the player's texts in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "text/cp932.h"
#include "upload/upload_page.h"

namespace vormika {
namespace {

// Checks the rendered upload page and the code page 932 encoder by comparing output with text
// written out in full. Table turns short entries into a high-score table, which goes with the
// settings and this host to UploadPageLines, for UTF-8 lines, or to UploadPageBytes, for the
// encoded page. Bytes are decoded and split at CR LF again, so both paths end as lists of lines
// that the helpers cut down to the score rows or the hidden fields. The parameterised suites each
// pair a struct of input and expected output with one test body. The links in the whole-page test
// spell this host out, so the two must change together.
constexpr char kHost[] = "station.test:8080";

using Lines = std::vector<std::string>;

// "L.k=score@date time" entries, e.g. {"1.1=512@2024-03-05 12:34:56"}.
HighScoreTable Table(const std::vector<std::string>& entries) {
  // Slots that no entry names keep their default state; the expected pages show them as 0000 and
  // 0000-00-00 00:00:00.
  HighScoreTable table;
  for (const std::string& e : entries) {
    // Level and place are read as one digit each at fixed positions, so "3.1=20@..." fills At(3,
    // 1). The reference makes the assignments below land in the table itself, and a second entry
    // for the same slot would overwrite the first.
    HighScoreEntry& slot = table.At(e[0] - '0', e[2] - '0');
    // The entry must contain '@' and a blank after it, since the cuts below rely on both
    // positions. In "1.1=512@2024-03-05 12:34:56" at is 7 and blank is 18.
    const size_t at = e.find('@');
    const size_t blank = e.find(' ', at);
    // The score starts right after "L.k=", at index 4, and has at - 4 characters: 7 - 4 = 3 gives
    // "512". Text without leading digits makes stoi throw, which fails the test.
    slot.score = std::stoi(e.substr(4, at - 4));
    // Leaves out both separators: 18 - 7 - 1 = 10 characters, the length of "2024-03-05".
    slot.date = e.substr(at + 1, blank - at - 1);
    slot.time = e.substr(blank + 1);
  }
  return table;
}

// Returns the lines strictly between the first line equal to after and the next line equal to
// before. Markers must match a whole line, not a part of it. The checks are EXPECT because ASSERT
// can't be used in a function that returns a value, so a missing marker is reported and the
// function goes on.
Lines Slice(const Lines& page, const std::string& after, const std::string& before) {
  auto first = std::find(page.begin(), page.end(), after);
  // The search starts at first because the closing marker may occur elsewhere too: "</table>" ends
  // both the score table and the table of input fields.
  auto last = std::find(first, page.end(), before);
  EXPECT_NE(first, page.end()) << after;
  EXPECT_NE(last, page.end()) << before;
  // Without the opening marker first + 1 would step past the end of the page. If just the closing
  // marker is missing, last is the end and the result runs to the last line.
  if (first == page.end()) return {};
  return Lines(first + 1, last);
}

// The "Score" heading is the last line before the level rows, so the slice holds rows alone. One
// level takes nine lines: its name, two lines for each of three places, the total and the closing
// tags.
Lines LevelRows(const Lines& page) {
  return Slice(page, "<th><FONT SIZE=\"+1\" COLOR=\"YELLOW\">Score</font></th>", "</table>");
}

// Keeps the hidden fields in page order, which the index checks below depend on. rfind with
// position 0 can match at the start of the line alone, so the text fields ("<INPUT SIZE=...") and
// the submit button are left out.
Lines HiddenFields(const Lines& page) {
  Lines hidden;
  for (const std::string& line : page)
    if (line.rfind("<INPUT TYPE=\"hidden\"", 0) == 0) hidden.push_back(line);
  return hidden;
}

// Splits at CR LF pairs and drops them: "a\r\nb\r\n" gives "a" and "b". A lone line feed is no
// separator; it stays inside its line and makes a later comparison fail.
Lines SplitCrLf(const std::string& text) {
  Lines lines;
  size_t start = 0;
  for (size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // After the loop start is just past the last CR LF, which is the end of the text if the last
  // line was ended properly. Anything left over isn't in the result, so it must be reported here.
  EXPECT_EQ(start, text.size()) << "text after the last CR LF";
  return lines;
}

// Easy has a row even when nothing has been scored, with zeros in its three places and its total.
const Lines kEmptyEasyRow = {
    "<tr><td><b>1:Easy</b></td>",
    "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
    "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
    "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
    "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">0000</font></b></td></tr>",
    "</font></tr>",
};

// The whole page for Easy with one score, as the player's browser gets it.
TEST(UploadPage, EasyWithOneScoreIsTheWholePage) {
  UploadSettings settings;
  // One element is one page line. Where a literal has no comma after it, the next one is joined to
  // it, as with the FORM tag and its onSubmit; an added or lost comma changes the number of lines.
  const Lines expected = {
      "<HTML>",
      "<HEAD>",
      "<TITLE>Zelvar Sports Vormika High Score Upload</TITLE>",
      "</HEAD>",
      "<BODY BGCOLOR=\"#123456\" TEXT=\"#CCCCCC\" LINK=\"#00ffff\" VLINK=\"#ff00ff\">",
      "<center><FONT SIZE=\"-1\">",
      "High Score Stations:",
      "<A HREF=\"http://station.test:8080/freesoft/cgi-bin97/vormika.cgi\">Vormika</a><br>",
      "</center></font>",
      "<p>",
      "<FONT SIZE=\"+2\"><B><i>Zelvar Sports Series</i></B></FONT><BR>",
      "<FONT SIZE=\"+3\" COLOR=\"WHITE\"><i>Vormika - ヴォルミカ for Windows</i></font><br>",
      "<FONT SIZE=\"+3\" COLOR=\"YELLOW\"><B><i>High Score Upload</i></B></FONT><BR>",
      "<HR size=7>",
      "<p>",
      "<FONT SIZE=\"+2\" COLOR=\"WHITE\"><i><b>ご案内</b></i></font><BR>",
      "<p>",
      "「<b>Vormika High Score Upload</b>」へようこそ（＾＾）。<br>",
      "このローカルページから、インターネット上のホームページ「<b>The Zelvar</b>」にある",
      "「<a href=\"http://station.test:8080/freesoft/cgi-bin97/vormika.cgi\"><b>Vormika High Score Station</b></a>"
      "(http://station.test:8080/freesoft/cgi-bin97/vormika.cgi)」にハイスコアのアップロードが可能です。<br>",
      "インターネットへのTCP/IP接続が確立していること(例えばダイヤルアップ接続が立ち上がっていること)を確認してから操作してね。<br>",
      "レベル毎に<b>上位3回の合計スコア</b>が対象です。<br>",
      "<p>",
      "<FONT SIZE=\"+2\" COLOR=\"WHITE\"><i><b>ハイスコアアップロード</b></i></font><BR>",
      "<p>",
      "<center>",
      "<table border=\"2\">",
      "<tr><th>Level</th><th>(1)</th><th>(2)</th><th>(3)</th>",
      "<th><FONT SIZE=\"+1\" COLOR=\"YELLOW\">Score</font></th>",
      "<tr><td><b>1:Easy</b></td>",
      "<td><b>0512</b><br>",
      "(2024-03-05 12:34:56)</td>",
      "<td><b>0000</b><br>",
      "(0000-00-00 00:00:00)</td>",
      "<td><b>0000</b><br>",
      "(0000-00-00 00:00:00)</td>",
      "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">0512</font></b></td></tr>",
      "</font></tr>",
      "</table>",
      "</center>",
      "<p>",
      "上記をアップロードします。下のフォームに必要事項を入力してUPLOAD!ボタンを押してください。<br>",
      "もし入力をミスってアップロードしても、やり直せば上書きされるので大丈夫。<br>",
      "<p>",
      "<FORM METHOD=\"POST\" ACTION=\"http://station.test:8080/freesoft/cgi-bin97/vormika.cgi\" "
      "onSubmit=\"alert('Thank you!')\">",
      "<center>",
      "<table>",
      "<tr><td align=\"right\">お名前(ハンドル名):</td><td><INPUT SIZE=\"60\" TYPE=\"text\" NAME=\"name1\"  "
      "VALUE=\"emanon\"></td></tr>",
      "<tr><td align=\"right\">メールアドレス(あれば):</td><td><INPUT SIZE=\"60\" TYPE=\"text\" NAME=\"mail1\" "
      "VALUE=\"@\"></td></tr>",
      "<tr><td align=\"right\">ホームページのURL(あれば):</td><td><INPUT SIZE=\"60\" TYPE=\"text\" NAME=\"url1\" "
      "VALUE=\"http://\"></td></tr>",
      "</table>",
      "<INPUT TYPE=\"hidden\" NAME=\"version\" VALUE=\"1.10\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score1\" VALUE=\"0512\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score11\" VALUE=\"0512\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date11\" VALUE=\"2024-03-05\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time11\" VALUE=\"12:34:56\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score12\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date12\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time12\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score13\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date13\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time13\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score2\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score21\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date21\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time21\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score22\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date22\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time22\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score23\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date23\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time23\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score3\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score31\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date31\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time31\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score32\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date32\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time32\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score33\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date33\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time33\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score4\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score41\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date41\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time41\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score42\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date42\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time42\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score43\" VALUE=\"0000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date43\" VALUE=\"0000-00-00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time43\" VALUE=\"00:00:00\">",
      "<INPUT TYPE=\"submit\" VALUE=\"UPLOAD!\">",
      "</center>",
      "</FORM>",
      "<p>",
      "<p>",
      "<center><FONT SIZE=\"-1\">",
      "</center></font>",
      "</i>",
      "</BODY>",
      "</HTML>",
  };
  // Compares the UTF-8 lines before encoding, including their number and order. The 512 must come
  // out padded to four digits, both as first place and as the total.
  EXPECT_EQ(UploadPageLines(Table({"1.1=512@2024-03-05 12:34:56"}), settings, kHost), expected);
}

// One table and the score rows it must produce. The scores are in the form that Table reads. The
// name becomes part of the test's name, so it must be unique in the suite and made of letters and
// digits.
struct RowsCase {
  const char* name;
  std::vector<std::string> scores;
  Lines rows;
};
// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace.
// Without it a failure would print the raw bytes of the struct instead of the case name.
void PrintTo(const RowsCase& c, std::ostream* os) { *os << c.name; }

class UploadPageRows : public ::testing::TestWithParam<RowsCase> {};

// Cuts the page down to its score rows, so a change elsewhere on the page fails the whole-page
// test and not these cases.
TEST_P(UploadPageRows, ShowEasyAndEveryLevelWithAFirstPlaceScore) {
  const RowsCase& c = GetParam();
  EXPECT_EQ(LevelRows(UploadPageLines(Table(c.scores), UploadSettings{}, kHost)), c.rows);
}

// Totals add up the three places of a level: 900 + 450 + 7 is shown as 1357, 10 + 9 + 8 as 0027
// and 800 + 100 as 0900. The lambda at the end names each test after its case instead of its
// index.
INSTANTIATE_TEST_SUITE_P(
    Tables, UploadPageRows,
    ::testing::Values(
        RowsCase{"NoScore", {}, kEmptyEasyRow},
        RowsCase{"EasyOnly",
                 {"1.1=900@2024-01-01 10:00:00", "1.2=450@2024-01-02 11:00:00", "1.3=7@2024-01-03 12:00:00"},
                 {"<tr><td><b>1:Easy</b></td>",
                  "<td><b>0900</b><br>", "(2024-01-01 10:00:00)</td>",
                  "<td><b>0450</b><br>", "(2024-01-02 11:00:00)</td>",
                  "<td><b>0007</b><br>", "(2024-01-03 12:00:00)</td>",
                  "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">1357</font></b></td></tr>",
                  "</font></tr>"}},
        RowsCase{"EasyWithOneScore",
                 {"1.1=1000@2023-12-31 23:59:59"},
                 {"<tr><td><b>1:Easy</b></td>",
                  "<td><b>1000</b><br>", "(2023-12-31 23:59:59)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">1000</font></b></td></tr>",
                  "</font></tr>"}},
        // Levels are tested one by one: an empty level 2 does not hide level 3.
        RowsCase{"HardAfterEmptyColdDay",
                 {"1.1=10@2024-02-01 08:00:00", "1.2=9@2024-02-01 08:01:00", "1.3=8@2024-02-01 08:02:00",
                  "3.1=20@2024-02-02 09:00:00"},
                 {"<tr><td><b>1:Easy</b></td>",
                  "<td><b>0010</b><br>", "(2024-02-01 08:00:00)</td>",
                  "<td><b>0009</b><br>", "(2024-02-01 08:01:00)</td>",
                  "<td><b>0008</b><br>", "(2024-02-01 08:02:00)</td>",
                  "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">0027</font></b></td></tr>",
                  "</font></tr>",
                  "<tr><td><b>3:Hard</b></td>",
                  "<td><b>0020</b><br>", "(2024-02-02 09:00:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">0020</font></b></td></tr>",
                  "</font></tr>"}},
        RowsCase{"AllFourLevels",
                 {"1.1=1000@2024-05-01 01:00:00", "2.1=800@2024-05-02 02:00:00", "2.2=100@2024-05-02 02:30:00",
                  "3.1=300@2024-05-03 03:00:00", "4.1=1@2024-05-04 04:00:00"},
                 {"<tr><td><b>1:Easy</b></td>",
                  "<td><b>1000</b><br>", "(2024-05-01 01:00:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">1000</font></b></td></tr>",
                  "</font></tr>",
                  "<tr><td><b>2:Cold Day</b></td>",
                  "<td><b>0800</b><br>", "(2024-05-02 02:00:00)</td>",
                  "<td><b>0100</b><br>", "(2024-05-02 02:30:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">0900</font></b></td></tr>",
                  "</font></tr>",
                  "<tr><td><b>3:Hard</b></td>",
                  "<td><b>0300</b><br>", "(2024-05-03 03:00:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">0300</font></b></td></tr>",
                  "</font></tr>",
                  "<tr><td><b>4:Wild</b></td>",
                  "<td><b>0001</b><br>", "(2024-05-04 04:00:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b>0000</b><br>", "(0000-00-00 00:00:00)</td>",
                  "<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">0001</font></b></td></tr>",
                  "</font></tr>"}}),
    [](const ::testing::TestParamInfo<RowsCase>& info) { return info.param.name; });

// The form carries every level, shown or not, in level order and place order.
TEST(UploadPage, HiddenFieldsCarryAllFourLevels) {
  // Each level is filled differently: level 1 fully, level 2 with a first place, level 3 with just
  // a third and level 4 with just a second. This separates what the form carries from what the
  // table shows.
  const HighScoreTable table = Table({"1.1=1000@2024-05-01 01:00:00", "1.2=999@2024-05-01 01:10:00",
                                      "1.3=998@2024-05-01 01:20:00", "2.1=800@2024-05-02 02:00:00",
                                      "3.3=3@2024-05-03 03:00:00", "4.2=42@2024-05-04 04:00:00"});
  const Lines hidden = HiddenFields(UploadPageLines(table, UploadSettings{}, kHost));
  // One version field plus four levels of ten fields: a total, then score, date and time for three
  // places, so 1 + 4 * 10 = 41. It is an ASSERT because the checks below index into the list.
  ASSERT_EQ(hidden.size(), 41u);
  EXPECT_EQ(hidden.front(), "<INPUT TYPE=\"hidden\" NAME=\"version\" VALUE=\"1.10\">");
  // All ten fields of level 1 and the first of level 2, to pin the order inside a level and the
  // step to the next. The total is 1000 + 999 + 998 = 2997.
  const Lines expectedStart = {
      "<INPUT TYPE=\"hidden\" NAME=\"score1\" VALUE=\"2997\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score11\" VALUE=\"1000\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date11\" VALUE=\"2024-05-01\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time11\" VALUE=\"01:00:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score12\" VALUE=\"0999\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date12\" VALUE=\"2024-05-01\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time12\" VALUE=\"01:10:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score13\" VALUE=\"0998\">",
      "<INPUT TYPE=\"hidden\" NAME=\"date13\" VALUE=\"2024-05-01\">",
      "<INPUT TYPE=\"hidden\" NAME=\"time13\" VALUE=\"01:20:00\">",
      "<INPUT TYPE=\"hidden\" NAME=\"score2\" VALUE=\"0800\">",
  };
  // Skips the version field at index 0; the end is exclusive, so this compares indices 1 to 11.
  EXPECT_EQ(Lines(hidden.begin() + 1, hidden.begin() + 12), expectedStart);
  // A level 3 with only a third place, hidden from the table, still goes to the station.
  EXPECT_EQ(hidden[21], "<INPUT TYPE=\"hidden\" NAME=\"score3\" VALUE=\"0003\">");
  // The total of level L is at 10 * (L - 1) + 1, and the score of place k follows at 1 + 3 * (k -
  // 1) beyond it. For level 3, place 3 that is 21 + 1 + 6 = 28.
  EXPECT_EQ(hidden[28], "<INPUT TYPE=\"hidden\" NAME=\"score33\" VALUE=\"0003\">");
  EXPECT_EQ(hidden[31], "<INPUT TYPE=\"hidden\" NAME=\"score4\" VALUE=\"0042\">");
  // Level 4 starts at 31, so its second place is at 31 + 1 + 3 = 35.
  EXPECT_EQ(hidden[35], "<INPUT TYPE=\"hidden\" NAME=\"score42\" VALUE=\"0042\">");
  // The last field belongs to an empty place: such places are sent with zeros, not left out.
  EXPECT_EQ(hidden.back(), "<INPUT TYPE=\"hidden\" NAME=\"time43\" VALUE=\"00:00:00\">");
  // Levels 3 and 4 have no first place, so only Easy and ColdDay are shown.
  const Lines rows = LevelRows(UploadPageLines(table, UploadSettings{}, kHost));
  // Two levels of nine lines each. The ASSERT guards the access to rows[9], the first line of the
  // second level shown.
  ASSERT_EQ(rows.size(), 18u);
  EXPECT_EQ(rows[9], "<tr><td><b>2:Cold Day</b></td>");
}

TEST(UploadPageBytes, AreTheLinesInCodePage932EachEndedByCrLf) {
  const HighScoreTable table = Table({"1.1=512@2024-03-05 12:34:56"});
  UploadSettings settings;
  // A name outside ASCII, so that a player's text goes through the conversion as well. The code
  // page has all of its characters, which lets the decoded page match the lines exactly.
  settings.UploadName = "ヴォルミカ太郎";
  const std::string bytes = UploadPageBytes(table, settings, kHost);
  // "<HTML>" and its CR LF are eight bytes, so any mark written in front of them would shift this
  // comparison.
  EXPECT_EQ(bytes.substr(0, 8), "<HTML>\r\n") << "no byte-order mark";
  // The first line feed must be the second half of the first CR LF: here 7 == 6 + 1. Later line
  // ends are covered by the split below.
  EXPECT_EQ(bytes.find('\n'), bytes.find("\r\n") + 1);
  // Decoding before splitting brings the bytes back to UTF-8, the encoding of the lines they are
  // compared with.
  EXPECT_EQ(SplitCrLf(DecodeCp932(bytes)), UploadPageLines(table, settings, kHost));
  // "ご案内" as code page 932 writes it.
  EXPECT_NE(bytes.find("\x82\xb2\x88\xc4\x93\xe0"), std::string::npos);
  EXPECT_EQ(bytes, UploadPageBytes(table, settings, kHost)) << "nothing changed, nothing differs";
}

// A text put into the form and how it must stand in the field's VALUE.
struct TextCase {
  const char* name;
  std::string typed;
  std::string written;  // what stands between the quotes after VALUE=, in UTF-8
};
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

class UploadPageTexts : public ::testing::TestWithParam<TextCase> {};

// Whatever the player typed reaches the form field whole; markup in it stays text.
TEST_P(UploadPageTexts, AreWrittenAsTheBrowserMustShowThem) {
  const TextCase& c = GetParam();
  UploadSettings settings;
  settings.UploadName = c.typed;
  settings.UploadMail = c.typed;
  settings.UploadURL = c.typed;
  // The encoded page is used, not the lines, because a character the code page lacks becomes a
  // reference only during encoding. An empty table is enough, since the form is written regardless
  // of scores.
  const Lines page = SplitCrLf(DecodeCp932(UploadPageBytes(HighScoreTable{}, settings, kHost)));
  // Each marker ends at the opening quote of VALUE. The two blanks after name1 are how the page
  // writes that field; with one blank the marker would not be found.
  for (const char* field : {"name1\"  VALUE=\"", "mail1\" VALUE=\"", "url1\" VALUE=\""}) {
    const auto line = std::find_if(page.begin(), page.end(),
                                   [&](const std::string& l) { return l.find(field) != std::string::npos; });
    // An ASSERT, because line is dereferenced next and must not be the end of the page.
    ASSERT_NE(line, page.end()) << field;
    const size_t start = line->find(field) + std::string(field).size();
    // Compares the whole rest of the line instead of stopping at the next quote, so an unescaped
    // quote, a cut text or extra markup all show up as a difference.
    EXPECT_EQ(line->substr(start), c.written + "\"></td></tr>") << field;
  }
}

// "&amp;" must become "&amp;amp;", or the browser would show "&" instead of what was typed. The
// emoji case pins the order of the steps: escaping comes before encoding, since the other way
// round the reference would turn into "&amp;#128512;".
INSTANTIATE_TEST_SUITE_P(
    Typed, UploadPageTexts,
    ::testing::Values(TextCase{"Empty", "", ""},
                      TextCase{"Plain", "emanon", "emanon"},
                      TextCase{"Quotes", "say \"hi\" it's", "say &quot;hi&quot; it&#39;s"},
                      TextCase{"Markup", "<b>x</b> & y", "&lt;b&gt;x&lt;/b&gt; &amp; y"},
                      TextCase{"AlreadyAReference", "&amp;", "&amp;amp;"},
                      TextCase{"Japanese", "山田～①", "山田～①"},
                      TextCase{"Emoji", "ok😀", "ok&#128512;"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return info.param.name; });

// A date and a time come from the settings file, which anyone may have edited: the visible rows and
// the hidden fields show them as text, and no line of the page carries their markup.
TEST(UploadPage, MarkupInAScoresDateAndTimeStaysText) {
  // Short enough to be shown whole (longer ones are cut, below).
  const std::string date = "<script>x</script>";
  // Written unescaped, the leading quote and bracket would close the VALUE attribute and its tag,
  // and the rest would become an element of its own.
  const std::string time = "\"><img src=x>";
  HighScoreTable table;
  // First places get 900 - 1 = 899, so no level is left out of the visible table and each stored
  // date and time is written twice, once in a row and once in the form.
  for (int level = 1; level <= kLevelCount; ++level)
    for (int rank = 1; rank <= kRankCount; ++rank) table.At(level, rank) = {900 - rank, date, time};

  const Lines page = SplitCrLf(DecodeCp932(UploadPageBytes(table, UploadSettings{}, kHost)));
  // Finding no markup would also succeed on a page that dropped these texts, so the escaped forms
  // are counted as well.
  int visible = 0, hidden = 0;
  for (const std::string& line : page) {
    EXPECT_EQ(line.find("<script"), std::string::npos) << line;
    EXPECT_EQ(line.find("<img"), std::string::npos) << line;
    // The date has 18 characters as stored but 30 once escaped. It must still appear whole, so the
    // cut at 20 characters applies to the stored text and not to its escaped form.
    if (line == "(&lt;script&gt;x&lt;/script&gt; &quot;&gt;&lt;img src=x&gt;)</td>") ++visible;
    if (line.find("VALUE=\"&lt;script&gt;x&lt;/script&gt;\"") != std::string::npos) ++hidden;
  }
  EXPECT_EQ(visible, kLevelCount * kRankCount) << "every visible row shows the escaped text";
  EXPECT_EQ(hidden, kLevelCount * kRankCount) << "every hidden date field carries the escaped text";
}

// Rule: a hand-edited megabyte date or time is shown cut with "…" in the page, in the table and in the form alike.
TEST(UploadPage, HugeStoredDateAndTimeAreCut) {
  HighScoreTable table;
  // Each text is 1 << 20 = 1048576 characters long. Different digits tell the date from the time,
  // and the first-place score belongs to Easy, whose row is shown in any case.
  table.At(1, 1) = {900, std::string(1 << 20, '2'), std::string(1 << 20, '1')};
  const std::string bytes = UploadPageBytes(table, UploadSettings{}, kHost);
  // Written uncut in both the table and the form, the two texts alone would take more than four
  // million bytes.
  EXPECT_LT(bytes.size(), 20000u);
  const Lines page = SplitCrLf(DecodeCp932(bytes));
  // Twenty characters are kept and the ellipsis comes on top of them, so a cut text is 21
  // characters long.
  const std::string date = std::string(20, '2') + "…";
  const std::string time = std::string(20, '1') + "…";
  EXPECT_NE(std::find(page.begin(), page.end(), "(" + date + " " + time + ")</td>"), page.end());
  EXPECT_NE(std::find(page.begin(), page.end(), "<INPUT TYPE=\"hidden\" NAME=\"date11\" VALUE=\"" + date + "\">"),
            page.end());
}

// UTF-8 input and the exact bytes EncodeCp932 must return for it, tested without a page around it.
struct EncodeCase {
  const char* name;
  std::string utf8;
  std::string cp932;
};
void PrintTo(const EncodeCase& c, std::ostream* os) { *os << c.name; }

class Cp932Encode : public ::testing::TestWithParam<EncodeCase> {};

// Compares bytes directly instead of decoding them again, so an error made alike in both
// directions can't cancel out.
TEST_P(Cp932Encode, GivesTheCodePageBytesOrAReference) {
  EXPECT_EQ(EncodeCp932(GetParam().utf8), GetParam().cp932);
}

// The fullwidth tilde and the circled digit pin the Windows mapping, which differs here from plain
// Shift_JIS. In BrokenUtf8 0xFF can't start a character, so it alone is replaced and "y" survives.
// In TruncatedUtf8 0xE3 announces three bytes but two are left; it is replaced, the encoder moves
// on by one byte, and 0x81, a continuation byte on its own, is replaced too, hence two references.
INSTANTIATE_TEST_SUITE_P(
    Characters, Cp932Encode,
    ::testing::Values(EncodeCase{"Ascii", "A~\\z", "A~\\z"},
                      EncodeCase{"Katakana", "ヴォルミカ", "\x83\x94\x83\x48\x83\x8b\x83\x7e\x83\x4a"},
                      EncodeCase{"FullwidthTilde", "～", "\x81\x60"},
                      EncodeCase{"CircledDigitOfWindows", "①", "\x87\x40"},
                      EncodeCase{"EmojiOutsideThePage", "😀", "&#128512;"},
                      EncodeCase{"HangulNotInCodePage", "a한b", "a&#54620;b"},
                      EncodeCase{"BrokenUtf8", std::string("x\xff" "y"), "x&#65533;y"},
                      EncodeCase{"TruncatedUtf8", std::string("x\xe3\x81"), "x&#65533;&#65533;"}),
    [](const ::testing::TestParamInfo<EncodeCase>& info) { return info.param.name; });

}  // namespace
}  // namespace vormika
