// The JSON of a verified upload to the form's fields and checks, then its replays through the game core.
#include "station/run_upload.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <set>

#include "replay/replay.h"
#include "replay/replay_check.h"
#include "station/pages.h"
#include "text/utf8.h"

namespace vormika::station {
namespace {

// Level and place count from 1; 0 means the refusal concerns no single level or place, and
// RunRefusalJson then leaves it out.
RunRefusal Refuse(std::string field, std::string japanese, std::string english, int level = 0, int place = 0) {
  return {{std::move(field), std::move(japanese), std::move(english)}, level, place};
}

// Turns counts from 1 into the JSON's indexes from 0: level 1, place 3 and "score" give
// levels[0][2].score.
std::string PlaceField(int l, int k, const char* what) {
  return "levels[" + std::to_string(l - 1) + "][" + std::to_string(k - 1) + "]." + what;
}

// Pads to four digits, so 85 becomes "0085"; a level's total, at most 3 times 1000, fits as well.
std::string Digits(int value) {
  char text[8];
  std::snprintf(text, sizeof text, "%04d", value);
  return text;
}

// The form's field names, as the JSON calls them.
RunRefusal FromFormRefusal(const Refusal& r) {
  static const std::map<std::string, std::string> kPlain = {
      {"name1", "name"}, {"mail1", "mail"}, {"url1", "url"}, {"version", "version"}};
  if (auto it = kPlain.find(r.field); it != kPlain.end()) return {{it->second, r.japanese, r.english}, 0, 0};
  for (const char* what : {"score", "date", "time"}) {
    const std::string prefix = what;
    if (r.field.rfind(prefix, 0) != 0) continue;
    const std::string rest = r.field.substr(prefix.size());
    // Two digits are level and place: date23 becomes levels[1][2].date. A single digit is a
    // level's total, so score2 becomes levels[1] with no place.
    if (rest.size() == 2) {
      const int l = rest[0] - '0', k = rest[1] - '0';
      return {{PlaceField(l, k, what), r.japanese, r.english}, l, k};
    }
    if (rest.size() == 1) return {{"levels[" + std::to_string(rest[0] - '1') + "]", r.japanese, r.english}, rest[0] - '0', 0};
  }
  return {r, 0, 0};
}

std::string Utf8(const QString& text) { return text.toStdString(); }

// The JSON text itself, before Qt reads it: Qt takes a repeated key's last value, reads a lone surrogate as a
// replacement character and any number as a double, so each is refused here: every object's keys once, every
// \u escape a whole character, strings valid UTF-8, and numbers whole (scores are the only numbers).
class StrictJson {
 public:
  explicit StrictJson(std::string_view text) : text_(text) {}
  // Returns nullopt when the text passes. A top-level array or whole number passes here too;
  // ParseRunJson asks for an object afterwards.
  std::optional<RunRefusal> Check() {
    Blank();
    if (!Value(0)) return refusal_;
    Blank();
    if (at_ != text_.size() && !refusal_) Fail("", "JSON として読めません", "the body is not a JSON object");
    return refusal_;
  }

