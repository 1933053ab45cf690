// The station's routes, apart from any socket: a request in, a response out.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "station/run_deal.h"
#include "station/store.h"

namespace vormika::station {

struct Request {
  std::string method;
  std::string target;  // path and query as sent
  std::string content_type;
  std::string body;
  std::string client;  // the client's address, for the upload limit
  std::string accept_encoding;
};

struct Response {
  int status = 200;
  std::string content_type = "text/html; charset=utf-8";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string note;  // for the request log: the field and the reason of a refusal
};

// Uploads per client address: at most `uploads` in any `window`; 0 uploads means no limit. Kept in this
// process's memory only: behind a proxy with several stations each enforces its own share.
class UploadLimiter {
 public:
  using Clock = std::chrono::steady_clock;
  UploadLimiter(int uploads, std::chrono::seconds window) : uploads_(uploads), window_(window) {}
  // 0 when the upload may go ahead (and is counted), otherwise the seconds to wait.
  std::int64_t Admit(const std::string& client, Clock::time_point now);

 private:
  int uploads_;
  std::chrono::seconds window_;
  std::mutex mutex_;
  std::map<std::string, std::vector<Clock::time_point>> recent_;
  Clock::time_point lastSweep_{};
};

// Answers to GET requests by target, each kept with the store version it was built at and given again only
// while the store is at that version. The database stays the one truth: a page is never older than the last
// upload any station stored, since each use of a kept page asks the database for its version. A target is kept
// from its second request on (or when it was kept before, at an older version): pages after random keys, asked
// for once, are not copied in only to push the hot ones out. Shards by target, so that threads seldom share a
// lock.
class PageCache {
 public:
  std::shared_ptr<const Response> Find(const std::string& target, std::int64_t version);
  void Keep(const std::string& target, std::int64_t version, const Response& response);
  // Whether a page of the target is kept, at whatever version.
  bool Holds(const std::string& target);

 private:
  static constexpr std::size_t kShards = 16;
  static constexpr std::size_t kPagesPerShard = 64;
  static constexpr std::size_t kSeenPerShard = 4096;
  struct Shard {
    std::mutex mutex;
    std::unordered_map<std::string, std::pair<std::int64_t, std::shared_ptr<const Response>>> pages;
    std::unordered_set<std::size_t> seen;  // hashes of targets asked for once
  };
  Shard& ShardOf(std::size_t hash) { return shards_[hash % kShards]; }
  std::array<Shard, kShards> shards_;
};

// How a station deals runs: the key of its MACs (empty: one made for this process alone) and its clock, which
// tests set.
struct RunSettings {
  std::string key;
  std::function<std::int64_t()> nowMs;  // Unix time in milliseconds; empty: the system's clock
};

class Station {
 public:
  // What makes a request's answer: it throws what handling the request threw (StoreError when the database
  // failed).
  using Answer = std::function<Response()>;
  // Called once, from the store's writer thread, with the answer to a request the store had to write first.
  using Later = std::function<void(Answer)>;

  // pages, when given, serves the standings and the JSON reads (a standby); store takes the uploads and
  // answers each uploader with its places as written. wait bounds how long a request that reads the database
  // may queue for a thread to run it (where the store waits on a server) before it is answered 503.
  Station(Store& store, UploadLimiter& limiter, Store* pages = nullptr,
          std::chrono::milliseconds wait = std::chrono::milliseconds(5000), RunSettings runs = {});
  Station(Store& store, UploadLimiter& limiter, RunSettings runs)
      : Station(store, limiter, nullptr, std::chrono::milliseconds(5000), std::move(runs)) {}
  ~Station();
  Station(const Station&) = delete;
  Station& operator=(const Station&) = delete;
  // The answer, when it is known at once; otherwise (an upload queued for the store's writer) nullopt, and later
  // gets the answer once the upload is on disk. Answer it on the connection's own thread: the writer must get
  // on with the next batch.
  std::optional<Response> Handle(const Request& request, Later later);
  // The answer, waited for.
  Response Handle(const Request& request);
  // Where the store's writer hands the answers of uploads (see Store::SetHandOff).
  void SetHandOff(HandOff handOff) { store_.SetHandOff(std::move(handOff)); }
  // Whether a request's store calls wait on a database server's round trips.
  bool StoreRoundTrips() const { return store_.RoundTrips(); }
  // The caller serves the connections on this many threads, all shared: up to half of them may run a database
  // read themselves, which saves the hand-off to the station's own threads, and the rest stay free for files.
  void ShareConnectionThreads(int threads) { onCallers_ = threads / 2; }

 private:
  std::optional<Response> Upload(const Request& request, Later& later);
  std::optional<Response> RunsUpload(const Request& request, Later& later);
  Response Deal(const std::map<std::string, std::string>& query);
  Response StandingsHtml(const std::map<std::string, std::string>& query);
  Response StandingsApi(const std::map<std::string, std::string>& query);
  Response PlayerApi(std::string_view encodedName);
  void SawVersion(std::int64_t version);
  std::optional<Response> Route(const Request& request, Later& later);
  Response Health();
  void RunQueued();

  Store& store_;
  UploadLimiter& limiter_;
  RunDealer dealer_;
  std::function<std::int64_t()> nowMs_;
  Store& pages_;  // store_ itself unless pages come from elsewhere
  PageCache cache_;
  std::atomic<std::int64_t> seenVersion_{0};  // the highest version a read of this station's returned

  // Where the store waits on a database server, requests that read it run on threads of their own, so that
  // the connections' threads go on serving files and answers while the database is slow or away.
  struct Queued {
    std::function<void()> run;
    std::chrono::steady_clock::time_point since;
  };
  std::chrono::milliseconds wait_;
  std::mutex queueMutex_;
  std::condition_variable queueReady_;
  std::deque<Queued> queue_;
  bool stopping_ = false;
  std::vector<std::thread> readers_;
  int onCallers_ = 0;                  // reads that may run on the connections' threads at once
  std::atomic<int> runningOnCallers_{0};
};

// Percent-decoding of a URL query or path piece ('+' as blank in queries); false on a cut escape.
bool DecodeUrlPiece(std::string_view in, bool plusIsBlank, std::string& out);

// A query string to its parameters; false when it does not decode to UTF-8 or names a parameter twice.
bool ParseQuery(std::string_view query, std::map<std::string, std::string>& out);

// The local time as "YYYY-MM-DD HH:MM:SS": now, or at a Unix time in milliseconds.
std::string NowText();
std::string LocalTimeText(std::int64_t unixMs);

}  // namespace vormika::station
