// Serves the browser version's files from the table the build made of them.
#include "station/play_files.h"

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>

#include "station/pages.h"

namespace vormika::station {

namespace {

// Rows are filled by position, as in the one-row table below, so the order of these fields must
// match the table that is included.
struct PlayFileEntry {
  const char* name;
  const char* type;
  bool hashed;  // named by its content: never changes under that name
  const unsigned char* bytes;
  std::size_t size;
  const unsigned char* gzip;  // nullptr when not worth it
  std::size_t gzipSize;
};

#ifdef VORMIKA_PLAY_FILES
#include VORMIKA_PLAY_FILES
#else
// An array needs at least one row; its null bytes make PlayFile pass over it, so every path under
// /play/ then answers nullopt.
static const PlayFileEntry kPlayFiles[] = {{"", "", false, nullptr, 0, nullptr, 0}};  // not built
#endif

// The cast to unsigned char matters: tolower is undefined for most negative values, which a plain
// char above 127 can give.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Walks the comma-separated list and lets the first item naming gzip or * decide. For "br,
// gzip;q=0.5" it passes over br, then finds a q that is not zero and returns true; an empty value
// returns false.
bool AcceptsGzip(std::string_view acceptEncoding) {
  const std::string value = Lower(acceptEncoding);
  std::size_t start = 0;
  while (start <= value.size()) {
    std::size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    std::string_view item = std::string_view(value).substr(start, end - start);
    const std::size_t semi = item.find(';');
    std::string_view coding = item.substr(0, semi);
    while (!coding.empty() && coding.front() == ' ') coding.remove_prefix(1);
    while (!coding.empty() && coding.back() == ' ') coding.remove_suffix(1);
    if (coding == "gzip" || coding == "*") {
      std::string params(semi == std::string_view::npos ? "" : item.substr(semi + 1));
      params.erase(std::remove(params.begin(), params.end(), ' '), params.end());
      // q=0, q=0.0, q=0.00 ... refuse it
      const bool refused = params.rfind("q=0", 0) == 0 && params.find_first_not_of("0.", 2) == std::string::npos;
      return !refused;
    }
    start = end + 1;
  }
  return false;
}

std::optional<Response> PlayFile(std::string_view path, bool gzip) {
  // Without the trailing slash a browser would resolve the page's relative links against the root,
  // so the bare path is redirected.
  if (path == "/play") return Response{301, "text/html; charset=utf-8", "", {{"Location", std::string(kPlayPath)}}, ""};
  if (path.substr(0, kPlayPath.size()) != kPlayPath) return std::nullopt;
  std::string_view name = path.substr(kPlayPath.size());
  if (name.empty()) name = "index.html";
  for (const PlayFileEntry& f : kPlayFiles) {
    if (!f.bytes || name != f.name) continue;
    Response r{200, f.type, {}, {}, {}};
    const bool zipped = gzip && f.gzip;
    r.body.assign(reinterpret_cast<const char*>(zipped ? f.gzip : f.bytes), zipped ? f.gzipSize : f.size);
    if (zipped) r.headers.emplace_back("Content-Encoding", "gzip");
    // Sent with the plain body too whenever a gzip one exists, so a cache does not hand one
    // client's encoding to another.
    if (f.gzip) r.headers.emplace_back("Vary", "Accept-Encoding");
    // 31536000 seconds is 365 days, which suits only names made from the content. A file under a
    // fixed name is checked again before each use, or a browser could keep running an old one.
    r.headers.emplace_back("Cache-Control", f.hashed ? "public, max-age=31536000, immutable" : "no-cache");
    r.headers.emplace_back("Content-Security-Policy", std::string(kPagePolicy));
    r.headers.emplace_back("Cross-Origin-Opener-Policy", "same-origin");
    return r;
  }
  return std::nullopt;
}

// A target: the house's rings around the button, in the pages' own colours.
constexpr std::string_view kIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 32 32\">"
    "<rect width=\"32\" height=\"32\" rx=\"4\" fill=\"#123456\"/>"
    "<circle cx=\"16\" cy=\"16\" r=\"14\" fill=\"#2a6fdb\"/><circle cx=\"16\" cy=\"16\" r=\"10\" fill=\"#eee\"/>"
    "<circle cx=\"16\" cy=\"16\" r=\"6\" fill=\"#d33\"/><circle cx=\"16\" cy=\"16\" r=\"2\" fill=\"#eee\"/></svg>\n";

// The first test leaves just two paths, so one flag can pick both the type and the body.
std::optional<Response> StationFile(std::string_view path) {
  if (path != kStylePath && path != kIconPath) return std::nullopt;
  const bool style = path == kStylePath;
  Response r{200, style ? "text/css; charset=utf-8" : "image/svg+xml", std::string(style ? PageStyle() : kIcon), {}, {}};
  // The same for a whole version of the station: kept a while, then asked for again.
  r.headers.emplace_back("Cache-Control", "public, max-age=3600");
  return r;
}

}  // namespace vormika::station
