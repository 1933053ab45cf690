// HTML and JSON of verified levels. Replays are base64url text, so they stand in a URL and an attribute as
// they are; anything else is refused before it is stored, and escaped here all the same.
#include "station/pages_verified.h"

#include "station/pages.h"
#include "text/html_escape.h"

namespace vormika::station {

std::string VerifiedMarkHtml() {
  return " <span class=\"verified\" title=\"検証済み: 全投球をリプレイで確認 / Verified: every throw replayed\">"
         "&#x2714;<span class=\"label\">検証済み verified</span></span>";
}

std::string ReplayLinkHtml(const Level& level, int place, const std::string& scoreText) {
  const std::string& replay = level.replays[place];
  if (!level.verified || replay.empty()) return scoreText;
  return "<a class=\"replay\" href=\"" + std::string(kPlayPath) + "?replay=" + HtmlEscape(replay) +
         "\" title=\"この投球を見る / Watch this throw\">" + scoreText + "</a>";
}

std::string VerifiedJson(const Level& level) {
  if (!level.verified) return ",\"verified\":false";
  std::string json = ",\"verified\":true,\"replays\":[";
  for (int k = 0; k < kPlaces; ++k) {
    if (k) json += ',';
    json += level.replays[k].empty() ? "null" : JsonString(std::string(kPlayPath) + "?replay=" + level.replays[k]);
  }
  return json += "]";
}

}  // namespace vormika::station
