// What the upload page is made from besides the scores: the player's details and the browser paths.
#pragma once

#include <array>
#include <string>

namespace vormika {

struct UploadSettings {
  std::string UploadName = "emanon";
  std::string UploadMail = "@";
  std::string UploadURL = "http://";
  // Entry 0 is the user's browser (saved as "BrouserLocation"); 1..4 are fixed candidates.
  std::array<std::string, 5> BrowserPaths{};
};

}  // namespace vormika
