// Routes of the station: the upload, the standings page, the JSON API and the health check.
#include "station/station.h"

#include <algorithm>
#include <ctime>
#include <future>
#include <memory>

#include "station/pages.h"
#include "station/play_files.h"
#include "station/run_upload.h"
#include "station/upload_form.h"

namespace vormika::station {
namespace {

// The standings page shows this many rows per level, and it is also the API's limit when the query
// gives none.
constexpr int kPageRows = 50;
// The message for a bad limit spells out 200, so a change here must be made there too.
constexpr int kMaxApiLimit = 200;
// A search section therefore holds at most 5 + 1 + 5 = 11 rows.
constexpr int kAround = 5;  // players shown on each side of a searched one

// The two empty braces are the headers and the log note, filled by position; a new member in
// Response shifts them.
Response Html(int status, std::string body) { return {status, "text/html; charset=utf-8", std::move(body), {}, {}}; }
Response Json(int status, std::string body) { return {status, "application/json", std::move(body), {}, {}}; }

// A text in double quotes for the log, so that a field name from the form cannot pass for more of the line.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    // The backslash is escaped as well as the quote: otherwise a text ending in one would escape
    // the closing quote. a"b becomes "a\"b".
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out += '"';
}

Response Refused(const Refusal& refusal, int status = 400) {
  Response response = Html(status, RefusalPage(refusal));
  // The log gets only the English reason, while the page is built from the whole refusal.
  response.note = "field=" + Quoted(refusal.field) + " reason=" + Quoted(refusal.english);
  return response;
}

Response RunRefused(const RunRefusal& refusal, int status = 400) {
  Response response = Json(status, RunRefusalJson(refusal));
  response.note = "field=" + Quoted(refusal.refusal.field) + " reason=" + Quoted(refusal.refusal.english);
  return response;
}

Response BadQuery() {
  return Html(400, MessagePage("リクエストのパラメータが正しくありません", "The request's parameters are not valid."));
}

// -1 marks a character that is no hex digit, so callers must test the sign before they combine two
// values.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ?verified=1 keeps to verified entries; 0 or nothing shows all. nullopt for anything else.
std::optional<bool> ParseVerified(const std::map<std::string, std::string>& query) {
  const auto it = query.find("verified");
  if (it == query.end() || it->second == "0") return false;
  if (it->second == "1") return true;
  return std::nullopt;
}

std::optional<int> ParseLevel(const std::map<std::string, std::string>& query, bool required) {
  const auto it = query.find("level");
  // 0 stands for every level and comes back only when the parameter is absent and optional; a
  // level=0 in the query is refused by the range check below.
  if (it == query.end()) return required ? std::nullopt : std::optional<int>(0);
  if (it->second.size() != 1 || it->second[0] < '1' || it->second[0] > '4') return std::nullopt;
  return it->second[0] - '0';
}

}  // namespace

// Sliding window per client. Only admitted uploads are recorded, so a client that keeps asking
// while refused does not lengthen its own wait.
std::int64_t UploadLimiter::Admit(const std::string& client, Clock::time_point now) {
  if (uploads_ <= 0) return 0;
  std::lock_guard lock(mutex_);
  // Forget addresses whose uploads are all older than the window, so the map stays small.
  if (now - lastSweep_ > window_) {
    // At most one sweep per window walks the whole map. An address goes once its latest upload has
    // aged out, and the sweep comes before the reference into the map is taken below, so it cannot
    // invalidate that reference.
    for (auto it = recent_.begin(); it != recent_.end();) {
      if (it->second.empty() || now - it->second.back() >= window_) it = recent_.erase(it);
      else ++it;
    }
    lastSweep_ = now;
  }
  auto& times = recent_[client];
  // What is left is strictly younger than the window, so the wait computed from any of it is above
  // zero.
  times.erase(std::remove_if(times.begin(), times.end(), [&](auto t) { return now - t >= window_; }), times.end());
  if (static_cast<int>(times.size()) >= uploads_) {
    // Rounded up, so that a client that waits as told is not refused again for a fraction of a
    // second. With a 60 s window and a front entry 20.5 s old, 39.5 s remain and the answer is 40.
    const auto wait = std::chrono::ceil<std::chrono::seconds>(times.front() + window_ - now).count();
    // 0 would read as admitted, so a refusal is at least 1.
    return std::max<std::int64_t>(1, wait);
  }
  times.push_back(now);
  return 0;
}

