// Builds the upload page line by line.
#include "upload/upload_page.h"

#include <cstdio>

#include "game/high_scores.h"
#include "game/version.h"
#include "text/cp932.h"

namespace vormika {
namespace {

// Each label opens its table row and the level's cell; AddLevelRow adds the score cells and closes
// the row. The order follows the level numbers, read as level - 1. If kLevelCount grew without a
// new label here, the missing entry would be a null pointer, from which no string may be built.
constexpr const char* kLevelLabels[kLevelCount] = {
    "<tr><td><b>1:Easy</b></td>",
    "<tr><td><b>2:Cold Day</b></td>",
    "<tr><td><b>3:Hard</b></td>",
    "<tr><td><b>4:Wild</b></td>",
};

// Sums the level's places, an empty place adding 0: 1200, 900 and 0 give 2100. The table and the
// hidden form fields both take their total from here, so what the player sees is what is posted.
int LevelTotal(const HighScoreTable& scores, int level) {
  int total = 0;
  for (int rank = 1; rank <= kRankCount; ++rank) total += scores.At(level, rank).score;
  return total;
}

// Expects level in 1..kLevelCount, since it indexes the labels without a check.
void AddLevelRow(std::vector<std::string>& page, const HighScoreTable& scores, int level) {
  page.push_back(kLevelLabels[level - 1]);
  for (int rank = 1; rank <= kRankCount; ++rank) {
    const HighScoreEntry& entry = scores.At(level, rank);
    // The cell opened here is closed by the ")</td>" of the next entry pushed, so the two pushes
    // must stay together and in this order.
    page.push_back("<td><b>" + FourDigits(entry.score) + "</b><br>");
    std::string when = "(";  // built by appends: GCC 12 warns falsely of an overlap on "(" + ...
    when += HtmlEscape(ShownStamp(entry.date));
    when += ' ';
    when += HtmlEscape(ShownStamp(entry.time));
    when += ")</td>";
    page.push_back(std::move(when));
  }
  page.push_back("<td><b><FONT SIZE=\"+1\" COLOR=\"YELLOW\">" + FourDigits(LevelTotal(scores, level)) +
                 "</font></b></td></tr>");
  page.push_back("</font></tr>");
}

// Puts name and value between the quotes unchanged: a caller must escape text first, as a double
// quote in it would end the attribute early.
std::string Hidden(const std::string& name, const std::string& value) {
  return "<INPUT TYPE=\"hidden\" NAME=\"" + name + "\" VALUE=\"" + value + "\">";
}

}  // namespace

// The host goes in as given, so it must be bare: no scheme and no slash at the end.
std::string StationAddress(std::string_view host) {
  return "http://" + std::string(host) + "/freesoft/cgi-bin97/vormika.cgi";
}

std::string FourDigits(int value) {
  char text[16];
  // The width is a minimum: 75 gives "0075", 12345 stays "12345". The buffer holds any 32-bit int
  // with its sign and the closing null.
  std::snprintf(text, sizeof text, "%04d", value);
  return text;
}

std::vector<std::string> UploadPageLines(const HighScoreTable& scores, const UploadSettings& settings,
                                         std::string_view stationHost) {
  // Built once, so that the link, the address shown as text and the form's ACTION agree.
  const std::string station = StationAddress(stationHost);
  std::vector<std::string> page = {
      "<HTML>",
      "<HEAD>",
      "<TITLE>Zelvar Sports Vormika High Score Upload</TITLE>",
      "</HEAD>",
      "<BODY BGCOLOR=\"#123456\" TEXT=\"#CCCCCC\" LINK=\"#00ffff\" VLINK=\"#ff00ff\">",
      "<center><FONT SIZE=\"-1\">",
      "High Score Stations:",
      "<A HREF=\"" + station + "\">Vormika</a><br>",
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
      "「<a href=\"" + station + "\"><b>Vormika High Score Station</b></a>(" + station +
          ")」にハイスコアのアップロードが可能です。<br>",
      "インターネットへのTCP/IP接続が確立していること(例えばダイヤルアップ接続が立ち上がっていること)を確認してから操作してね。<br>",
      "レベル毎に<b>上位3回の合計スコア</b>が対象です。<br>",
      "<p>",
      "<FONT SIZE=\"+2\" COLOR=\"WHITE\"><i><b>ハイスコアアップロード</b></i></font><BR>",
      "<p>",
      "<center>",
      "<table border=\"2\">",
      "<tr><th>Level</th><th>(1)</th><th>(2)</th><th>(3)</th>",
      "<th><FONT SIZE=\"+1\" COLOR=\"YELLOW\">Score</font></th>",
  };
  // Easy always has its row; a higher level shows only once it holds a score.
  for (int level = 1; level <= kLevelCount; ++level) {
    // Rank 1 alone decides, so a level whose first place is 0 gets no row.
    if (level == 1 || scores.At(level, 1).score > 0) AddLevelRow(page, scores, level);
  }
  // Closes the table that the first block left open for the level rows. The form opened here stays
  // open, because the hidden fields pushed below are posted only if they stand before its end tag.
  page.insert(page.end(), {
      "</table>",
      "</center>",
      "<p>",
      "上記をアップロードします。下のフォームに必要事項を入力してUPLOAD!ボタンを押してください。<br>",
      "もし入力をミスってアップロードしても、やり直せば上書きされるので大丈夫。<br>",
      "<p>",
      "<FORM METHOD=\"POST\" ACTION=\"" + station + "\" onSubmit=\"alert('Thank you!')\">",
      "<center>",
      "<table>",
      "<tr><td align=\"right\">お名前(ハンドル名):</td><td><INPUT SIZE=\"60\" TYPE=\"text\" NAME=\"name1\"  VALUE=\"" +
          HtmlEscape(settings.UploadName) + "\"></td></tr>",
      "<tr><td align=\"right\">メールアドレス(あれば):</td><td><INPUT SIZE=\"60\" TYPE=\"text\" NAME=\"mail1\" VALUE=\"" +
          HtmlEscape(settings.UploadMail) + "\"></td></tr>",
      "<tr><td align=\"right\">ホームページのURL(あれば):</td><td><INPUT SIZE=\"60\" TYPE=\"text\" NAME=\"url1\" VALUE=\"" +
          HtmlEscape(settings.UploadURL) + "\"></td></tr>",
      "</table>",
  });
  // The form carries all four levels, whatever the table above shows.
  page.push_back(Hidden("version", std::string(kUploadVersion)));
  for (int level = 1; level <= kLevelCount; ++level) {
    // One digit after the field's name means a level, two mean level and rank: "score2" is the
    // total of level 2, "score23" its third place. This stays unambiguous only while levels and
    // ranks have one digit; a level 12 would share "score12" with level 1, rank 2.
    const std::string l = std::to_string(level);
    page.push_back(Hidden("score" + l, FourDigits(LevelTotal(scores, level))));
    for (int rank = 1; rank <= kRankCount; ++rank) {
      const HighScoreEntry& entry = scores.At(level, rank);
      const std::string lk = l + std::to_string(rank);
      page.push_back(Hidden("score" + lk, FourDigits(entry.score)));
      // Bounded like the table: the station takes a date and a time of the stored form only, cut or not.
      page.push_back(Hidden("date" + lk, HtmlEscape(ShownStamp(entry.date))));
      page.push_back(Hidden("time" + lk, HtmlEscape(ShownStamp(entry.time))));
    }
  }
  page.insert(page.end(), {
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
  });
  return page;
}

std::string UploadPageBytes(const HighScoreTable& scores, const UploadSettings& settings,
                            std::string_view stationHost) {
  std::string text;
  for (const std::string& line : UploadPageLines(scores, settings, stationHost)) {
    text += line;
    text += "\r\n";
  }
  // Encoding comes last and over the whole text, since the lines are joined and escaped as UTF-8.
  return EncodeCp932(text);
}

}  // namespace vormika