 private:
  // Bounds the recursion of Value, Object and Array, so a body full of brackets cannot exhaust the
  // stack. An upload nests four deep (root, levels, level, place); a ninth open container is
  // refused.
  static constexpr int kMaxDepth = 8;
  bool Fail(std::string field, std::string japanese, std::string english) {
    // The first refusal stands. A caller may still report Malformed after a more exact reason,
    // such as a lone surrogate in a key, and that must not overwrite it.
    if (!refusal_) refusal_ = Refuse(std::move(field), std::move(japanese), std::move(english));
    return false;
  }
  // Where the value being read is, as the refusals of the checks name it: levels[0][2].score.
  std::string PathText() const {
    std::string field;
    // An empty key marks a step into an array, where the number is the index.
    for (const auto& [key, index] : path_) {
      if (key.empty()) {
        // By appends: GCC 12 warns falsely of an overlap on "[" + std::to_string(...).
        field += '[';
        field += std::to_string(index);
        field += ']';
      } else {
        if (!field.empty()) field += '.';
        field += key;
      }
    }
    return field;
  }
  bool Malformed() { return Fail("", "JSON として読めません", "the body is not a JSON object"); }
  void Blank() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) ++at_;
  }
  bool Literal(std::string_view word) {
    if (text_.substr(at_, word.size()) != word) return Malformed();
    at_ += word.size();
    return true;
  }
  // depth is the number of containers already open around the value. A first character that fits
  // nothing else goes to Number, which refuses it when it finds no digit.
  bool Value(int depth) {
    if (at_ >= text_.size()) return Malformed();
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      if (depth >= kMaxDepth) return Malformed();
      return c == '{' ? Object(depth + 1) : Array(depth + 1);
    }
    if (c == '"') {
      std::string ignored;
      return String(ignored);
    }
    if (c == 't') return Literal("true");
    if (c == 'f') return Literal("false");
    if (c == 'n') return Literal("null");
    return Number();
  }
  bool Object(int depth) {
    ++at_;
    Blank();
    std::set<std::string> keys;
    if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
    for (;;) {
      Blank();
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"' || !String(key)) return Malformed();
      if (!keys.insert(key).second) {
        // Pushed so that PathText names the repeated key itself and not the object holding it.
        path_.push_back({key, 0});
        return Fail(PathText(), "同じキーが2回あります", "the key " + key + " is given twice in one object");
      }
      Blank();
      if (at_ >= text_.size() || text_[at_++] != ':') return Malformed();
      Blank();
      path_.push_back({key, 0});
      if (!Value(depth)) return false;
      // Popped only after success. On failure the whole check unwinds with its refusal already
      // made, so what stays on path_ is not read again.
      path_.pop_back();
      Blank();
      if (at_ < text_.size() && text_[at_] == ',') {
        // Another key must follow, so a trailing comma ends as malformed at the top of the loop.
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') return ++at_, true;
      return Malformed();
    }
  }
  bool Array(int depth) {
    ++at_;
    Blank();
    if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
    for (int index = 0;; ++index) {
      Blank();
      path_.push_back({"", index});
      if (!Value(depth)) return false;
      path_.pop_back();
      Blank();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') return ++at_, true;
      return Malformed();
    }
  }
  bool Hex4(unsigned& value) {
    if (at_ + 4 > text_.size()) return false;
    value = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[at_++];
      const int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    return true;
  }
  // A string's raw text (escapes other than \u kept as they are: only keys are compared).
  bool String(std::string& out) {
    // at_ stands on the opening quote; start is the first byte after it and is needed for the
    // UTF-8 check below.
    const std::size_t start = ++at_;
    while (at_ < text_.size() && text_[at_] != '"') {
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c < 0x20) return Malformed();
      if (c != '\\') {
        out += static_cast<char>(c);
        ++at_;
        continue;
      }
      if (++at_ >= text_.size()) return Malformed();
      const char e = text_[at_++];
      if (e != 'u') {
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos) return Malformed();
        out += '\\';
        out += e;
        continue;
      }
      unsigned cp = 0;
      if (!Hex4(cp)) return Malformed();
      // A low half may only come second, after a high one, so meeting it first is refused.
      if (cp >= 0xDC00 && cp <= 0xDFFF) return LoneSurrogate();
      if (cp >= 0xD800 && cp <= 0xDBFF) {
        unsigned low = 0;
        if (text_.substr(at_, 2) != "\\u") return LoneSurrogate();
        at_ += 2;
        if (!Hex4(low)) return Malformed();
        if (low < 0xDC00 || low > 0xDFFF) return LoneSurrogate();
        // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
      }
      AppendUtf8(out, static_cast<char32_t>(cp));
    }
    if (at_ >= text_.size()) return Malformed();
    // Checks the raw bytes between the quotes, not out; escapes are plain ASCII there and cannot
    // upset it.
    if (!IsUtf8(text_.substr(start, at_ - start))) return Fail("", "UTF-8 として正しくない文字列があります", "a string is not valid UTF-8");
    ++at_;
    return true;
  }
  bool LoneSurrogate() {
    return Fail("", "対になっていないサロゲート (\\u) があります", "a \\u escape is half a surrogate pair, no character");
  }

  // Whole numbers only, written as JSON writes an integer: 1000, not 1000.0 or 1e3.
  bool Number() {
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    // Starts after the sign, so "-" alone has no digits and "-07" is caught as a leading zero. A
    // score of -5 passes here and is refused by the range in ParseRunJson.
    const std::size_t digits = at_;
    while (at_ < text_.size() && text_[at_] >= '0' && text_[at_] <= '9') ++at_;
    if (at_ == digits || (text_[digits] == '0' && at_ - digits > 1)) return Malformed();
    if (at_ < text_.size() && (text_[at_] == '.' || text_[at_] == 'e' || text_[at_] == 'E')) {
      // Named as the checks of the places name them: levels[l][k].score.
      const std::string field = PathText();
      // Four steps mean levels, level index, place index, score; indexes 0 and 2 are reported as
      // level 1, place 3.
      const bool place = path_.size() == 4 && path_[0].first == "levels" && path_[3].first == "score";
      Fail(field, "スコアは 0 から 1000 までの整数です",
           "a score is a whole number from 0 to 1000, written without a fraction or exponent");
      if (place) {
        refusal_->level = path_[1].second + 1;
        refusal_->place = path_[2].second + 1;
      }
      return false;
    }
    return true;
  }

  std::string_view text_;
  // The next byte to read. It stays at or below text_.size(), which keeps the substr calls from
  // throwing.
  std::size_t at_ = 0;
  std::optional<RunRefusal> refusal_;
  std::vector<std::pair<std::string, int>> path_;  // object keys and array indexes down to the value read
};

}  // namespace

