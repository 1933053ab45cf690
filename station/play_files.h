// The browser version of the game at /play/: its files, built into the station's program.
#pragma once

#include <optional>
#include <string_view>

#include "station/station.h"

namespace vormika::station {

inline constexpr std::string_view kPlayPath = "/play/";

// Every page and answer of the station: scripts, styles, pictures, sounds, the core, the install manifest and
// the offline worker from this station only; WebAssembly may be compiled; forms post only back here; no
// framing by another site.
inline constexpr std::string_view kPagePolicy =
    "default-src 'none'; script-src 'self' 'wasm-unsafe-eval'; style-src 'self'; img-src 'self'; "
    "media-src 'self'; connect-src 'self'; manifest-src 'self'; worker-src 'self'; form-action 'self'; "
    "base-uri 'none'; frame-ancestors 'none'";

// The standings pages' stylesheet and icon (kStylePath, kIconPath), or nullopt for another path.
std::optional<Response> StationFile(std::string_view path);

// The answer for a GET of a path under /play (the page, or a file named by its content's hash), or nullopt
// when the path is not one of them. gzip: the client accepts gzip-encoded bodies.
std::optional<Response> PlayFile(std::string_view path, bool gzip);

// Whether an Accept-Encoding value admits gzip (and does not refuse it with q=0).
bool AcceptsGzip(std::string_view acceptEncoding);

}  // namespace vormika::station
