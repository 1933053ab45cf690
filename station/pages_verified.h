// The pieces of the standings that show a verified level: its mark and the links that play its throws again.
#pragma once

#include <string>
#include <string_view>

#include "station/upload_form.h"

namespace vormika::station {

inline constexpr std::string_view kPlayPath = "/play/";

// The mark after a verified entry's name.
std::string VerifiedMarkHtml();

// A score cell's text, linked to the browser version playing the throw back when the level is verified.
std::string ReplayLinkHtml(const Level& level, int place, const std::string& scoreText);

// ,"verified":true|false and, for a verified level, ,"replays":[...] with the links to play them.
std::string VerifiedJson(const Level& level);

}  // namespace vormika::station