// Turns the JSON into the form's fields, lets CheckUpload judge them, then matches each replay to
// its place. Nothing is replayed and no run token is opened here, so the result has to go through
// VerifyRuns before it counts as verified.
std::variant<Upload, RunRefusal> ParseRunJson(std::string_view body) {
  if (auto refusal = StrictJson(body).Check()) return *refusal;
  QJsonParseError error{};
  const QJsonDocument doc =
      QJsonDocument::fromJson(QByteArray(body.data(), static_cast<qsizetype>(body.size())), &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject())
    return Refuse("", "JSON として読めません", "the body is not a JSON object");
  const QJsonObject root = doc.object();
  for (auto it = root.begin(); it != root.end(); ++it) {
    static const QStringList kKeys = {"name", "mail", "url", "version", "levels"};
    if (!kKeys.contains(it.key())) return Refuse(Utf8(it.key()), "知らないフィールドです", "unknown field");
  }
  std::vector<Field> fields;
  for (const auto& [key, form] : {std::pair{"name", "name1"}, {"mail", "mail1"}, {"url", "url1"}, {"version", "version"}}) {
    const QJsonValue value = root.value(key);
    if (!value.isString()) return Refuse(key, "文字列がありません", "missing or not a string");
    fields.emplace_back(form, Utf8(value.toString()));
  }
  const QJsonValue levels = root.value("levels");
  if (!levels.isArray() || levels.toArray().size() != kLevels)
    return Refuse("levels", "レベルは4つの配列です", "levels is an array of four levels");

  std::array<std::array<std::string, kPlaces>, kLevels> replays, runs;
  for (int l = 1; l <= kLevels; ++l) {
    const QJsonValue places = levels.toArray().at(l - 1);
    if (!places.isArray() || places.toArray().size() != kPlaces)
      return Refuse("levels[" + std::to_string(l - 1) + "]", "各レベルは3つの順位の配列です",
                    "a level is an array of three places", l);
    int total = 0;
    for (int k = 1; k <= kPlaces; ++k) {
      const QJsonValue entry = places.toArray().at(k - 1);
      if (!entry.isObject()) return Refuse(PlaceField(l, k, "score"), "順位がオブジェクトではありません", "a place is not an object", l, k);
      const QJsonObject place = entry.toObject();
      for (auto it = place.begin(); it != place.end(); ++it) {
        static const QStringList kKeys = {"score", "date", "time", "replay", "run"};
        if (!kKeys.contains(it.key()))
          return Refuse(PlaceField(l, k, "") + Utf8(it.key()), "知らないフィールドです", "unknown field", l, k);
      }
      const QJsonValue score = place.value("score");
      // A missing value, or one that is not a number, becomes -1 and is refused by the test below.
      const double s = score.toDouble(-1);
      if (!score.isDouble() || s < 0 || s > 1000 || s != std::floor(s))
        return Refuse(PlaceField(l, k, "score"), "スコアは 0 から 1000 までの整数です",
                      "a score is a whole number from 0 to 1000", l, k);
      const std::string lk = std::to_string(l) + std::to_string(k);
      fields.emplace_back("score" + lk, Digits(static_cast<int>(s)));
      total += static_cast<int>(s);
      for (const char* what : {"date", "time"}) {
        const QJsonValue text = place.value(what);
        if (!text.isString()) return Refuse(PlaceField(l, k, what), "文字列がありません", "missing or not a string", l, k);
        fields.emplace_back(what + lk, Utf8(text.toString()));
      }
      const QJsonValue replay = place.value("replay");
      // An empty place may leave replay out or send an empty string. Its date and time were still
      // needed as strings above, and a run sent with it is ignored.
      if (s == 0) {
        if (!replay.isUndefined() && !(replay.isString() && replay.toString().isEmpty()))
          return Refuse(PlaceField(l, k, "replay"), "スコアのない順位にはリプレイがありません",
                        "a place without a score has no replay", l, k);
        continue;
      }
      if (!replay.isString())
        return Refuse(PlaceField(l, k, "replay"), "スコアのある順位にはリプレイが必要です",
                      "a place with a score needs the replay of its throw", l, k);
      replays[l - 1][k - 1] = Utf8(replay.toString());
      const QJsonValue run = place.value("run");
      if (!run.isString() || run.toString().isEmpty())
        return Refuse(PlaceField(l, k, "run"), "ステーションが配った氷(ラン)で投げた投球だけが検証されます",
                      "a verified throw needs the run the station dealt for it", l, k);
      runs[l - 1][k - 1] = Utf8(run.toString());
    }
    // The JSON carries no total, so it is summed here for CheckUpload: 1000, 900 and 850 give
    // score1 = "2750".
    fields.emplace_back("score" + std::to_string(l), Digits(total));
  }

  auto checked = CheckUpload(fields);
  // CheckUpload names fields as the form does, so its refusal is translated back to the JSON's
  // names.
  if (const auto* refusal = std::get_if<Refusal>(&checked)) return FromFormRefusal(*refusal);
  Upload upload = std::get<Upload>(std::move(checked));

  // Each replay read and matched to its place; the replaying itself waits for VerifyRuns.
  for (int l = 1; l <= kLevels; ++l) {
    Level& level = upload.levels[l - 1];
    if (level.total == 0) continue;
    // Set before the core has replayed anything; dealt follows only at the end of VerifyRuns.
    level.verified = true;
    for (int k = 1; k <= kPlaces; ++k) {
      const std::string& text = replays[l - 1][k - 1];
      if (level.places[k - 1].score == 0) continue;
      const auto decoded = replay::DecodeText(text);
      if (const auto* bad = std::get_if<replay::DecodeError>(&decoded))
        return Refuse(PlaceField(l, k, "replay"), "リプレイが正しくありません", bad->reason, l, k);
      const replay::Replay& r = std::get<replay::Replay>(decoded);
      if (r.level != l)
        return Refuse(PlaceField(l, k, "replay"), "別のレベルのリプレイです",
                      "the replay is of level " + std::to_string(r.level), l, k);
      // Compares only two claims, the table's score and the one written in the replay; CheckThrow
      // judges the throw itself in VerifyRuns.
      if (r.foul || r.score != level.places[k - 1].score)
        return Refuse(PlaceField(l, k, "score"), "スコアがリプレイのスコアと違います",
                      "the score is not the one its replay reports", l, k);
      level.replays[k - 1] = text;
      // Still the token; VerifyRuns replaces it with the run's id.
      level.runs[k - 1] = runs[l - 1][k - 1];
    }
  }
  return upload;
}

