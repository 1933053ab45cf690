// The browser version's files at /play/: types, caching, compression, and nothing served that was not built.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/play_files.h"

namespace vormika::station {
namespace {

// Gives the first header whose name matches exactly, case included. A missing header and an empty
// one both give "", so a comparison with "" also passes when the header is absent.
std::string Header(const Response& r, const std::string& name) {
  for (const auto& [n, v] : r.headers)
    if (n == name) return v;
  return {};
}

// Coding names are compared whole and without regard to case, so "xgzip" does not count. A weight
// refuses only when it is exactly zero: 0.000 does, 0.001 does not. "*" stands for gzip too,
// unless its own weight is zero.
TEST(PlayFiles, AcceptEncodingAdmitsGzipUnlessRefused) {
  struct Case {
    const char* value;
    bool gzip;
  };
  for (Case c : {Case{"gzip", true}, Case{"gzip, deflate, br", true}, Case{"br;q=1.0, GZIP;q=0.5", true},
                 Case{"*", true}, Case{"", false}, Case{"deflate, br", false}, Case{"gzip;q=0", false},
                 Case{"gzip; q=0.000", false}, Case{"gzip;q=0.001", true}, Case{"xgzip", false},
                 Case{"identity, *;q=0", false}}) {
    EXPECT_EQ(AcceptsGzip(c.value), c.gzip) << c.value;
  }
}

#ifdef VORMIKA_PLAY_FILES_BUILT
// The page keeps its name from build to build, so browsers must ask again each time; the files it
// names may be cached for a year only because a changed file gets a new name.
TEST(PlayFiles, PageIsRevalidatedAndHashedFilesAreKeptForGood) {
  auto page = PlayFile("/play/", false);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  EXPECT_EQ(Header(*page, "Cache-Control"), "no-cache");
  // Browsers need 'wasm-unsafe-eval' to compile WebAssembly under a script policy.
  EXPECT_NE(Header(*page, "Content-Security-Policy").find("script-src 'self' 'wasm-unsafe-eval';"), std::string::npos);
  EXPECT_EQ(Header(*page, "Content-Security-Policy").find("unsafe-inline"), std::string::npos);
  EXPECT_NE(page->body.find("<canvas"), std::string::npos);
  EXPECT_EQ(PlayFile("/play/index.html", false)->body, page->body);

  // Every file the page names is served under that name, with its type and a year's caching.
  const std::string& html = page->body;
  int named = 0;
  bool wasm = false;
  std::vector<std::string> names;
  for (const std::string attribute : {"href=\"", "src=\""}) {
    // Takes the text from just after the opening quote up to the next quote, then searches on from
    // one character later.
    for (size_t at = html.find(attribute); at != std::string::npos; at = html.find(attribute, at + 1)) {
      const size_t from = at + attribute.size();
      names.push_back(html.substr(from, html.find('"', from) - from));
    }
  }
  for (const std::string& name : names) {
    if (name.find('/') != std::string::npos) continue;  // the station's own pages
    auto file = PlayFile("/play/" + name, false);
    ASSERT_TRUE(file) << name;
    ++named;
    EXPECT_EQ(Header(*file, "Cache-Control"), "public, max-age=31536000, immutable") << name;
    if (name.ends_with(".wasm")) {
      wasm = true;
      EXPECT_EQ(file->content_type, "application/wasm");
      // The length is given because the text starts with a zero byte; without it the string would
      // be empty and the comparison would fail.
      EXPECT_EQ(file->body.substr(0, 4), std::string("\0asm", 4));
    }
    if (name.ends_with(".js")) {
      EXPECT_EQ(file->content_type, "text/javascript; charset=utf-8") << name;
    }
    if (name.ends_with(".png")) {
      EXPECT_EQ(file->content_type, "image/png") << name;
    }
  }
  // Without a minimum the loop above would pass even if the scan found no names at all.
  EXPECT_GE(named, 6);  // the stylesheet, the script, the core and the first pictures at least
  EXPECT_TRUE(wasm);
}

// The uncompressed answer carries Vary as well, so that a shared cache does not hand one form to a
// client that asked for the other. 1f 8b are the bytes every gzip stream begins with.
TEST(PlayFiles, GzipOnlyWhenAcceptedAndAlwaysVaried) {
  auto plain = PlayFile("/play/", false);
  auto zipped = PlayFile("/play/", true);
  ASSERT_TRUE(plain && zipped);
  EXPECT_EQ(Header(*plain, "Content-Encoding"), "");
  EXPECT_EQ(Header(*zipped, "Content-Encoding"), "gzip");
  EXPECT_EQ(zipped->body.substr(0, 2), "\x1f\x8b");
  EXPECT_LT(zipped->body.size(), plain->body.size());
  EXPECT_EQ(Header(*plain, "Vary"), "Accept-Encoding");
}
#endif

// Paths are matched as they stand: no dots resolved, no escapes decoded, no case folded, no
// doubled slash or query removed.
TEST(PlayFiles, OnlyTheBuiltNamesAreServed) {
  for (const char* path : {"/play/../station.sqlite", "/play/%2e%2e/x", "/play/index.html/", "/play//index.html",
                           "/play/INDEX.HTML", "/play/nothing.js", "/playx", "/", "/play/?"}) {
    EXPECT_FALSE(PlayFile(path, true)) << path;
  }
  // The redirect adds the slash because the page names its files relatively; from "/play" a
  // browser would look for them in the root. It has to work in builds without the play files too,
  // as this test is compiled in both.
  auto bare = PlayFile("/play", false);
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->status, 301);
  EXPECT_EQ(Header(*bare, "Location"), "/play/");
}

}  // namespace
}  // namespace vormika::station
