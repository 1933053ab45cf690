// The station's upload form: what a browser posts is decoded and every field checked; a refused upload gets
// 400 naming the field and the reason, and leaves the store as it was.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>

#include "station/pages.h"
#include "station/station.h"
#include "station/store.h"
#include "station/upload_form.h"
#include "support/station_forms.h"
#include "support/station_pages.h"
#include "support/temp_dir.h"

namespace vormika::station {
namespace {

using testing::Fields;
using testing::FormBody;
using testing::UploadFields;

const std::vector<std::vector<int>> kScores = {{1000, 987, 5}, {640}};

Fields Valid() { return UploadFields("山田太郎", "taro@example.jp", "http://example.jp/~taro/", kScores); }

std::string With(const std::string& name, const std::string& value) {
  Fields f = Valid();
  testing::SetField(f, name, value);
  return FormBody(f);
}

// A body whose field `name` carries raw form text, bypassing the encoder.
std::string WithRaw(const std::string& name, const std::string& raw) {
  Fields f = Valid();
  testing::RemoveField(f, name);
  return FormBody(f) + "&" + name + "=" + raw;
}

struct RefusedCase {
  const char* label;
  std::function<std::string()> body;
  std::string field;
  std::string reason;  // part of the English reason
};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.label; }

const RefusedCase kRefused[] = {
    {"missing", [] { Fields f = Valid(); testing::RemoveField(f, "date23"); return FormBody(f); }, "date23", "missing"},
    {"doubled", [] { return FormBody(Valid()) + "&score11=1000"; }, "score11", "twice"},
    {"unknown", [] { return FormBody(Valid()) + "&admin=1"; }, "admin", "unknown field"},
    {"score_1001", [] { return With("score11", "1001"); }, "score11", "four-digit number from 0000 to 1000"},
    {"score_minus_1", [] { return With("score12", "-1"); }, "score12", "four-digit number"},
    {"score_12a", [] { return With("score13", "12a"); }, "score13", "four-digit number"},
    {"score_40_digits", [] { return With("score11", std::string(40, '9')); }, "score11", "four-digit number"},
    {"score_short_form", [] { return With("score13", "5"); }, "score13", "four-digit number"},
    {"total_not_sum", [] { return With("score1", "1991"); }, "score1", "not the sum"},
    {"total_12a", [] { return With("score2", "12a"); }, "score2", "four-digit number from 0000 to 3000"},
    {"places_out_of_order",
     [] {
       Fields f = Valid();
       testing::SetField(f, "score11", "0987");
       testing::SetField(f, "score12", "1000");
       return FormBody(f);
     },
     "score12", "descending"},
    {"date_2001_02_30", [] { return With("date11", "2001-02-30"); }, "date11", "real YYYY-MM-DD"},
    {"date_not_a_date", [] { return With("date12", "2024/05/02"); }, "date12", "real YYYY-MM-DD"},
    {"date_zero_with_score", [] { return With("date13", "0000-00-00"); }, "date13", "real YYYY-MM-DD"},
    {"time_24", [] { return With("time11", "24:00:00"); }, "time11", "real HH:MM:SS"},
    {"date_with_empty_place", [] { return With("date22", "2024-01-01"); }, "date22", "0000-00-00"},
    {"time_with_empty_place", [] { return With("time43", "12:00:00"); }, "time43", "00:00:00"},
    {"level_3_over_short_level_2",
     [] { return FormBody(UploadFields("山田太郎", "", "", {{1000, 987, 5}, {640}, {300}})); }, "score31",
     "level below holds fewer than three"},
    {"invalid_shift_jis", [] { return WithRaw("name1", "%81%20abc"); }, "name1", "not valid Shift_JIS"},
    {"invalid_shift_jis_lead", [] { return WithRaw("name1", "%FF"); }, "name1", "not valid Shift_JIS"},
    {"cut_percent_escape", [] { return WithRaw("name1", "abc%8"); }, "name1", "percent escape"},
    {"cut_percent_escape_end", [] { return FormBody(Valid()) + "%"; }, "", "percent escape"},
    {"raw_byte", [] { return WithRaw("name1", "a\xE3\x81\x82"); }, "name1", "not escaped"},
    {"one_megabyte", [] { return With("url1", "http://example.jp/" + std::string(1 << 20, 'a')); }, "", "too large"},
    {"ten_thousand_fields",
     [] {
       std::string body = FormBody(Valid());
       for (int i = 0; i < 10000; ++i) body += "&x" + std::to_string(i) + "=1";
       return body.substr(0, 16000);
     },
     "", "too many fields"},
    {"not_a_form", [] { return std::string("{\"name1\":\"x\"}"); }, "", "not application/x-www-form-urlencoded"},
    {"markup_in_name", [] { return With("name1", "<b>taro</b>"); }, "name1", "may not hold"},
    {"quote_in_name", [] { return With("name1", "taro\" onclick=\"x"); }, "name1", "may not hold"},
    {"apostrophe_in_name", [] { return With("name1", "taro' x='"); }, "name1", "may not hold"},
    {"markup_in_url", [] { return With("url1", "http://example.jp/<script>"); }, "url1", "not an http or https URL"},
    {"quote_in_url", [] { return With("url1", "http://example.jp/\" onmouseover=\"x"); }, "url1", "http or https"},
    {"javascript_url", [] { return With("url1", "javascript:alert(1)"); }, "url1", "http or https"},
    {"url_without_host", [] { return With("url1", "http:///x"); }, "url1", "http or https"},
    {"url_too_long", [] { return With("url1", "http://example.jp/" + std::string(600, 'a')); }, "url1", "http or https"},
    {"name_only_blanks", [] { return With("name1", " \xE3\x80\x80 "); }, "name1", "1 to 64"},
    {"name_65_characters", [] { return With("name1", std::string(65 * 3, 'x').replace(0, 195, [] {
       std::string s; for (int i = 0; i < 65; ++i) s += "\xE3\x81\x82"; return s; }())); }, "name1", "1 to 64"},
    {"name_control", [] { return WithRaw("name1", "a%09b"); }, "name1", "control"},
    {"reference_to_no_character", [] { return WithRaw("name1", "a%26%2355296%3B"); }, "name1", "character reference"},
    // A reference to no character is refused whichever way it is written.
    {"reference_to_zero", [] { return WithRaw("name1", "a%26%230%3B"); }, "name1", "character reference"},
    {"hex_reference_beyond_unicode", [] { return WithRaw("name1", "a%26%23x110000%3B"); }, "name1", "character reference"},
    {"hex_reference_to_zero", [] { return WithRaw("name1", "a%26%23X0%3B"); }, "name1", "character reference"},
    {"hex_reference_to_a_surrogate", [] { return WithRaw("url1", "http://a.jp/%26%23xD800%3B"); }, "url1",
     "character reference"},
    {"long_reference_beyond_unicode", [] { return WithRaw("name1", "a%26%2300000000001114112%3B"); }, "name1",
     "character reference"},
    {"idn_host_not_a_host_name", [] { return With("url1", "http://\uFFFD.jp/"); }, "url1", "http or https"},
    {"idn_host_with_markup", [] { return With("url1", "http://\u4F8B\u3048<.jp/"); }, "url1", "http or https"},
    {"mail_two_at", [] { return With("mail1", "a@b@c"); }, "mail1", "not an address"},
    {"mail_markup", [] { return With("mail1", "taro<t@example.jp>"); }, "mail1", "not an address"},
    {"version_text", [] { return With("version", "1.10<"); }, "version", "not a version"},
    // Names that would pass for another or show nothing.
    {"zero_width_space", [] { return With("name1", "b\u200Bob"); }, "name1", "invisible or direction-changing"},
    {"zero_width_joiner", [] { return With("name1", "bo\u200Db"); }, "name1", "invisible or direction-changing"},
    {"right_to_left_override", [] { return With("name1", "\u202EboB"); }, "name1", "invisible or direction-changing"},
    {"right_to_left_isolate", [] { return With("name1", "\u2067bob\u2069"); }, "name1", "invisible or direction-changing"},
    {"arabic_letter_mark", [] { return With("name1", "bob\u061C"); }, "name1", "invisible or direction-changing"},
    {"soft_hyphen", [] { return With("name1", "bo\u00ADb"); }, "name1", "invisible or direction-changing"},
    {"zero_width_no_break_space", [] { return With("name1", "bo\uFEFFb"); }, "name1", "invisible or direction-changing"},
    {"leading_byte_order_mark", [] { return WithRaw("name1", "%26%2365279%3Bbob"); }, "name1", "the name holds"},
    {"hangul_filler", [] { return With("name1", "bob\u3164"); }, "name1", "invisible or direction-changing"},
    {"only_zero_width", [] { return With("name1", "\u200B"); }, "name1", "invisible or direction-changing"},
    {"only_a_combining_mark", [] { return With("name1", "\u0301"); }, "name1", "nothing visible"},
};

class RefusedBody : public ::testing::TestWithParam<RefusedCase> {
 protected:
  void SetUp() override {
    store_ = OpenSqliteStore(dir_.File("station.sqlite"));
    station_ = std::make_unique<Station>(*store_, limiter_);
    Request seed{"POST", std::string(kStationPath), "application/x-www-form-urlencoded", FormBody(Valid()), "10.0.0.1", ""};
    ASSERT_EQ(station_->Handle(seed).status, 200);
    before_ = store_->Player("山田太郎");
    ASSERT_TRUE(before_);
  }