// Works in three passes: each throw on its own and against the others in the upload, then all
// against what is already spent, then the marking. nullopt means accepted. The second pass writes
// dates as it goes, so after a refusal the upload may be half changed and must be dropped.
std::optional<RunRefusal> VerifyRuns(Upload& upload, const RunDealer& dealer, std::int64_t nowMs,
                                     const std::string& nowText, const SpentLookup& lookup) {
  struct Checked {
    int level, place;
    Run run;
    std::string digest;
    std::int64_t milliseconds;
  };
  std::vector<Checked> throws;
  std::vector<std::string> ids, digests;
  for (int l = 1; l <= kLevels; ++l) {
    const Level& level = upload.levels[l - 1];
    for (int k = 1; k <= kPlaces; ++k) {
      if (level.places[k - 1].score == 0) continue;
      const auto decoded = replay::DecodeText(level.replays[k - 1]);
      const auto* r = std::get_if<replay::Replay>(&decoded);
      if (!r) return Refuse(PlaceField(l, k, "replay"), "リプレイが正しくありません", "the replay does not decode", l, k);
      const auto run = dealer.Open(level.runs[k - 1]);
      if (!run)
        return Refuse(PlaceField(l, k, "run"), "このステーションが配ったランではありません",
                      "the run was not dealt by this station", l, k);
      if (run->level != l)
        return Refuse(PlaceField(l, k, "run"), "別のレベルのランです",
                      "the run was dealt for level " + std::to_string(run->level), l, k);
      // Ties the replay to the run: without it a token could be paired with a throw played on
      // other ice.
      if (run->ice != r->ice)
        return Refuse(PlaceField(l, k, "replay"), "ランの氷で投げた投球ではありません",
                      "the throw was not played on the ice its run dealt", l, k);
      const replay::ThrowCheck check = replay::CheckThrow(*r);
      if (check.mismatch)
        return Refuse(PlaceField(l, k, "replay"), check.mismatch->japanese, check.mismatch->english, l, k);
      const std::string digest = ThrowDigest(*r);
      // Both are compared: the id catches one run used for two throws, the digest one throw sent
      // with two runs.
      for (const Checked& other : throws)
        if (other.run.id == run->id || other.digest == digest)
          return Refuse(PlaceField(l, k, "replay"), "同じ投球が2か所にあります",
                        "the same throw is in two places (level " + std::to_string(other.level) + ", " +
                            std::to_string(other.place) + ")",
                        l, k);
      throws.push_back({l, k, *run, digest, check.milliseconds});
      ids.push_back(run->id);
      digests.push_back(digest);
    }
  }
  // One lookup serves the whole upload; an upload without scores asks nothing.
  const std::vector<SpentRun> spent = throws.empty() ? std::vector<SpentRun>() : lookup(ids, digests);
  for (const Checked& t : throws) {
    Place& place = upload.levels[t.level - 1].places[t.place - 1];
    const SpentRun* own = nullptr;
    for (const SpentRun& s : spent) {
      // A row matters if it shares the run or the throw, and the tests below rest on that: another
      // owner's row refuses, the same owner's refuses when it matched by run alone, and what is
      // left is the same throw again.
      if (s.run != t.run.id && s.throwDigest != t.digest) continue;
      if (s.key != upload.key)
        return Refuse(PlaceField(t.level, t.place, "replay"), "この投球はすでに「" + s.name + "」さんの記録です",
                      "this throw is already on the standings as " + s.name + "'s", t.level, t.place);
      if (s.throwDigest != t.digest)
        return Refuse(PlaceField(t.level, t.place, "run"), "このランはすでに別の投球に使われています",
                      "this run was already spent on another throw", t.level, t.place);
      own = &s;  // the owner's throw again, whichever run it came on this time
    }
    std::string when = nowText;
    // A throw already accepted skips both time checks, so its owner can send the same table again
    // long after the run has expired.
    if (own) {
      when = own->acceptedAt;  // the owner's own table again: dated when it was first taken
    } else {
      const std::int64_t age = nowMs - t.run.dealtMs;
      // Exactly 600000 ms still passes; 600001 does not.
      if (age > kRunLifetimeMs)
        return Refuse(PlaceField(t.level, t.place, "run"), "ランが配られてから10分を過ぎています",
                      "the run was dealt more than " + std::to_string(kRunLifetimeMs / 60000) + " minutes ago",
                      t.level, t.place);
      // With the margin of 2000 ms, a throw of 20000 ms passes from an age of 18000 ms on. A
      // negative age, when the run's time lies after nowMs, is shown as 0 in the message.
      if (age + kRunClockMarginMs < t.milliseconds)
        return Refuse(PlaceField(t.level, t.place, "run"), "投球にかかる時間より早くアップロードされています",
                      "the throw takes " + std::to_string(t.milliseconds) + " ms to play, but its run was dealt " +
                          std::to_string(std::max<std::int64_t>(age, 0)) + " ms ago",
                      t.level, t.place);
    }
    // 19 characters are a date of 10, a separator and a time of 8, the pieces cut out below. They
    // replace whatever date the upload carried.
    if (when.size() != 19) return Refuse(PlaceField(t.level, t.place, "date"), "日時が正しくありません", "no date", t.level, t.place);
    place.date = when.substr(0, 10);
    place.time = when.substr(11, 8);
  }
  // Reached only when no throw was refused, so dealt is not set on part of an upload.
  for (Checked& t : throws) {
    Level& level = upload.levels[t.level - 1];
    level.dealt = true;
    for (const SpentRun& s : spent)
      if (s.throwDigest == t.digest) t.run.id = s.run;  // kept under the run it was first taken on
    // From here runs holds the hex id, no longer the token.
    level.runs[t.place - 1] = t.run.id;
    level.throws[t.place - 1] = t.digest;
  }
  return std::nullopt;
}

