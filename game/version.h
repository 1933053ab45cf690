// The version the high-score form names in its "version" field, on the desktop's page and the browser's alike;
// the station keeps it with each upload.
#pragma once

#include <string_view>

namespace vormika {

inline constexpr std::string_view kUploadVersion = "1.10";

}  // namespace vormika
