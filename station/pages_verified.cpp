// HTML and JSON of verified levels. Replays are base64url text, so they stand in a URL and an attribute as
// they are; anything else is refused before it is stored, and escaped here all the same.
#include "station/pages_verified.h"

#include "station/pages.h"
#include "text/html_escape.h"

namespace vormika::station {

// The first test needs both flags, so the second is reached with verified set only for a level
// whose ice was not dealt. When neither holds, the empty string leaves the name without a mark.
std::string MarkHtml(const Level& level) {
  if (level.verified && level.dealt)
    return " <span class=\"verified\" title=\"検証済み: ステーションが配った氷で一度だけ、時間内に、人の手の速さで投げた投球をリプレイで確認 / "
           "Verified: every throw replayed, on ice the station dealt, once, in its time, at a hand's pace\">"
           "&#x2714;<span class=\"label\">検証済み verified</span></span>";
  if (level.verified)
    return " <span class=\"replayed\" title=\"再生確認のみ: 配られた氷の前の記録 / Replayed only: uploaded before the "
           "station dealt the ice\">&#x21BB;<span class=\"label\">再生確認 replayed</span></span>";
  return "";
}

// The 10 minutes are written into both languages here and not taken from kRunLifetimeMs, so a
// change of that constant needs this text changed with it.
std::string MarksExplainedHtml() {
  return "<p class=\"marks\">&#x2714; 検証済み: どの投球もステーションが配った氷の上で、一度だけ、配られてから10分以内に、"
         "人の手で出せる速さの操作で投げられ、ゲームの中核でリプレイして同じ結果になりました。"
         "操作をプログラムが選ばなかったことまでは証明できません。 / "
         "&#x2714; Verified: every throw was played on ice the station dealt, once, within 10 minutes of the deal, with "
         "inputs at a hand's pace, and replayed by the game's core to the same end. It cannot prove that no program "
         "chose the inputs.</p>\n"
         "<p class=\"marks\">&#x21BB; 再生確認: 氷を配る前に検証された記録で、リプレイの一致だけを確認しています。"
         "印のない記録はフォームや、ステーションにつながらずに遊んだ投球からのもので、検証されていません。 / "
         "&#x21BB; Replayed: verified before the station dealt the ice; only the replay was checked. Entries without a "
         "mark came from the form, or from throws played without the station, and are not verified.</p>\n";
}

// place counts from 0 here, unlike the places from 1 in run_upload.cpp. scoreText goes into the
// page unescaped, so it must already be fit for HTML.
std::string ReplayLinkHtml(const Level& level, int place, const std::string& scoreText) {
  const std::string& replay = level.replays[place];
  if (!level.verified || replay.empty()) return scoreText;
  return "<a class=\"replay\" href=\"" + std::string(kPlayPath) + "?replay=" + HtmlEscape(replay) +
         "\" title=\"この投球を見る / Watch this throw\">" + scoreText + "</a>";
}

// Returns a fragment that starts with a comma, so it must follow another member inside an open
// object.
std::string VerifiedJson(const Level& level) {
  if (!level.verified) return ",\"verified\":false";
  std::string json = level.dealt ? ",\"verified\":true,\"replays\":[" : ",\"verified\":false,\"replayed\":true,\"replays\":[";
  // An empty place keeps its slot as null, so the positions still match the places: with a replay
  // for the first place only, the list is one link, null, null.
  for (int k = 0; k < kPlaces; ++k) {
    if (k) json += ',';
    json += level.replays[k].empty() ? "null" : JsonString(std::string(kPlayPath) + "?replay=" + level.replays[k]);
  }
  return json += "]";
}

}  // namespace vormika::station
