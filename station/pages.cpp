// HTML and JSON writers of the station.
#include "station/pages.h"

#include <charconv>
#include <cstdio>

#include "station/pages_verified.h"
#include "text/html_escape.h"

namespace vormika::station {
namespace {

// Builds the station's HTML pages and JSON answers as strings from results the store has already
// delivered. An HTML page starts with Head, gets its body appended piece by piece and ends with
// kFoot; the JSON writers put nested objects together from LevelJson and JsonString. Text from
// players is escaped at the point where it is appended, so callers pass it raw. CursorText and
// ParseCursor are the two ends of paging: the key of a page's first or last row goes out in a link
// and comes back as a query value. The functions share no changing state.
std::string FourDigits(int value) {
  if (value >= 0 && value <= 9999) {  // every score and total: no formatting machinery per cell
    const char text[4] = {static_cast<char>('0' + value / 1000), static_cast<char>('0' + value / 100 % 10),
                          static_cast<char>('0' + value / 10 % 10), static_cast<char>('0' + value % 10)};
    // The length is given because text has no terminating zero. 75 becomes "0075": 75 / 1000 is 0,
    // 75 / 100 % 10 is 0, then 7 and 5.
    return std::string(text, 4);
  }
  char text[16];
  std::snprintf(text, sizeof text, "%04d", value);
  return text;
}

// Leaves body and html open, so a page built on it must end with kFoot. The document is declared
// Japanese, which is why the refusal and message pages mark their English paragraphs with
// lang="en".
std::string Head(std::string_view title) {
  return "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width\">\n<title>" +
         HtmlEscape(title) + "</title>\n<link rel=\"stylesheet\" href=\"" + std::string(kStylePath) +
         "\">\n<link rel=\"icon\" href=\"" + std::string(kIconPath) + "\" type=\"image/svg+xml\">\n</head>\n<body>\n";
}

constexpr std::string_view kFoot = "</body>\n</html>\n";

std::string StandingsLink() {
  return "<p><a href=\"" + std::string(kStationPath) + "\">ランキングを見る / See the standings</a></p>\n";
}

// A name as the player wrote it, isolated so that its direction cannot reorder the text around it.
std::string Isolated(std::string_view text) { return "<bdi>" + HtmlEscape(text) + "</bdi>"; }

// A player's name, linked to the home page only when it is http or https (the checks allowed nothing else);
// the link isolated with the name, as is the address shown as its title. Appended: one per row of a page.
void AppendNameCell(std::string& html, const std::string& name, const std::string& url) {
  html += "<bdi>";
  // The href takes what LinkUrl returns, not the stored address. When that is empty, the name is
  // shown without a link.
  const std::string link = url.empty() ? std::string() : LinkUrl(url);
  if (!link.empty()) {
    html += "<a href=\"";
    AppendHtmlEscaped(html, link);
    html += "\" rel=\"nofollow noopener\">";
    AppendHtmlEscaped(html, name);
    html += "</a>";
  } else {
    AppendHtmlEscaped(html, name);
  }
  html += "</bdi>";
}

// Percent-encodes a name for a link, byte by byte, so a UTF-8 character of several bytes becomes
// several escapes: é is C3 A9 and gives "%C3%A9".
std::string QueryEscape(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: as a signed char, a byte above 127 would be negative and c >> 4
  // would index in front of kHex.
  for (unsigned char c : text) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
        c == '.') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

}  // namespace

// The class names here must match those the page writers put out, such as "you", "total", "name"
// and "standings". The labels beside marks are moved off the screen instead of hidden with
// display:none, so that screen readers still read them.
std::string_view PageStyle() {
  return "body{background:#123456;color:#ccc;font-family:sans-serif}a{color:#0ff}"
         "table{border-collapse:collapse}td,th{border:1px solid #567;padding:2px 6px}"
         "tr.you{background:#345678}.total{color:yellow;font-weight:bold}.verified{color:#7f7}.replayed{color:#bbb}"
         ".verified .label,.replayed .label{position:absolute;left:-9999px}"
         // On a phone a wide table scrolls by itself, never the whole page.
         "table.standings{display:block;max-width:100%;overflow-x:auto}td.name{overflow-wrap:anywhere}"
         "input{max-width:100%}@media(max-width:600px){td,th{padding:2px 3px;font-size:0.85em}}\n";
}

std::string_view LevelLabel(int level) {
  static constexpr std::string_view kLabels[] = {"1:Easy", "2:Cold Day", "3:Hard", "4:Wild"};
  // The range test uses kLevels while the array has four entries, so a larger kLevels needs more
  // labels here. A level outside the range gives "?" instead of a read past the array.
  return level >= 1 && level <= kLevels ? kLabels[level - 1] : "?";
}

std::string CursorText(const RankKey& key) { return std::to_string(key.total) + "." + std::to_string(key.seq); }

// Takes text from a request, so anything but two whole numbers around a dot gives nullopt.
// "2850.17" has its dot at 4 and gives total 2850 and seq 17.
std::optional<RankKey> ParseCursor(std::string_view text) {
  const std::size_t dot = text.find('.');
  // The limits allow up to four characters before the dot and up to 18 after it. The texts ".17"
  // and "2850." are refused here as well.
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == text.size() || dot > 4 || text.size() - dot > 19)
    return std::nullopt;
  RankKey key;
  const char* end = text.data() + dot;
  auto [p1, e1] = std::from_chars(text.data(), end, key.total);
  auto [p2, e2] = std::from_chars(end + 1, text.data() + text.size(), key.seq);
  // Both numbers must use up their part completely; otherwise "28x.17" would pass as total 28.
  if (e1 != std::errc() || p1 != end || e2 != std::errc() || p2 != text.data() + text.size()) return std::nullopt;
  if (key.total < 0 || key.total > 3000 || key.seq < 0) return std::nullopt;
  return key;
}

