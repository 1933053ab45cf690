// The upload page "vormikau.htm": the high scores shown as a table and a form that posts them to the station.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "game/high_scores.h"
#include "settings/upload_settings.h"
#include "text/html_escape.h"

namespace vormika {

// The station's CGI script: "http://" + host + "/freesoft/cgi-bin97/vormika.cgi".
std::string StationAddress(std::string_view host);

// A score or total as at least four digits, "0000" for 0.
std::string FourDigits(int value);

// The page's lines in UTF-8, without line ends.
std::vector<std::string> UploadPageLines(const HighScoreTable& scores, const UploadSettings& settings,
                                         std::string_view stationHost);

// The page file's bytes: every line followed by CR LF, in code page 932, no byte-order mark.
std::string UploadPageBytes(const HighScoreTable& scores, const UploadSettings& settings,
                            std::string_view stationHost);

}  // namespace vormika