// result must carry a taken level and place counted from 1, as PlaceField subtracts 1 from each.
// An empty takenBy gives the wording without a name.
RunRefusal ThrowTakenRefusal(const SubmitResult& result) {
  const std::string field = PlaceField(result.takenLevel, result.takenPlace, "replay");
  if (result.takenBy.empty())
    return Refuse(field, "この投球かランはすでに別の記録に使われています", "this throw or its run is already spent",
                  result.takenLevel, result.takenPlace);
  return Refuse(field, "この投球はすでに「" + result.takenBy + "」さんの記録です",
                "this throw is already on the standings as " + result.takenBy + "'s", result.takenLevel,
                result.takenPlace);
}

std::string RunAcceptedJson(const Upload& upload, const SubmitResult& result) {
  std::string json = "{\"verified\":true,\"name\":" + JsonString(upload.name) + ",\"places\":[";
  // A flag, because levels with place 0 are skipped and the first one written need not be level 1:
  // places 0, 2, 0, 1 give level 2 at place 2 and level 4 at place 1.
  bool first = true;
  for (int l = 1; l <= kLevels; ++l) {
    if (result.places[l - 1] == 0) continue;
    if (!first) json += ',';
    first = false;
    json += "{\"level\":" + std::to_string(l) + ",\"place\":" + std::to_string(result.places[l - 1]) + "}";
  }
  return json += "]}\n";
}

std::string RunRefusalJson(const RunRefusal& r) {
  std::string json = "{\"error\":" + JsonString(r.refusal.english) + ",\"japanese\":" + JsonString(r.refusal.japanese) +
                     ",\"field\":" + JsonString(r.refusal.field);
  // A refusal of the whole upload has level 0 and gets no throw member; one of a whole level gives
  // the level alone.
  if (r.level > 0) {
    json += ",\"throw\":{\"level\":" + std::to_string(r.level);
    if (r.place > 0) json += ",\"place\":" + std::to_string(r.place);
    json += "}";
  }
  return json += "}\n";
}

}  // namespace vormika::station