// Expects the places and the upload's levels under the same index, level minus one.
std::string UploadAnswerPage(const Upload& upload, const SubmitResult& result) {
  std::string html = Head("Vormika High Score Station");
  html += "<h1>アップロードしました / Upload stored</h1>\n<p>" + Isolated(upload.name) + "</p>\n";
  if (!result.replaced.empty()) {
    html += "<p class=\"replaced\">「" + Isolated(result.replaced) + "」の登録を置き換えました / This upload replaced the entry \"" +
            Isolated(result.replaced) + "\"";
    // Similar names are mentioned only together with a replaced entry; without one, sharing is not
    // shown.
    if (result.sharing > 0)
      html += " (" + std::to_string(result.sharing) + " 件の似た名前の登録はそのままです / " +
              std::to_string(result.sharing) + " other entries with a name that looks the same are kept)";
    html += "</p>\n";
  }
  if (upload.mail.empty())
    html += "<p class=\"no-mail\">この名前を自分のものにするにはメールアドレスを設定してください（デスクトップ版は "
            "Set Name/Mail/URL、ブラウザ版はアップロード欄の「メールアドレス」） / Set a mail to keep this name yours: in "
            "Set Name/Mail/URL on the desktop, or in the upload form's Mail field in the browser.</p>\n";
  html += "<table>\n"
          "<tr><th>Level</th><th>順位 Place</th><th>合計 Total</th></tr>\n";
  for (int l = 1; l <= kLevels; ++l) {
    // A place of 0 means the level has no place to show, so it gets no row.
    if (result.places[l - 1] == 0) continue;
    // The name is escaped twice, in this order: first for the query string, then for the
    // attribute. The "&amp;" reaches the server as a plain "&" because the browser decodes the
    // attribute first.
    html += "<tr><td><a href=\"" + std::string(kStationPath) + "?level=" + std::to_string(l) + "&amp;name=" +
            HtmlEscape(QueryEscape(upload.name)) + "\">" + std::string(LevelLabel(l)) + "</a></td><td>" +
            std::to_string(result.places[l - 1]) + "</td><td class=\"total\">" +
            FourDigits(upload.levels[l - 1].total) + "</td></tr>\n";
  }
  html += "</table>\n" + StandingsLink();
  return html += kFoot;
}

std::string RefusalPage(const Refusal& refusal) {
  std::string html = Head("Vormika High Score Station");
  // A refusal that concerns no single field has an empty one, and the prefix then vanishes in both
  // languages.
  const std::string field = refusal.field.empty() ? "" : "「" + HtmlEscape(refusal.field) + "」: ";
  const std::string fieldEn = refusal.field.empty() ? "" : "Field \"" + HtmlEscape(refusal.field) + "\": ";
  // The full stops and the sentence that nothing was stored are added here, so the texts in a
  // Refusal come without a final stop. A refusal may be shown through this page only when nothing
  // was stored.
  html += "<h1>アップロードできませんでした</h1>\n<p lang=\"ja\">" + field + HtmlEscape(refusal.japanese) +
          "。何も保存していません。</p>\n<h2 lang=\"en\">Upload refused</h2>\n<p lang=\"en\">" + fieldEn +
          HtmlEscape(refusal.english) + ". Nothing was stored.</p>\n" + StandingsLink();
  return html += kFoot;
}