  vormika::testing::TempDir dir_;
  std::unique_ptr<Store> store_;
  UploadLimiter limiter_{0, std::chrono::seconds(60)};
  std::unique_ptr<Station> station_;
  std::optional<PlayerEntry> before_;
};

// Nothing of a refused upload is stored, and the answer says which field is wrong and why, in both languages.
TEST_P(RefusedBody, Gets400NamingTheFieldAndLeavesTheStoreUnchanged) {
  const RefusedCase& c = GetParam();
  Request request{"POST", std::string(kStationPath), "application/x-www-form-urlencoded", c.body(), "10.0.0.2", ""};
  if (std::string(c.label) == "not_a_form") request.content_type = "application/json";
  const Response response = station_->Handle(request);
  EXPECT_EQ(response.status, std::string(c.label) == "not_a_form" ? 415 : 400);
  EXPECT_EQ(response.content_type, "text/html; charset=utf-8");
  EXPECT_NE(response.body.find(c.reason), std::string::npos) << response.body;
  if (!c.field.empty()) {
    EXPECT_NE(response.body.find("Field \"" + c.field + "\""), std::string::npos) << response.body;
  }
  // Japanese first, English below.
  EXPECT_LT(response.body.find("アップロードできませんでした"), response.body.find("Upload refused"));
  EXPECT_EQ(store_->Count(), 1);
  const auto after = store_->Player("山田太郎");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->levels, before_->levels);
  EXPECT_EQ(after->url, before_->url);
  EXPECT_EQ(after->uploaded_at, before_->uploaded_at);
}

