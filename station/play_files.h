// The browser version of the game at /play/: its files, built into the station's program.
#pragma once

#include <optional>
#include <string_view>

#include "station/station.h"

namespace vormika::station {

inline constexpr std::string_view kPlayPath = "/play/";

// The answer for a GET of a path under /play (the page, or a file named by its content's hash), or nullopt
// when the path is not one of them. gzip: the client accepts gzip-encoded bodies.
std::optional<Response> PlayFile(std::string_view path, bool gzip);

// Whether an Accept-Encoding value admits gzip (and does not refuse it with q=0).
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace vormika::station
