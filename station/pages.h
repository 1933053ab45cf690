// The station's pages: HTML (UTF-8, everything a player sent escaped) and JSON.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "station/store.h"
#include "station/upload_form.h"

namespace vormika::station {

inline constexpr std::string_view kStationPath = "/freesoft/cgi-bin97/vormika.cgi";

// The pages' stylesheet, served on its own (the pages' policy allows no inline style), and their icon.
inline constexpr std::string_view kStylePath = "/station.css";
inline constexpr std::string_view kIconPath = "/favicon.svg";
std::string_view PageStyle();

// "1:Easy", "2:Cold Day", "3:Hard", "4:Wild".
std::string_view LevelLabel(int level);

// A page key as text for next/previous links and the API: "<total>.<seq>".
std::string CursorText(const RankKey& key);
std::optional<RankKey> ParseCursor(std::string_view text);

// The answer to an accepted upload: the place at each level and a link to the standings.
std::string UploadAnswerPage(const Upload& upload, const SubmitResult& result);

// A refusal, Japanese first and English below, naming the field and the reason.
std::string RefusalPage(const Refusal& refusal);

// The refusal when the name's entry was stored with another mail.
Refusal MailMismatchRefusal();

// One level's table for the standings page, with the player's own row marked when you is set.
struct LevelSection {
  int level = 1;
  StandingsPage page;
  std::optional<std::string> you;
  bool paged = false;  // show next / previous links
  bool verified = false;  // verified entries alone; the links keep to them
};

// The standings: the given level sections under a search form, and the name searched for when none was found.
std::string StandingsPageHtml(const std::vector<LevelSection>& sections, std::string_view notFound);

// A short page for errors that are not refusals of an upload (404, 429, 503, ...).
std::string MessagePage(std::string_view japanese, std::string_view english);

std::string JsonString(std::string_view utf8);
std::string StandingsJson(int level, const StandingsPage& page);
std::string PlayerJson(const PlayerEntry& entry);

}  // namespace vormika::station