bool DecodeUrlPiece(std::string_view in, bool plusIsBlank, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '%') {
      // Both digits must lie inside the piece: "%4" is refused, while "%41" (size 3, i = 0) just
      // fits.
      if (i + 2 >= in.size()) return false;
      const int hi = HexValue(in[i + 1]), lo = HexValue(in[i + 2]);
      if (hi < 0 || lo < 0) return false;
      // One escape yields one byte, not one character: %E3 gives 14 * 16 + 3 = 227, the first byte
      // of a longer UTF-8 sequence. That is why UTF-8 is checked only on the whole result.
      out += static_cast<char>(hi * 16 + lo);
      i += 2;
    } else {
      // A '+' that arrives as %2B takes the branch above and stays a plus even in a query.
      out += plusIsBlank && in[i] == '+' ? ' ' : in[i];
    }
  }
  return IsUtf8(out);
}

// Splits on '&' and '=' before decoding, so an escaped %26 or %3D stays part of its name or value.
// On false, out may already hold the earlier pairs.
bool ParseQuery(std::string_view query, std::map<std::string, std::string>& out) {
  std::size_t start = 0;
  while (start < query.size()) {
    std::size_t end = query.find('&', start);
    if (end == std::string_view::npos) end = query.size();
    const std::string_view pair = query.substr(start, end - start);
    const std::size_t eq = pair.find('=');
    std::string name, value;
    // Without '=', eq is npos and the whole pair is the name, with an empty value. Names are
    // compared decoded, so "a=1&%61=2" counts as a given twice.
    if (!DecodeUrlPiece(pair.substr(0, eq), true, name)) return false;
    if (eq != std::string_view::npos && !DecodeUrlPiece(pair.substr(eq + 1), true, value)) return false;
    // A name given twice has no one meaning: the request is refused rather than one of them picked.
    if (!name.empty() && !out.emplace(std::move(name), std::move(value)).second) return false;
    start = end + 1;
  }
  return true;
}

std::string NowText() {
  return LocalTimeText(std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count());
}

std::string LocalTimeText(std::int64_t unixMs) {
  const std::time_t now = static_cast<std::time_t>(unixMs / 1000);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// A page at another version counts as a miss but stays in place: Holds goes on reporting the
// target, and Keep replaces the page without asking for a second request first. The shared pointer
// keeps a page alive for its reader even if it is evicted meanwhile.
std::shared_ptr<const Response> PageCache::Find(const std::string& target, std::int64_t version) {
  Shard& shard = ShardOf(std::hash<std::string>{}(target));
  std::lock_guard lock(shard.mutex);
  const auto it = shard.pages.find(target);
  if (it == shard.pages.end() || it->second.first != version) return nullptr;
  return it->second.second;
}

bool PageCache::Holds(const std::string& target) {
  Shard& shard = ShardOf(std::hash<std::string>{}(target));
  std::lock_guard lock(shard.mutex);
  return shard.pages.count(target) != 0;
}

// Works in two locked steps with the copy of the page between them, so a large body does not hold
// up the shard. Other threads may change the shard in the gap, so the second step looks everything
// up again.
void PageCache::Keep(const std::string& target, std::int64_t version, const Response& response) {
  const std::size_t hash = std::hash<std::string>{}(target);
  Shard& shard = ShardOf(hash);
  std::shared_ptr<const Response> kept, dropped;  // copied and freed outside the lock
  {
    std::lock_guard lock(shard.mutex);
    const auto it = shard.pages.find(target);
    // A target asked for the first time is only noted: its page is not copied.
    if (it == shard.pages.end() && shard.seen.count(hash) == 0) {
      // The notes are bounded by forgetting them all at once; a target forgotten this way just
      // needs one more request before it is kept.
      if (shard.seen.size() >= kSeenPerShard) shard.seen.clear();
      shard.seen.insert(hash);
      return;
    }
  }
  kept = std::make_shared<const Response>(response);
  // Declared after kept and dropped, the lock is released before they are destroyed, so an old
  // page is freed without holding up the shard.
  std::lock_guard lock(shard.mutex);
  const auto it = shard.pages.find(target);
  if (it != shard.pages.end()) {
    dropped = std::exchange(it->second, {version, std::move(kept)}).second;
    return;
  }
  // The note may have gone since the first step, cleared or used up by another thread. The target
  // then counts as asked for once again, and the copy is thrown away.
  if (shard.seen.erase(hash) == 0) {
    if (shard.seen.size() >= kSeenPerShard) shard.seen.clear();
    shard.seen.insert(hash);
    return;
  }
  if (shard.pages.size() >= kPagesPerShard) {  // bounded: one page makes room
    // The map has no order of use, so the page that goes is an arbitrary one, not the oldest.
    dropped = std::move(shard.pages.begin()->second.second);
    shard.pages.erase(shard.pages.begin());
  }
  shard.pages.emplace(target, std::make_pair(version, std::move(kept)));
}

Station::Station(Store& store, UploadLimiter& limiter, Store* pages, std::chrono::milliseconds wait, RunSettings runs)
    : store_(store),
      limiter_(limiter),
      dealer_(runs.key.empty() ? NewRunKey() : runs.key),
      nowMs_(runs.nowMs ? std::move(runs.nowMs) : [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
      }),
      pages_(pages ? *pages : store),
      wait_(wait) {
  if (!store_.RoundTrips() && !pages_.RoundTrips()) return;
  const int threads = std::max(4, 2 * static_cast<int>(std::thread::hardware_concurrency()));
  for (int i = 0; i < threads; ++i) readers_.emplace_back([this] { RunQueued(); });
}

Station::~Station() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
  }
  queueReady_.notify_all();
  for (std::thread& t : readers_) t.join();
}