INSTANTIATE_TEST_SUITE_P(Table, RefusedBody, ::testing::ValuesIn(kRefused),
                         [](const auto& info) { return std::string(info.param.label); });

// What the browser sends for text outside the code page comes back as the text the player typed.
TEST(DecodeForm, CharacterReferencesAndCodePageTextBecomeTheTypedText) {
  const auto fields = DecodeForm("name1=%8ER%93c+%26%23129356%3B&url1=a%26%23x41%3B&mail1=%26%23abc%3B");
  ASSERT_TRUE(std::holds_alternative<std::vector<Field>>(fields));
  const auto& f = std::get<std::vector<Field>>(fields);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(f[0], Field("name1", "山田 🥌"));
  EXPECT_EQ(f[1], Field("url1", "a&#x41;"));  // browsers write decimal references only; the rest is text
  EXPECT_EQ(f[2], Field("mail1", "&#abc;"));
}

struct AcceptedCase {
  const char* label;
  std::string typedName, storedName, mail, storedMail, url, storedUrl;
};

void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.label; }

class AcceptedBody : public ::testing::TestWithParam<AcceptedCase> {};

TEST_P(AcceptedBody, NameIsNfcAndTrimmedDefaultsMeanNone) {
  const AcceptedCase& c = GetParam();
  const auto parsed = ParseUpload(FormBody(UploadFields(c.typedName, c.mail, c.url, kScores)));
  ASSERT_TRUE(std::holds_alternative<Upload>(parsed)) << std::get<Refusal>(parsed).english;
  const Upload& upload = std::get<Upload>(parsed);
  EXPECT_EQ(upload.name, c.storedName);
  EXPECT_EQ(upload.mail, c.storedMail);
  EXPECT_EQ(upload.url, c.storedUrl);
  EXPECT_EQ(upload.levels[0].total, 1992);
  EXPECT_EQ(upload.levels[0].places[2], (Place{5, "2024-01-03", "03:01:04"}));
  EXPECT_EQ(upload.levels[1].total, 640);
  EXPECT_EQ(upload.levels[2].total, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedBody,
    ::testing::Values(
        AcceptedCase{"plain", "emanon", "emanon", "a@b.jp", "a@b.jp", "https://b.jp/x?y=1&z=2#w", "https://b.jp/x?y=1&z=2#w"},
        // か + combining voiced mark is が in NFC; ideographic and ASCII blanks are trimmed.
        AcceptedCase{"nfc_and_trim", "\xE3\x80\x80 \xE3\x81\x8B\xE3\x82\x99 ", "\xE3\x81\x8C", "", "", "", ""},
        AcceptedCase{"outside_code_page", "🥌 Curl", "🥌 Curl", "", "", "", ""},
        AcceptedCase{"ampersand_kept", "A & B", "A & B", "", "", "", ""},
        AcceptedCase{"game_defaults", "emanon", "emanon", "@", "", "http://", ""},
        AcceptedCase{"sixty_four", std::string(64, 'x'), std::string(64, 'x'), "", "", "HTTP://EXAMPLE.JP", "HTTP://EXAMPLE.JP"},
        // A variation selector only picks the emoji's glyph.
        // An internationalised host is kept as typed (it is linked through its ASCII form).
        AcceptedCase{"idn_host", "emanon", "emanon", "", "", "http://\u4F8B\u3048.jp/~a?b=1",
                     "http://xn--r8jz45g.jp/~a?b=1"},
        AcceptedCase{"long_reference_to_a_character", "a&#00000000065;", "aA", "", "", "", ""},
        AcceptedCase{"emoji_variation_selector", "\u2764\uFE0F Curl", "\u2764\uFE0F Curl", "", "", "", ""},
        // The standings show the name as typed: inner blanks and letter case are kept.
        AcceptedCase{"typed_form_kept", "\uFF22ob\u3000\u3000Smith", "\uFF22ob\u3000\u3000Smith", "", "", "", ""}),
    [](const auto& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace vormika::station

namespace vormika::station {
namespace {

// Names that only look alike have one key: compatibility forms and letter case folded, blanks collapsed.
// Each group is one entry's names, told apart only by how they are encoded, their case, blanks, or letters of
// other scripts that look the same (UTS #39's confusables); names of different groups differ.
TEST(NameKey, NamesThatOnlyLookAlikeShareOneKey) {
  const std::vector<std::vector<const char*>> groups = {
      {"bob", "Bob", "BOB", "\uFF42\uFF4F\uFF42", "\uFF22\uFF2F\uFF22",   // fullwidth
       "\u0412ob", "B\u043Eb", "\u0392ob", "b0b",                        // Cyrillic В, Cyrillic о, Greek Β, zero
       "\u3000Bob\u3000"},
      {"b\u00F6b", "bo\u0308b"},                                         // precomposed, combining diaeresis
      {"Stra\u00DFe", "strasse"},                                        // full case folding
      {"\uFF76\uFF9E", "\u30AC"},                                        // halfwidth katakana with its sound mark
      {"Bob  \u3000 Smith", "bob smith"},                                 // blanks of any kind collapsed
      {"\u2764\uFE0F", "\u2764"},
      {"Rob"},
      {"\u5C71\u7530"},
      {"\u5C71\u753A"},
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    for (const char* name : groups[g]) EXPECT_EQ(NameKey(name), NameKey(groups[g][0])) << name;
    for (std::size_t h = g + 1; h < groups.size(); ++h)
      EXPECT_NE(NameKey(groups[g][0]), NameKey(groups[h][0])) << groups[g][0] << " " << groups[h][0];
  }
}

// Every name and address a player sent is isolated on the pages, so that none can reorder the text around it;
// an upload without a mail is told how to keep the name.
TEST(StationPages, NamesAreIsolatedAndAnUploadWithoutMailIsToldHowToKeepItsName) {
  vormika::testing::TempDir dir;
  auto store = OpenSqliteStore(dir.File("s.sqlite"));
  UploadLimiter limiter{0, std::chrono::seconds(60)};
  Station station(*store, limiter);
  const auto post = [&](const std::string& name, const std::string& mail, const std::string& url) {
    return station.Handle({"POST", std::string(kStationPath), "application/x-www-form-urlencoded",
                           FormBody(UploadFields(name, mail, url, kScores)), "10.0.0.1", ""});
  };
  const std::string arabic = "\u0645\u0631\u062D\u0628\u0627";
  const Response withoutMail = post(arabic, "", "https://example.jp/");
  ASSERT_EQ(withoutMail.status, 200) << withoutMail.body;
  EXPECT_NE(withoutMail.body.find("<bdi>" + arabic + "</bdi>"), std::string::npos) << withoutMail.body;
  // Both programs' ways to set it: the desktop's dialog and the browser's form.
  EXPECT_NE(withoutMail.body.find("Set a mail to keep this name yours: in Set Name/Mail/URL on the desktop, or in the "
                                  "upload form's Mail field in the browser."),
            std::string::npos);
  const Response withMail = post("taro", "taro@example.jp", "");
  ASSERT_EQ(withMail.status, 200);
  EXPECT_EQ(withMail.body.find("Set Name/Mail/URL"), std::string::npos);

  const std::string page = station.Handle({"GET", std::string(kStationPath), "", "", "10.0.0.2", ""}).body;
  EXPECT_NE(page.find("<bdi><a href=\"https://example.jp/\" rel=\"nofollow noopener\">" + arabic + "</a></bdi>"),
            std::string::npos) << page;
  EXPECT_NE(page.find("<bdi>taro</bdi>"), std::string::npos);
  const std::string search =
      station.Handle({"GET", std::string(kStationPath) + "?name=%E2%80%AEnobody", "", "", "10.0.0.2", ""}).body;
  EXPECT_NE(search.find("<bdi>\u202Enobody</bdi>"), std::string::npos) << search;
  // No name leaves the isolation: each <bdi> is closed before the next cell.
  std::size_t open = 0, close = 0;
  for (std::size_t at = 0; (at = page.find("<bdi>", at)) != std::string::npos; ++at) ++open;
  for (std::size_t at = 0; (at = page.find("</bdi>", at)) != std::string::npos; ++at) ++close;
  EXPECT_EQ(open, close);
  EXPECT_GE(open, 2u);
}

// What is linked is what is stored, and what the JSON shows: the URL with its host as a browser looks it up. An
// entry stored before gets its host's ASCII form, or no link when the checks refuse it now.
TEST(LinkUrl, TheLinkIsTheStoredUrl) {
  EXPECT_EQ(LinkUrl("http://xn--r8jz45g.jp/"), "http://xn--r8jz45g.jp/");
  EXPECT_EQ(LinkUrl("HTTP://EXAMPLE.JP"), "HTTP://EXAMPLE.JP");
  EXPECT_EQ(LinkUrl("https://\u4F8B\u3048.\u30C6\u30B9\u30C8:8080/p?q#f"), "https://xn--r8jz45g.xn--zckzah:8080/p?q#f");
  EXPECT_EQ(LinkUrl("http://example.org\uFF0Fevil.com/"), "");
  EXPECT_EQ(LinkUrl("javascript:alert(1)"), "");

  vormika::testing::TempDir dir;
  auto store = OpenSqliteStore(dir.File("s.sqlite"));
  UploadLimiter limiter{0, std::chrono::seconds(60)};
  Station station(*store, limiter);
  ASSERT_EQ(station.Handle({"POST", std::string(kStationPath), "application/x-www-form-urlencoded",
                            FormBody(UploadFields("idn", "", "http://\u4F8B\u3048.jp/", kScores)), "10.0.0.1", ""})
                .status,
            200);
  const std::string page = station.Handle({"GET", std::string(kStationPath), "", "", "10.0.0.2", ""}).body;
  EXPECT_NE(page.find("href=\"http://xn--r8jz45g.jp/\""), std::string::npos) << page;
  EXPECT_NE(station.Handle({"GET", "/api/v1/players/idn", "", "", "10.0.0.2", ""}).body.find("\"url\":\"http://xn--r8jz45g.jp/\""),
            std::string::npos);
}

// A name typed in the form: accepted, or refused with its reason. UTS #39's moderately restrictive level, IDNA's
// CONTEXTJ joiners, a cap on marks per letter, and what shows nothing.
struct NameCase {
  const char* name;
  const char* typed;
  const char* refused;  // a piece of the reason; nullptr: accepted
};

class NameTable : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameTable, IsAcceptedOrRefusedWithTheReason) {
  const auto parsed = CheckUpload(UploadFields(GetParam().typed, "", "", {{100}}));
  if (!GetParam().refused) {
    ASSERT_TRUE(std::holds_alternative<Upload>(parsed)) << std::get<Refusal>(parsed).english;
    return;
  }
  ASSERT_TRUE(std::holds_alternative<Refusal>(parsed));
  EXPECT_EQ(std::get<Refusal>(parsed).field, "name1");
  EXPECT_NE(std::get<Refusal>(parsed).english.find(GetParam().refused), std::string::npos)
      << std::get<Refusal>(parsed).english;
}

INSTANTIATE_TEST_SUITE_P(
    Names, NameTable,
    ::testing::Values(
        // Persian: a zero width non-joiner between two letters that join to it, as written names need.
        NameCase{"persian_with_zwnj", "\u0646\u06CC\u06A9\u200C\u0646\u0627\u0645", nullptr},
        NameCase{"persian_zwnj_after_a_letter_that_does_not_join_on", "\u062F\u0627\u200C\u0646\u0627", "invisible"},
        NameCase{"zwnj_between_latin_letters", "bo\u200Cb", "invisible"},
        NameCase{"devanagari_zwj_after_virama", "\u0915\u094D\u200D\u0937", nullptr},
        NameCase{"zwj_between_emoji", "\U0001F468\u200D\U0001F469", "invisible"},
        // Japanese, alone and with Latin.
        NameCase{"japanese", "\u5C71\u7530 \u592A\u90CE", nullptr},
        NameCase{"kana_and_kanji", "\u3084\u307E\u3060\u30BF\u30ED\u30A6", nullptr},
        NameCase{"latin_with_japanese", "Taro\u5C71\u7530", nullptr},
        // Look-alikes: one script is a name, Latin mixed with Cyrillic or Greek is not.
        NameCase{"all_cyrillic", "\u0412\u043E\u0432\u0430", nullptr},
        NameCase{"cyrillic_capital_ve_in_latin", "\u0412ob", "mixes scripts that look alike"},
        NameCase{"cyrillic_o_in_latin", "B\u043Eb", "mixes scripts that look alike"},
        NameCase{"greek_capital_beta_in_latin", "\u0392ob", "mixes scripts that look alike"},
        // Marks: Vietnamese two on a letter, not forty; the same one twice is not a letter.
        NameCase{"vietnamese", "Nguy\u1EC5n", nullptr},
        NameCase{"two_marks", "Nguye\u0302\u0303n", nullptr},
        NameCase{"forty_marks",
                 "Zalgo\u0300\u0301\u0302\u0303\u0304\u0305\u0306\u0307\u0308\u0309\u030A\u030B\u030C\u030D"
                 "\u030E\u030F\u0310\u0311\u0312\u0313\u0314\u0315\u0316\u0317\u0318\u0319\u031A\u031B"
                 "\u031C\u031D\u031E\u031F\u0320\u0321\u0322\u0323\u0324\u0325\u0326\u0327",
                 "more than 4 combining marks"},
        NameCase{"five_marks", "e\u0300\u0301\u0302\u0303\u0304", "more than 4 combining marks"},
        NameCase{"the_same_mark_twice", "e\u0301\u0301", "the same mark twice"},
        // Nothing visible.
        NameCase{"braille_blank", "\u2800", "shows nothing visible"},
        NameCase{"braille_blanks", "\u2800\u2800\u2800", "shows nothing visible"},
        NameCase{"braille_blank_beside_a_letter", "\u2800a", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A URL typed in the form: kept (as stored, "" for refused) or refused, host and port as a browser reads them.
struct UrlCase {
  const char* name;
  const char* typed;
  const char* stored;  // nullptr: refused
};

class UrlTable : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlTable, IsKeptAsABrowserReadsItOrRefused) {
  const auto parsed = CheckUpload(UploadFields("u", "", GetParam().typed, {{100}}));
  if (!GetParam().stored) {
    ASSERT_TRUE(std::holds_alternative<Refusal>(parsed)) << std::get<Upload>(parsed).url;
    EXPECT_EQ(std::get<Refusal>(parsed).field, "url1");
    return;
  }
  ASSERT_TRUE(std::holds_alternative<Upload>(parsed)) << std::get<Refusal>(parsed).english;
  EXPECT_EQ(std::get<Upload>(parsed).url, GetParam().stored);
  EXPECT_EQ(LinkUrl(std::get<Upload>(parsed).url), GetParam().stored);
}

INSTANTIATE_TEST_SUITE_P(
    Urls, UrlTable,
    ::testing::Values(
        UrlCase{"plain", "http://example.org/a?b#c", "http://example.org/a?b#c"},
        UrlCase{"ascii_kept_as_typed", "HTTPS://Example.ORG:8080/", "HTTPS://Example.ORG:8080/"},
        UrlCase{"highest_port", "http://example.org:65535/", "http://example.org:65535/"},
        UrlCase{"idn_to_ascii", "http://b\u00FCcher.example/", "http://xn--bcher-kva.example/"},
        UrlCase{"full_width_letters_mapped", "http://\uFF45\uFF58\uFF41\uFF4D\uFF50\uFF4C\uFF45.org/", "http://example.org/"},
        UrlCase{"full_width_solidus_in_host", "http://example.org\uFF0Fevil.com/", nullptr},
        UrlCase{"full_width_colon_in_host", "http://example.org\uFF1A80/", nullptr},
        UrlCase{"full_width_at_in_host", "http://user\uFF20evil.com/", nullptr},
        UrlCase{"ideographic_full_stop_is_a_dot", "http://example\u3002org/", "http://example.org/"},
        UrlCase{"port_out_of_range", "http://example.org:99999/", nullptr},
        UrlCase{"port_zero", "http://example.org:0/", nullptr},
        UrlCase{"port_of_six_digits", "http://example.org:000080/", nullptr},
        UrlCase{"empty_port", "http://example.org:/", nullptr},
        UrlCase{"userinfo", "http://example.org@evil.com/", nullptr},
        UrlCase{"empty_label", "http://a..b/", nullptr},
        UrlCase{"underscore_label", "http://a_b.example/", nullptr},
        UrlCase{"bad_punycode", "http://xn--a.example/", nullptr},
        UrlCase{"label_too_long", "http://aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example/", nullptr},
        UrlCase{"zwj_outside_contextj", "http://a\u200Db.example/", nullptr},
        UrlCase{"mixed_direction_label", "http://\u05D0a.example/", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A query parameter given twice has no one meaning: 400, on every route that reads the query.
TEST(StationQuery, ARepeatedParameterGets400) {
  vormika::testing::TempDir dir;
  auto store = OpenSqliteStore(dir.File("s.sqlite"));
  UploadLimiter limiter{0, std::chrono::seconds(60)};
  Station station(*store, limiter);
  for (const std::string& target :
       {std::string(kStationPath) + "?level=1&level=2", std::string(kStationPath) + "?name=a&level=1&name=b",
        std::string("/api/v1/standings?level=1&limit=5&limit=6"), std::string("/api/v1/standings?level=1&level=1")})
    EXPECT_EQ(station.Handle({"GET", target, "", "", "10.0.0.2", ""}).status, 400) << target;
  EXPECT_EQ(station.Handle({"GET", std::string(kStationPath) + "?level=1&name=a", "", "", "10.0.0.2", ""}).status, 200);
}

// The fuzzer's seeds are bodies a browser would post, each one accepted.
TEST(SeedBodies, AreAccepted) {
  int seen = 0;
  for (const auto& entry : std::filesystem::directory_iterator(VORMIKA_TEST_DATA_DIR "/station")) {
    std::ifstream in(entry.path(), std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto parsed = ParseUpload(body);
    EXPECT_TRUE(std::holds_alternative<Upload>(parsed))
        << entry.path() << ": " << std::get<Refusal>(parsed).field << " " << std::get<Refusal>(parsed).english;
    ++seen;
  }
  EXPECT_GE(seen, 3);
}

}  // namespace
}  // namespace vormika::station

namespace vormika::station {
namespace {

// Pages kept for repeated requests never hide an upload, even one stored by another station on the database.
TEST(StationPages, AnUploadByAnotherStationShowsAtOnce) {
  vormika::testing::TempDir dir;
  auto storeA = OpenSqliteStore(dir.File("shared.sqlite"));
  auto storeB = OpenSqliteStore(dir.File("shared.sqlite"));
  testing::ExpectUploadByAnotherStationShowsAtOnce(*storeA, *storeB);
}

// A page is kept from its second request on, given only at the version it was built at, and once kept it is
// replaced at the next version on its first request; a page asked for once pushes no kept page out.
TEST(PageCache, KeepsRepeatedTargetsAndGivesThemOnlyAtTheirVersion) {
  PageCache cache;
  const auto page = [](const std::string& body) { return Response{200, "text/html", body, {}, {}}; };
  cache.Keep("/hot", 1, page("v1 first"));
  EXPECT_EQ(cache.Find("/hot", 1), nullptr);
  cache.Keep("/hot", 1, page("v1"));
  ASSERT_NE(cache.Find("/hot", 1), nullptr);
  EXPECT_EQ(cache.Find("/hot", 1)->body, "v1");
  EXPECT_EQ(cache.Find("/hot", 2), nullptr);
  cache.Keep("/hot", 2, page("v2"));
  ASSERT_NE(cache.Find("/hot", 2), nullptr);
  EXPECT_EQ(cache.Find("/hot", 2)->body, "v2");
  EXPECT_EQ(cache.Find("/hot", 1), nullptr);
  for (int i = 0; i < 5000; ++i) cache.Keep("/once?after=" + std::to_string(i), 2, page("cold"));
  EXPECT_EQ(cache.Find("/once?after=7", 2), nullptr);
  ASSERT_NE(cache.Find("/hot", 2), nullptr);
  EXPECT_EQ(cache.Find("/hot", 2)->body, "v2");
}

}  // namespace
}  // namespace vormika::station