Refusal MailMismatchRefusal() {
  return {"mail1", "この名前は別のメールアドレスで登録されています。登録したときと同じメールアドレスでアップロードしてください",
          "this name is held by an entry stored with another mail address; only an upload with that same address "
          "can replace it"};
}

// Writes the sections in the order given. The caller chooses levels, rows and paging; nothing is
// sorted or filtered here.
std::string StandingsPageHtml(const std::vector<LevelSection>& sections, std::string_view notFound) {
  std::string html = Head("Vormika High Score Station");
  const std::string path(kStationPath);
  html += "<h1>Vormika High Score Station</h1>\n"
          "<p>レベル毎に上位3回の合計スコアで順位を決めています。/ Per level, the sum of the best three scores counts.</p>\n"
          "<p><a id=\"play\" href=\"/play/\">ブラウザで遊ぶ / Play in the browser</a></p>\n"
          "<form method=\"get\" action=\"" + path + "\" accept-charset=\"UTF-8\">"
          "<label>名前で検索 / Search by name: <input name=\"name\" size=\"30\" maxlength=\"64\"></label> "
          "<input type=\"submit\" value=\"検索 / Search\"></form>\n"
          "<p><a href=\"" + path + "?verified=1\">検証済みのスコアだけを見る / Verified scores only</a></p>\n" +
          MarksExplainedHtml();
  if (!notFound.empty())
    html += "<p>「" + Isolated(notFound) + "」は見つかりませんでした / No entry named \"" + Isolated(notFound) + "\"</p>\n";
  for (const LevelSection& section : sections) {
    const std::string l = std::to_string(section.level);
    // Carried into the heading and paging links, so that a reader of the verified standings stays
    // in them. It is already escaped for an attribute.
    const std::string only = section.verified ? "&amp;verified=1" : "";
    html += "<h2 id=\"level" + l + "\"><a href=\"" + path + "?level=" + l + only + "\">" +
            std::string(LevelLabel(section.level)) + "</a></h2>\n";
    // Skipping the rest also keeps the paging links below from calling front() or back() on an
    // empty list.
    if (section.page.rows.empty()) {
      html += "<p>まだ誰もいません / No one yet</p>\n";
      continue;
    }
    html += "<table class=\"standings\" data-level=\"" + l +
            "\">\n<tr><th>順位 Place</th><th>名前 Name</th><th>(1)</th><th>(2)</th><th>(3)</th><th>合計 Total</th></tr>\n";
    // 400 bytes a row is an estimate that saves repeated regrowth while the rows are appended. A
    // longer row still fits, since the string grows as needed.
    html.reserve(html.size() + 400 * section.page.rows.size());
    for (const Standing& row : section.page.rows) {
      // The own row is found by exact comparison, so you must hold the name as stored and not as
      // typed into the search.
      const bool you = section.you && *section.you == row.name;
      html += you ? "<tr class=\"you\">" : "<tr>";
      html += "<td class=\"place\">";
      html += std::to_string(row.place);
      html += "</td><td class=\"name\">";
      AppendNameCell(html, row.name, row.url);
      html += MarkHtml(row.level);
      html += "</td>";
      for (int k = 0; k < kPlaces; ++k) {
        const Place& place = row.level.places[k];
        html += "<td><b>";
        // ReplayLinkHtml and MarkHtml return markup that is appended as it is, so whatever they
        // put in must already be escaped there.
        html += ReplayLinkHtml(row.level, k, FourDigits(place.score));
        html += "</b><br>(";
        AppendHtmlEscaped(html, place.date);
        html += ' ';
        AppendHtmlEscaped(html, place.time);
        html += ")</td>";
      }
      html += "<td class=\"total\">";
      html += FourDigits(row.level.total);
      html += "</td></tr>\n";
    }
    html += "</table>\n";
    // The links carry the keys of the rows at the page's edges: the first row's for "before", the
    // last row's for "after". A last row with total 1500 and seq 42 gives "after=1500.42".
    if (section.paged && (section.page.more_before || section.page.more_after)) {
      html += "<p>";
      if (section.page.more_before)
        html += "<a rel=\"prev\" href=\"" + path + "?level=" + l + only + "&amp;before=" +
                CursorText(section.page.rows.front().key) + "\">前へ / Previous</a> ";
      if (section.page.more_after)
        html += "<a rel=\"next\" href=\"" + path + "?level=" + l + only + "&amp;after=" +
                CursorText(section.page.rows.back().key) + "\">次へ / Next</a>";
      html += "</p>\n";
    }
  }
  return html += kFoot;
}