void Station::RunQueued() {
  for (;;) {
    Queued job;
    {
      std::unique_lock lock(queueMutex_);
      queueReady_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
      if (queue_.empty()) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    try {
      job.run();
    } catch (...) {  // an answer that cannot be handed on must not stop the thread that serves the others
    }
  }
}

Response Station::Handle(const Request& request) {
  std::promise<Answer> later;
  if (auto now = Handle(request, [&later](Answer answer) { later.set_value(std::move(answer)); })) return *now;
  // The first call waits for the writer to deliver the answer, the second runs it on this thread,
  // where an exception from the store comes out to the caller.
  return later.get_future().get()();
}

std::optional<Response> Station::Handle(const Request& request, Later later) {
  const std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
  // Files, redirects and refusals never wait for the database; an upload only queues for the writer.
  const bool reads = (path == kStationPath && request.method != "POST") || path == "/healthz" ||
                     path == "/api/v1/runs" || path.rfind("/api/v1/", 0) == 0;
  if (readers_.empty() || !reads) return Route(request, later);
  // While few connection threads wait on the database, this one runs the read itself (its store calls keep
  // their deadline); past that the read queues, so that a slow or frozen database cannot take every thread.
  int running = runningOnCallers_.load();
  while (running < onCallers_ && !runningOnCallers_.compare_exchange_weak(running, running + 1)) {
  }
  if (running < onCallers_) {
    struct Done {
      std::atomic<int>& running;
      ~Done() { --running; }
    } done{runningOnCallers_};
    return Route(request, later);
  }
  auto job = [this, request, later = std::move(later), since = std::chrono::steady_clock::now()]() mutable {
    std::optional<Response> now;
    try {
      // Waited out in the queue behind calls to a database that does not answer: not sent after them.
      if (std::chrono::steady_clock::now() - since > wait_)
        throw StoreError("no database connection free within " + std::to_string(wait_.count()) + " ms");
      now = Route(request, later);
    } catch (...) {
      // (Unless the route had already handed the answer on, as an upload does.)
      if (later) later([error = std::current_exception()]() -> Response { std::rethrow_exception(error); });
      return;
    }
    if (now) later([response = std::move(*now)] { return response; });
  };
  {
    std::lock_guard lock(queueMutex_);
    queue_.push_back({std::move(job), std::chrono::steady_clock::now()});
  }
  queueReady_.notify_one();
  return std::nullopt;
}

std::optional<Response> Station::Route(const Request& request, Later& later) {
  const std::size_t q = request.target.find('?');
  const std::string_view path = std::string_view(request.target).substr(0, q);
  const std::string_view queryText =
      q == std::string::npos ? std::string_view() : std::string_view(request.target).substr(q + 1);
  std::map<std::string, std::string> query;
  if (!ParseQuery(queryText, query)) return BadQuery();

  const bool get = request.method == "GET" || request.method == "HEAD";
  const bool player = path.rfind("/api/v1/players/", 0) == 0;
  Response response;
  if (get && (path == kStationPath || path == "/api/v1/standings" || player)) {
    // A kept page is given only at the version it was built at, read now: after this request came, so every
    // upload answered before it is counted. A page not kept (most pages after a key, asked for once) costs no
    // version read: it is kept under the highest version a read of this station had returned before the
    // page's own read began. Versions only grow, so that read counts every upload the number counts, and the
    // page is given again only at a version read equal to that number: then it counts them all.
    std::int64_t version = 0;
    const bool held = cache_.Holds(request.target);
    if (held) {
      version = pages_.Version();
      SawVersion(version);
      if (auto kept = cache_.Find(request.target, version)) return *kept;
    } else {
      version = seenVersion_.load();
    }
    if (path == kStationPath) response = StandingsHtml(query);
    else if (player) response = PlayerApi(path.substr(std::string_view("/api/v1/players/").size()));
    else response = StandingsApi(query);
    // The upload number the page counts up to, at least (pages read from a standby may lag the primary).
    if (response.status == 200) {
      response.headers.emplace_back("X-Last-Upload", std::to_string(version));
      cache_.Keep(request.target, version, response);
    }
  } else if (path == kStationPath && request.method == "POST") {
    return Upload(request, later);
  } else if (path == "/api/v1/runs" && request.method == "POST") {
    return RunsUpload(request, later);
  } else if (path == "/api/v1/deal" && request.method == "POST") {
    response = Deal(query);
  } else if (path == "/healthz" && get) {
    response = Health();
  } else if (auto file = get ? StationFile(path) : std::nullopt) {
    response = std::move(*file);
  } else if (auto play = get ? PlayFile(path, AcceptsGzip(request.accept_encoding)) : std::nullopt) {
    response = std::move(*play);
  } else if (path == "/" && get) {
    response = {302, "text/html; charset=utf-8", "", {{"Location", std::string(kStationPath)}}, {}};
  } else if (path == kStationPath || path == "/api/v1/standings" || path == "/healthz" || path == "/api/v1/runs" ||
             path == "/api/v1/deal") {
    response = Html(405, MessagePage("この方法では使えません", "Method not allowed."));
    response.headers.emplace_back("Allow", path == kStationPath                              ? "GET, HEAD, POST"
                                           : path == "/api/v1/runs" || path == "/api/v1/deal" ? "POST"
                                                                                              : "GET, HEAD");
  } else {
    response = Html(404, MessagePage("ページが見つかりません", "Not found."));
  }
  return response;
}

// 200: the database answers, and no write has failed since the last one that succeeded. With pages from
// elsewhere, 503 names which of the two is missing: pages may go on from a standby while no primary takes uploads.
Response Station::Health() {
  const auto clean = [](std::string text) {
    for (char& c : text)
      if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return text;
  };
  std::optional<std::string> uploads, pages;
  try {
    store_.Ping();
    uploads = store_.WriteFailure();
    if (uploads) uploads = "the last write failed: " + clean(*uploads);
  } catch (const StoreError& e) {
    if (&pages_ == &store_) throw;  // one database: unreachable is 503 as any store failure
    uploads = clean(e.what());
  }
  if (&pages_ != &store_) {
    try {
      pages_.Ping();
    } catch (const StoreError& e) {
      pages = clean(e.what());
    }
  }
  if (!uploads && !pages) return {200, "text/plain; charset=utf-8", "ok\n", {}, {}};
  Response response{503, "text/plain; charset=utf-8", "", {{"Retry-After", "5"}}, {}};
  if (&pages_ == &store_) {
    response.body = "not ready for uploads: " + *uploads + "\n";
  } else {
    response.body = "uploads: " + (uploads ? "unavailable: " + *uploads : std::string("ok")) + "\n" +
                    "pages: " + (pages ? "unavailable: " + *pages : std::string("ok")) + "\n";
  }
  response.note = "reason=" + Quoted(uploads ? *uploads : *pages);
  return response;
}

void Station::SawVersion(std::int64_t version) {
  std::int64_t seen = seenVersion_.load();
  // A failed exchange reloads seen, so the loop ends when this version is stored or another thread
  // has stored one at least as high. The number never goes down.
  while (seen < version && !seenVersion_.compare_exchange_weak(seen, version)) {
  }
}

std::optional<Response> Station::Upload(const Request& request, Later& later) {
  // Form bodies only; the type's parameters (a charset) do not matter, the page's form sends none.
  const std::string type = request.content_type.substr(0, request.content_type.find(';'));
  std::string lowerType = type;
  std::transform(lowerType.begin(), lowerType.end(), lowerType.begin(), [](unsigned char c) { return std::tolower(c); });
  // On a text of blanks only, find_last_not_of gives npos, and npos + 1 wraps to 0, which erases
  // it all.
  lowerType.erase(lowerType.find_last_not_of(" \t") + 1);
  if (lowerType != "application/x-www-form-urlencoded")
    return Refused({"", "送信形式が application/x-www-form-urlencoded ではありません",
                    "the body is not application/x-www-form-urlencoded"},
                   415);
  auto parsed = ParseUpload(request.body);
  if (auto* refusal = std::get_if<Refusal>(&parsed)) return Refused(*refusal);
  // Shared, because the answer is made after this call has returned, and the function objects that
  // carry it must be copyable. The namespace is spelled out since Upload alone names the method
  // here.
  auto upload = std::make_shared<const station::Upload>(std::move(std::get<station::Upload>(parsed)));

  // Only forms that passed every check reach the limiter, so a typing mistake does not use up an
  // upload.
  if (const std::int64_t wait = limiter_.Admit(request.client, UploadLimiter::Clock::now())) {
    Response response = Html(429, MessagePage("アップロードが多すぎます。しばらく待ってからもう一度どうぞ",
                                              "Too many uploads from this address; try again later."));
    response.headers.emplace_back("Retry-After", std::to_string(wait));
    response.note = "reason=\"upload rate of this address\"";
    return response;
  }
  // The answer page is made on the connection's thread, not the writer's.
  store_.SubmitAsync(*upload, NowText(), [upload, later = std::move(later)](const SubmitResult& result,
                                                                           std::exception_ptr error) {
    later([upload, result, error]() -> Response {
      // Thrown here rather than in the writer's callback, so a store failure surfaces on the
      // thread that runs the answer.
      if (error) std::rethrow_exception(error);
      if (result.outcome == SubmitOutcome::MailMismatch) return Refused(MailMismatchRefusal(), 403);
      return Html(200, UploadAnswerPage(*upload, result));
    });
  });
  return std::nullopt;
}

Response Station::StandingsHtml(const std::map<std::string, std::string>& query) {
  const auto level = ParseLevel(query, false);
  const auto verified = ParseVerified(query);
  if (!level || !verified) return BadQuery();
  std::optional<RankKey> after, before;
  if (auto it = query.find("after"); it != query.end() && !(after = ParseCursor(it->second))) return BadQuery();
  if (auto it = query.find("before"); it != query.end() && !(before = ParseCursor(it->second))) return BadQuery();
  std::vector<LevelSection> sections;
  std::string notFound;

  if (auto it = query.find("name"); !*verified && it != query.end() && !it->second.empty()) {
    const std::string name = NormalizeName(it->second);
    const auto entry = pages_.Player(name);
    if (!entry) {
      notFound = name;
    } else {
      for (int l = 1; l <= kLevels; ++l) {
        if (entry->places[l - 1] == 0 || (*level && *level != l)) continue;
        // The rows just above, the player's own row and the rows just below.
        const RankKey& key = entry->keys[l - 1];
        LevelSection section{l, pages_.Standings(l, kAround, std::nullopt, key), entry->name, false};
        Standing own{entry->places[l - 1], entry->name, entry->url, entry->levels[l - 1], key};
        section.page.rows.push_back(std::move(own));
        StandingsPage below = pages_.Standings(l, kAround, key, std::nullopt);
        for (Standing& row : below.rows) section.page.rows.push_back(std::move(row));
        sections.push_back(std::move(section));
      }
    }
  }
  if (sections.empty()) {
    for (int l = 1; l <= kLevels; ++l) {
      if (*level && *level != l) continue;
      sections.push_back({l,
                          *verified ? pages_.VerifiedStandings(l, kPageRows, after, before)
                                    : pages_.Standings(l, kPageRows, after, before),
                          std::nullopt, true, *verified});
    }
  }
  return Html(200, StandingsPageHtml(sections, notFound));
}

Response Station::StandingsApi(const std::map<std::string, std::string>& query) {
  const auto level = ParseLevel(query, true);
  if (!level) return Json(400, "{\"error\":\"level must be 1 to 4\"}\n");
  int limit = kPageRows;
  if (auto it = query.find("limit"); it != query.end()) {
    const std::string& text = it->second;
    if (text.empty() || text.size() > 3 || !std::all_of(text.begin(), text.end(), ::isdigit) ||
        (limit = std::stoi(text)) < 1 || limit > kMaxApiLimit)
      return Json(400, "{\"error\":\"limit must be 1 to 200\"}\n");
  }
  std::optional<RankKey> after, before;
  if (auto it = query.find("after"); it != query.end() && !(after = ParseCursor(it->second)))
    return Json(400, "{\"error\":\"bad cursor\"}\n");
  if (auto it = query.find("before"); it != query.end() && !(before = ParseCursor(it->second)))
    return Json(400, "{\"error\":\"bad cursor\"}\n");
  const auto verified = ParseVerified(query);
  if (!verified) return Json(400, "{\"error\":\"verified must be 0 or 1\"}\n");
  return Json(200, StandingsJson(*level, *verified ? pages_.VerifiedStandings(*level, limit, after, before)
                                                    : pages_.Standings(*level, limit, after, before)));
}

Response Station::PlayerApi(std::string_view encodedName) {
  std::string name;
  if (!DecodeUrlPiece(encodedName, false, name)) return Json(400, "{\"error\":\"bad name\"}\n");
  const auto entry = pages_.Player(NormalizeName(name));
  if (!entry) return Json(404, "{\"error\":\"no such player\"}\n");
  return Json(200, PlayerJson(*entry));
}

// A run for the next throw at a level: nothing is stored until a throw on it is uploaded.
Response Station::Deal(const std::map<std::string, std::string>& query) {
  const auto level = ParseLevel(query, true);
  if (!level) return Json(400, "{\"error\":\"level must be 1 to 4\"}\n");
  Response response = Json(200, RunJson(dealer_.Deal(*level, nowMs_())));
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

std::optional<Response> Station::RunsUpload(const Request& request, Later& later) {
  std::string type = request.content_type.substr(0, request.content_type.find(';'));
  std::transform(type.begin(), type.end(), type.begin(), [](unsigned char c) { return std::tolower(c); });
  type.erase(type.find_last_not_of(" \t") + 1);
  if (type != "application/json")
    return RunRefused({{"", "送信形式が application/json ではありません", "the body is not application/json"}}, 415);
  auto parsed = ParseRunJson(request.body);
  if (auto* refusal = std::get_if<RunRefusal>(&parsed)) return RunRefused(*refusal);
  auto upload = std::make_shared<station::Upload>(std::move(std::get<station::Upload>(parsed)));

  // Counted before the replaying: refused replays cost the core's time too.
  if (const std::int64_t wait = limiter_.Admit(request.client, UploadLimiter::Clock::now())) {
    Response response = Json(429, RunRefusalJson({{"", "アップロードが多すぎます。しばらく待ってからもう一度どうぞ",
                                                   "too many uploads from this address; try again later"}}));
    response.headers.emplace_back("Retry-After", std::to_string(wait));
    response.note = "reason=\"upload rate of this address\"";
    return response;
  }
  // Dated by the station's clock when the station takes the throw, whatever the page's clock said.
  const std::int64_t now = nowMs_();
  const std::string nowText = LocalTimeText(now);
  if (const auto refusal = VerifyRuns(*upload, dealer_, now, nowText,
                                           [this](const auto& runs, const auto& throws) {
                                             return store_.SpentRuns(runs, throws);
                                           })) return RunRefused(*refusal);
  store_.SubmitAsync(*upload, nowText, [upload, later = std::move(later)](const SubmitResult& result,
                                                                          std::exception_ptr error) {
    later([upload, result, error]() -> Response {
      if (error) std::rethrow_exception(error);
      if (result.outcome == SubmitOutcome::MailMismatch) {
        const Refusal mismatch = MailMismatchRefusal();
        return RunRefused({{"mail", mismatch.japanese, mismatch.english}}, 403);
      }
      if (result.outcome == SubmitOutcome::ThrowTaken) return RunRefused(ThrowTakenRefusal(result));
      return Json(200, RunAcceptedJson(*upload, result));
    });
  });
  return std::nullopt;
}

}  // namespace vormika::station
