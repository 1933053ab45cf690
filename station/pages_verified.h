// The pieces of the standings that show a verified level: its mark and the links that play its throws again.
#pragma once

#include <string>
#include <string_view>

#include "station/upload_form.h"

namespace vormika::station {

inline constexpr std::string_view kPlayPath = "/play/";

// The mark after an entry's name: ✔ for a level verified on dealt runs, "replayed" for one verified before runs
// were dealt, nothing for the form's.
std::string MarkHtml(const Level& level);

// The lines of the standings page that say what each mark means, and why the form's entries have none.
std::string MarksExplainedHtml();

// A score cell's text, linked to the browser version playing the throw back when the level is verified.
std::string ReplayLinkHtml(const Level& level, int place, const std::string& scoreText);

// ,"verified":true|false (true only on dealt runs), ,"replayed":true for a level verified before runs were dealt,
// and for either, ,"replays":[...] with the links to play them.
std::string VerifiedJson(const Level& level);

}  // namespace vormika::station