std::string MessagePage(std::string_view japanese, std::string_view english) {
  std::string html = Head("Vormika High Score Station");
  html += "<p lang=\"ja\">" + HtmlEscape(japanese) + "</p>\n<p lang=\"en\">" + HtmlEscape(english) + "</p>\n" +
          StandingsLink();
  return html += kFoot;
}

// Returns the text with its quotes. Bytes from 0x80 up pass unchanged, so the result is valid
// UTF-8 only if the input was.
std::string JsonString(std::string_view utf8) {
  std::string out = "\"";
  // With a signed char, the bytes of Japanese text would be negative, count as below 0x20 and be
  // written as control escapes.
  for (unsigned char c : utf8) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Markup characters as escapes, so the JSON is safe even if a browser takes it for HTML.
      case '<': out += "\\u003c"; break;
      case '>': out += "\\u003e"; break;
      case '&': out += "\\u0026"; break;
      default:
        if (c < 0x20) {
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out += '"';
}

namespace {

// Returns members without braces around them, so that the callers can put place, name or level in
// front within the same object. Scores are plain numbers here, since JSON allows no leading zeros
// as in FourDigits.
std::string LevelJson(const Level& level) {
  std::string json = "\"total\":" + std::to_string(level.total) + ",\"scores\":[";
  for (int k = 0; k < kPlaces; ++k) {
    const Place& p = level.places[k];
    if (k) json += ',';
    json += "{\"score\":" + std::to_string(p.score) + ",\"date\":" + JsonString(p.date) +
            ",\"time\":" + JsonString(p.time) + "}";
  }
  json += "]";
  // No comma is written before this part, so VerifiedJson must bring its own or return nothing.
  return json += VerifiedJson(level);
}

}  // namespace

std::string StandingsJson(int level, const StandingsPage& page) {
  std::string json = "{\"level\":" + std::to_string(level) + ",\"label\":" + JsonString(LevelLabel(level)) +
                     ",\"entries\":[";
  for (std::size_t i = 0; i < page.rows.size(); ++i) {
    const Standing& row = page.rows[i];
    if (i) json += ',';
    json += "{\"place\":" + std::to_string(row.place) + ",\"name\":" + JsonString(row.name) +
            ",\"url\":" + JsonString(row.url) + "," + LevelJson(row.level) + "}";
  }
  json += "],\"next\":";
  // "next" and "previous" hold cursors in the form ParseCursor reads, or null. The test for rows
  // comes before back() and front(), which need at least one row.
  json += page.more_after && !page.rows.empty() ? JsonString(CursorText(page.rows.back().key)) : "null";
  json += ",\"previous\":";
  json += page.more_before && !page.rows.empty() ? JsonString(CursorText(page.rows.front().key)) : "null";
  return json += "}\n";
}

std::string PlayerJson(const PlayerEntry& entry) {
  std::string json = "{\"name\":" + JsonString(entry.name) + ",\"url\":" + JsonString(entry.url) +
                     ",\"uploaded\":" + JsonString(entry.uploaded_at) + ",\"levels\":[";
  // The loop index cannot tell whether a comma is due, because levels without a place are skipped:
  // with places at levels 2 and 4 only, the comma belongs before level 4. With no places at all,
  // "levels" is an empty array.
  bool first = true;
  for (int l = 1; l <= kLevels; ++l) {
    if (entry.places[l - 1] == 0) continue;
    if (!first) json += ',';
    first = false;
    json += "{\"level\":" + std::to_string(l) + ",\"place\":" + std::to_string(entry.places[l - 1]) + "," +
            LevelJson(entry.levels[l - 1]) + "}";
  }
  return json += "]}\n";
}

}  // namespace vormika::station
