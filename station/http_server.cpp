// Beast server: one session per connection, each on its own strand; the store is called on the I/O threads.
#include "station/http_server.h"

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <thread>
#include <unordered_map>

#include <unistd.h>
#include <vector>

#include "station/admission.h"
#include "station/forwarded_for.h"
#include "station/pages.h"
#include "station/play_files.h"

namespace vormika::station {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

namespace {

// Bytes from the network are shown in the log escaped, so that a request cannot forge log lines. Text of our
// own that quotes (a refusal's reason) keeps its quotes and UTF-8, with control bytes still escaped.
std::string LogSafe(std::string_view text, std::size_t limit = 300, bool ownText = false) {
  std::string out;
  for (unsigned char c : text.substr(0, limit)) {
    if (c < 0x20 || c == 0x7F || (!ownText && (c >= 0x7F || c == '"' || c == '\\'))) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  if (text.size() > limit) out += "...";
  return out;
}

std::string UtcNow() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  gmtime_r(&now, &utc);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return text;
}

// A continuation line (obs-fold) in a request head: one field to a server that unfolds it, two or a broken
// head to another.
bool HasObsFold(std::string_view head) {
  for (std::size_t at = head.find("\r\n"); at != std::string_view::npos; at = head.find("\r\n", at + 2))
    if (at + 2 < head.size() && (head[at + 2] == ' ' || head[at + 2] == '\t')) return true;
  return false;
}

// What makes the end of a request uncertain, or its host, once Beast has parsed its head: the reason for a 400,
// or null. A body whose length a proxy may take otherwise must never be read as the next request.
const char* FramingProblem(const http::request<http::string_body>& req, bool chunked) {
  const std::size_t hosts = req.count(http::field::host);
  if (hosts > 1) return "Bad request: more than one Host.";
  if (hosts == 0 && req.version() >= 11) return "Bad request: no Host.";
  if (req.count(http::field::transfer_encoding) > 0 && (req.version() < 11 || !chunked))
    return "Bad request: a Transfer-Encoding that does not end in chunked.";
  return nullptr;
}

// An absolute-form target (http://host/path?query) is served as its path and query.
std::string OriginForm(std::string_view target) {
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const std::size_t scheme = target.find("://");
  if (scheme == std::string_view::npos || scheme == 0 || target[0] == '/') return std::string(target);
  for (std::size_t i = 0; i < scheme; ++i) {
    const char c = lower(target[i]);
    if (!((c >= 'a' && c <= 'z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'))))
      return std::string(target);
  }
  const std::size_t path = target.find_first_of("/?#", scheme + 3);
  if (path == std::string_view::npos) return "/";
  if (target[path] == '/') return std::string(target.substr(path));
  return "/" + std::string(target.substr(path));
}

// An answer as it goes on the wire: its head and (unless for HEAD) its body.
struct Outgoing {
  std::string head, body;
  std::size_t bytes = 0;  // of the body, HEAD or not, for the log
};

Outgoing MakeResponse(Response& response, bool keepAlive, bool headOnly) {
  http::response<http::string_body> res(static_cast<http::status>(response.status), 11);
  res.set(http::field::server, "vormika-station");
  res.set(http::field::content_type, response.content_type);
  res.set("X-Content-Type-Options", "nosniff");
  // Every answer, pages, JSON and errors alike, under the pages' policy (no framing by another site), and
  // revalidated before each use unless it says otherwise: a player who has just uploaded must see it.
  res.set("Content-Security-Policy", beast::string_view(kPagePolicy.data(), kPagePolicy.size()));
  res.set(http::field::cache_control, "no-cache");
  for (const auto& [name, value] : response.headers) res.set(name, value);
  Outgoing out;
  out.bytes = response.body.size();
  res.body() = std::move(response.body);
  res.keep_alive(keepAlive);
  res.prepare_payload();
  std::ostringstream head;
  head << res.base();
  out.head = std::move(head).str();
  if (!headOnly) out.body = std::move(res.body());
  return out;
}

}  // namespace

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl> {
  class Session;
  class TurnAway;

  Impl(Station& s, const ServerOptions& o)
      : station(s), options(o), admission(AdmissionLimits(o)), io(1), acceptor(io), signals(io) {
    // A thread that waits on a database server's round trip can serve nothing else meanwhile: then all the
    // connections share all the threads. Otherwise each thread has connections and an event loop of its own.
    const bool shared = station.StoreRoundTrips();
    threadsPerWorker = shared ? Threads() : 1;
    if (shared) station.ShareConnectionThreads(threadsPerWorker);
    for (int i = 0; i < (shared ? 1 : Threads()); ++i)
      workers.push_back(std::make_unique<asio::io_context>(threadsPerWorker));
    // A name such as "localhost" is resolved; the first address it gives is the one listened on.
    tcp::resolver resolver(io);
    const tcp::endpoint endpoint =
        resolver.resolve(options.host, std::to_string(options.port), tcp::resolver::numeric_service)->endpoint();
    acceptor.open(endpoint.protocol());
    acceptor.set_option(asio::socket_base::reuse_address(true));
    acceptor.bind(endpoint);
    acceptor.listen(asio::socket_base::max_listen_connections);
  }

  int Threads() const {
    if (options.threads > 0) return options.threads;
    return std::max(4, 2 * static_cast<int>(std::thread::hardware_concurrency()));
  }

  void Accept() {
    // Each connection is served by one event loop, the next in turn: with a thread of its own, the loop wakes
    // no other thread to run a handler.
    asio::io_context& worker = *workers[nextWorker++ % workers.size()];
    acceptor.async_accept(asio::make_strand(worker), [self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec) {
        if (ec == asio::error::operation_aborted || self->draining) return;
        // Out of descriptors (or another passing failure): tried again shortly, not in a busy loop that
        // would take a core while the connections already open are the ones that must finish.
        auto pause = std::make_shared<asio::steady_timer>(self->io, std::chrono::milliseconds(50));
        pause->async_wait([self, pause](beast::error_code) {
          if (!self->draining) self->Accept();
        });
        return;
      }
      self->Begin(std::move(socket));
      if (!self->draining) self->Accept();
    });
  }

  void Begin(tcp::socket socket);

  // Answers a connection that cannot be served with 503 at once, without reading its request.
  void TurnAwayConnection(tcp::socket socket, std::string_view japanese, std::string_view english);

  void Drain();

  static Admission::Limits AdmissionLimits(const ServerOptions& o) {
    return {o.max_connections, o.max_client_connections, o.timeout, o.pressure_timeout};
  }

  // Closes the connection that is least worth keeping, as the admission policy orders them. False when there
  // is none.
  bool EvictOne(bool slowArrivals, std::chrono::steady_clock::duration arrivingFor);
  Admission::MakeRoom MakeRoom() {
    return [this](bool slowArrivals, Admission::Clock::duration arrivingFor) { return EvictOne(slowArrivals, arrivingFor); };
  }

  // Under pressure, every so often: requests arriving for longer than the short deadline get 408, connections
  // idle that long are closed, and answered ones still reading what their client sends are closed at once.
  void Sweep();

  // One line per request: time, client, request line (what arrived of it, escaped), status, bytes, duration and,
  // for a refusal, its field and reason.
  void Log(const std::string& client, const std::string& requestLine, int status, std::size_t bytes,
           std::chrono::steady_clock::time_point started, const std::string& note) {
    if (!options.log) return;
    const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    char line[4096];
    const int n = std::snprintf(line, sizeof line, "%s %s \"%s\" %d %zu %.1fms%s%s\n", UtcNow().c_str(),
                                LogSafe(client).c_str(), requestLine.empty() ? "-" : LogSafe(requestLine, 400).c_str(),
                                status, bytes, ms, note.empty() ? "" : " ", LogSafe(note, 600, true).c_str());
    WriteLine(line, n);
  }

  // A failure beside a request's line: time, client, request line, and the message on one line.
  void LogError(const std::string& client, const std::string& requestLine, const char* kind, std::string message) {
    for (char& c : message)
      if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    char line[4096];
    const int n = std::snprintf(line, sizeof line, "%s %s \"%s\" %s: %s\n", UtcNow().c_str(), LogSafe(client).c_str(),
                                requestLine.empty() ? "-" : LogSafe(requestLine, 400).c_str(), kind,
                                LogSafe(message, 1000, true).c_str());
    WriteLine(line, n);
  }

  // One write of the whole line, outside the stream's lock that every I/O thread would queue on.
  static void WriteLine(char* line, int n) {
    if (n <= 0) return;
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(n), 4096 - 1);
    if (length == 4096 - 1) line[length - 1] = '\n';
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line, length);
  }

  Station& station;
  ServerOptions options;
  Admission admission;
  asio::io_context io;  // accepting, the limits' sweep, signals and the store's answers
  std::vector<std::unique_ptr<asio::io_context>> workers;  // the connections'
  int threadsPerWorker = 1;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> workersBusy;  // until draining
  std::size_t nextWorker = 0;  // on io's thread only
  tcp::acceptor acceptor;
  asio::signal_set signals;
  std::atomic<bool> draining{false};
  std::atomic<int> connections{0};
  std::atomic<int> turningAway{0};  // connections answered 503 unread, until they close
  std::mutex sessionsMutex;
  std::unordered_map<Session*, std::weak_ptr<Session>> sessions;
  std::optional<asio::steady_timer> sweepTimer;  // on a strand of its own
};

class HttpServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  // What the server sees of a session from other threads, to choose which to close under pressure.
  using Phase = Admission::Phase;
  static constexpr Phase kBusy = Phase::kBusy, kIdle = Phase::kIdle, kArriving = Phase::kArriving,
                         kLingering = Phase::kLingering;

  Session(std::shared_ptr<Impl> server, tcp::socket socket, bool overloaded, std::string countedAddress)
      : server_(std::move(server)), stream_(std::move(socket)), deadline_(stream_.get_executor()),
        overloaded_(overloaded), countedAddress_(std::move(countedAddress)) {
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    peer_ = ec ? "?" : remote.address().to_string();
    client_ = peer_;
    peerLoopback_ = !ec && remote.address().is_loopback();
    stream_.socket().set_option(tcp::no_delay(true), ec);
    stream_.socket().non_blocking(true, ec);  // an answer is written at once as far as the socket takes it
  }

  ~Session() {
    --server_->connections;
    server_->admission.ReleaseClient(countedAddress_);
    server_->admission.ReleaseClient(forwardedAddress_);
    std::lock_guard lock(server_->sessionsMutex);
    server_->sessions.erase(this);
  }

  Phase CurrentPhase() const { return phase_.load(); }
  std::chrono::steady_clock::time_point PhaseSince() const {
    return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(since_.load()));
  }
  // Claims the session for closing; false when another claim came first.
  bool Claim() { return !evicting_.exchange(true); }
  bool Claimed() const { return evicting_.load(); }

  // Closes an idle connection, or answers a request still arriving with 408; a session that has moved on
  // meanwhile is left alone.
  void Evict() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      const Phase phase = self->phase_.load();
      const Admission::Eviction eviction = Admission::Evict(phase);
      if (phase == kLingering) return self->Close();
      if (!self->reading_ || eviction == Admission::Eviction::kLeave) {
        self->evicting_ = false;
        return;
      }
      beast::error_code ec;
      if (eviction == Admission::Eviction::kTimeout) {
        self->timedOut_ = true;
        self->stream_.socket().cancel(ec);
      } else {
        self->Uncount();  // gone from here on, whenever its handlers finish
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        self->stream_.socket().close(ec);
      }
    });
  }

  // Counted from here on, so it can be chosen to make room from here on too: a connection that only waits
  // for its first read on a busy machine must not hold a place nothing can take. The first read is queued
  // before the session is listed, so that an eviction, queued on the same strand after it, finds it reading.
  void Start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->Read(); });
    std::lock_guard lock(server_->sessionsMutex);
    server_->sessions.emplace(this, weak_from_this());
  }

  // On draining: a connection waiting between requests closes now; one mid-request finishes it first.
  void Drain() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] {
      if (self->reading_ && self->buffer_.size() == 0 && !(self->parser_ && self->parser_->got_some())) {
        beast::error_code ec;
        self->stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
        self->stream_.socket().close(ec);
      }
    });
  }

 private:
  void Read() {
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(server_->options.max_header));
    parser_->body_limit(server_->options.max_body);
    started_ = std::chrono::steady_clock::now();
    // Our own deadline rather than the stream's: the stream's closes the socket, and a late client is owed a 408.
    // Near the connection limit a request has the shorter time.
    stream_.expires_never();
    timedOut_ = false;
    deadline_.expires_after(server_->admission.ReadDeadline(server_->connections.load()));
    // A deadline that expired just as its read completed must not cut into the next request's read or write.
    deadline_.async_wait([self = shared_from_this(), generation = ++readGeneration_](beast::error_code ec) {
      if (ec || !self->reading_ || generation != self->readGeneration_) return;
      self->timedOut_ = true;
      beast::error_code ignored;
      self->stream_.socket().cancel(ignored);
    });
    reading_ = true;
    if (buffer_.size() > 0) return ReadRequest();  // the next request came with the last one
    // A kept-alive connection is idle until the first byte of its next request; a new one is arriving from
    // the start, as a client that connects and sends nothing holds its place just like a slow one.
    SetPhase(answered_ ? kIdle : kArriving);
    stream_.async_read_some(buffer_.prepare(8192), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      if (ec || n == 0) {
        self->reading_ = false;
        self->deadline_.cancel();
        return self->Close();
      }
      self->ReadRequest();
    });
  }

  void ReadRequest() {
    if (phase_ != kArriving) SetPhase(kArriving);
    started_ = std::chrono::steady_clock::now();
    ReadHead();
  }

  // The head is read whole and looked at before Beast parses it: what Beast would unfold or let pass, a proxy
  // in front may read otherwise.
  void ReadHead() {
    const auto data = buffer_.cdata();
    const std::string_view raw(static_cast<const char*>(data.data()), data.size());
    const std::size_t end = raw.find("\r\n\r\n");
    if (end != std::string_view::npos) {
      if (HasObsFold(raw.substr(0, end + 2))) {
        StopReading();
        return Refuse(400, "HTTP リクエストが正しくありません", "Bad request: a folded header line.");
      }
      return http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, std::size_t) {
        self->StopReading();
        self->OnRead(ec);
      });
    }
    if (raw.size() > server_->options.max_header) {
      StopReading();
      return OnRead(http::error::header_limit);
    }
    stream_.async_read_some(buffer_.prepare(8192), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      if (ec || n == 0) {
        self->StopReading();
        return self->OnRead(ec == asio::error::eof || !ec ? beast::error_code(http::error::end_of_stream) : ec);
      }
      self->ReadHead();
    });
  }

  void StopReading() {
    reading_ = false;
    SetPhase(kBusy);
    deadline_.cancel();
  }

  void SetPhase(Phase phase) {
    since_ = std::chrono::steady_clock::now().time_since_epoch().count();
    phase_ = phase;
    evicting_ = false;
  }

  void OnRead(beast::error_code ec) {
    const bool gotSome = parser_->got_some() || buffer_.size() > 0;
    if (ec && timedOut_ && gotSome) return Refuse(408, "リクエストの到着が遅すぎます", "Request timeout.");
    if (ec == http::error::end_of_stream || ec == asio::error::operation_aborted ||
        (ec && !gotSome && ec != http::error::header_limit)) {
      return Close();
    }
    if (ec == http::error::header_limit)
      return Refuse(431, "リクエストヘッダーが大きすぎます", "Request header fields too large.");
    if (ec == http::error::body_limit)
      return Refuse(413, "送信データが大きすぎます (16 KiB まで)", "Payload too large (at most 16 KiB).");
    if (ec) return Refuse(400, "HTTP リクエストが正しくありません", "Bad request.");

    const auto& req = parser_->get();
    method_ = std::string(req.method_string());
    target_ = std::string(req.target());
    if (const char* problem = FramingProblem(req, parser_->chunked())) return Refuse(400, "HTTP リクエストが正しくありません", problem);
    // Over the limit, a request that has arrived whole is worth more than one that has been arriving for
    // longer and is still not there.
    if (overloaded_ && server_->admission.ServeArrived(server_->connections.load(),
                                                       std::chrono::steady_clock::now() - started_, server_->MakeRoom()))
      overloaded_ = false;
    if (overloaded_) return Refuse(503, "混み合っています。しばらくしてからどうぞ", "Too many connections; try again.", "1");

    Request request;
    request.method = method_;
    request.target = OriginForm(target_);
    request.content_type = std::string(req[http::field::content_type]);
    request.body = req.body();
    request.client = peer_;
    request.accept_encoding = std::string(req[http::field::accept_encoding]);
    if (server_->options.trust_forwarded && peerLoopback_) {
      std::vector<std::string_view> forwarded;
      for (auto [field, end] = req.equal_range("X-Forwarded-For"); field != end; ++field)
        forwarded.emplace_back(field->value().data(), field->value().size());
      request.client = ForwardedClient(forwarded, server_->options.trusted_hops, peer_);
      // The proxy's connection counts for the player its latest request came from, until it closes.
      if (request.client != forwardedAddress_) {
        server_->admission.ReleaseClient(std::exchange(forwardedAddress_, {}));
        if (!server_->admission.AddClient(request.client))
          return Refuse(503, "このアドレスからの接続が多すぎます。しばらくしてからどうぞ",
                        "Too many connections from this address; try again.", "1");
        forwardedAddress_ = request.client;
      }
    }
    client_ = request.client;
    keepAlive_ = req.keep_alive();
    head_ = req.method() == http::verb::head;
    std::optional<Response> now;
    try {
      now = server_->station.Handle(request, Later());
    } catch (...) {
      return Answer([error = std::current_exception()]() -> Response { std::rethrow_exception(error); });
    }
    if (now) Write(std::move(*now), keepAlive_ && !server_->draining, head_);
  }

  // An answer the store gives later comes back to this connection's own strand; until then the connection
  // holds no operation, so its thread is kept from running out of work (and stopping) while it waits.
  Station::Later Later() {
    auto& context = static_cast<asio::io_context&>(
        asio::query(stream_.get_executor(), asio::execution::context_as<asio::execution_context&>));
    return [self = shared_from_this(), work = asio::make_work_guard(context)](Station::Answer answer) {
      asio::dispatch(self->stream_.get_executor(), [self, answer = std::move(answer)] { self->Answer(answer); });
    };
  }

  // Makes the answer (a failure of the database becomes 503) and sends it.
  void Answer(const Station::Answer& answer) {
    Response response;
    try {
      response = answer();
    } catch (const StoreError& error) {
      server_->LogError(client_, RequestLine(), "store error", error.what());
      response = {503, "text/html; charset=utf-8",
                  MessagePage("データベースが使えません。しばらくしてからどうぞ", "The database is unavailable; try again."),
                  {{"Retry-After", "5"}}, {}};
    } catch (const std::exception& error) {
      server_->LogError(client_, RequestLine(), "error", error.what());
      response = {500, "text/html; charset=utf-8", MessagePage("サーバーの内部エラーです", "Internal server error."), {}, {}};
    }
    Write(std::move(response), keepAlive_ && !server_->draining, head_);
  }

  void Refuse(int status, std::string_view japanese, std::string_view english, const char* retryAfter = nullptr) {
    Response response{status, "text/html; charset=utf-8", MessagePage(japanese, english), {},
                      "reason=\"" + std::string(english) + "\""};
    if (retryAfter) response.headers.emplace_back("Retry-After", retryAfter);
    if (method_.empty() && parser_) {
      method_ = std::string(parser_->get().method_string());
      target_ = std::string(parser_->get().target());
    }
    if (method_.empty()) {  // the request line never came whole: whatever of it arrived
      const auto data = buffer_.cdata();
      const std::string_view raw(static_cast<const char*>(data.data()), data.size());
      partialLine_ = std::string(raw.substr(0, std::min(raw.find("\r\n"), std::size_t{400})));
    }
    Write(std::move(response), false, false);
  }

  void Write(Response response, bool keepAlive, bool head) {
    auto out = std::make_shared<Outgoing>(MakeResponse(response, keepAlive, head));
    note_ = std::move(response.note);
    // A closing answer stops counting against its address before its last byte can reach the client: a client
    // that opens its next connection as soon as it has read the answer must find its place free. Only an answer
    // the socket cannot take at once (a client not reading) counts again until it is written.
    if (!keepAlive) Uncount();
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(out->head), asio::buffer(out->body)};
    beast::error_code ec;
    const std::size_t sent = asio::write(stream_.socket(), buffers, ec);
    const int status = response.status;
    if (ec != asio::error::would_block) return Written(ec, status, out->bytes, keepAlive);
    if (!keepAlive) Recount();
    beast::buffers_suffix<std::array<asio::const_buffer, 2>> rest(buffers);
    rest.consume(sent);
    stream_.expires_after(server_->options.timeout);
    asio::async_write(stream_, rest, [self = shared_from_this(), out, keepAlive, status](beast::error_code ec, std::size_t) {
      if (!keepAlive && !ec) self->Uncount();
      self->Written(ec, status, out->bytes, keepAlive);
    });
  }

  void Written(beast::error_code ec, int status, std::size_t bytes, bool keepAlive) {
    server_->Log(client_, RequestLine(), status, bytes, started_, note_);
    method_.clear();
    target_.clear();
    partialLine_.clear();
    note_.clear();
    client_ = peer_;
    if (ec) return Close();
    answered_ = true;
    if (keepAlive && !server_->draining) return Read();
    Linger();
  }

  // The addresses this connection counts for stop counting (kept, in case it has to count again).
  void Uncount() {
    if (!countedAddress_.empty()) server_->admission.ReleaseClient(uncounted_ = std::exchange(countedAddress_, {}));
    if (!forwardedAddress_.empty()) server_->admission.ReleaseClient(uncountedForwarded_ = std::exchange(forwardedAddress_, {}));
  }
  void Recount() {
    if (!uncounted_.empty()) server_->admission.CountClient(countedAddress_ = std::exchange(uncounted_, {}));
    if (!uncountedForwarded_.empty()) server_->admission.CountClient(forwardedAddress_ = std::exchange(uncountedForwarded_, {}));
  }

  // After a closing answer, read what the client still sends for a moment before closing: closing with unread
  // bytes would reset the connection and could take the answer away from the client.
  void Linger() {
    SetPhase(kLingering);  // answered already: the first to go when room is needed
    Uncount();             // counted no more since its answer went, unless it came as an error
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    stream_.expires_after(std::chrono::seconds(2));
    lingerBytes_ = 0;
    DrainInput();
  }

  void DrainInput() {
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->lingerBytes_ += n;
      if (ec || self->lingerBytes_ > 4 * 1024 * 1024) return self->Close();
      self->DrainInput();
    });
  }

  // The request line for the log: method and target once parsed, else the bytes that came of it.
  std::string RequestLine() const {
    if (method_.empty()) return partialLine_;
    return method_ + " " + target_;
  }

  void Close() {
    beast::error_code ec;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ec);
    stream_.socket().close(ec);
  }

  std::shared_ptr<Impl> server_;
  beast::tcp_stream stream_;
  asio::steady_timer deadline_;
  bool timedOut_ = false;
  std::uint64_t readGeneration_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  bool overloaded_;
  std::string countedAddress_;    // the peer's address, counted for the per-client limit (empty: not counted)
  std::string forwardedAddress_;  // behind a trusted proxy, the forwarded address this connection counts for
  std::string uncounted_, uncountedForwarded_;  // the same, while a closing answer is on its way
  std::atomic<Phase> phase_{kArriving};  // a new connection is arriving from the start
  std::atomic<std::chrono::steady_clock::rep> since_{std::chrono::steady_clock::now().time_since_epoch().count()};
  std::atomic<bool> evicting_{false};
  bool answered_ = false;  // a request was answered: waiting for the next is being idle
  bool reading_ = false;
  std::string peer_;
  bool peerLoopback_ = false;
  std::string method_, target_;
  bool keepAlive_ = false, head_ = false;  // of the request being answered
  std::string partialLine_;  // of a request refused before its line was whole
  std::string note_;         // the refusal's field and reason
  std::string client_;       // the address the log names: the forwarded one behind a trusted proxy
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::array<char, 8192> scratch_{};
  std::size_t lingerBytes_ = 0;
};

// The 503 goes out at once; then what the client sends is read for a moment and thrown away, so that closing
// does not reset the connection and take the answer with it. When many are being turned away already (a flood),
// a connection is closed right after its answer instead, so that they cannot hold the descriptors.
class HttpServer::Impl::TurnAway : public std::enable_shared_from_this<TurnAway> {
 public:
  TurnAway(std::shared_ptr<Impl> server, tcp::socket socket) : server_(std::move(server)), stream_(std::move(socket)) {
    ++server_->turningAway;
  }
  ~TurnAway() { --server_->turningAway; }

  auto Executor() { return stream_.get_executor(); }

  void Start(std::string_view japanese, std::string_view english) {
    beast::error_code ec;
    const auto remote = stream_.socket().remote_endpoint(ec);
    const std::string client = ec ? "?" : remote.address().to_string();
    Response response{503, "text/html; charset=utf-8", MessagePage(japanese, english), {{"Retry-After", "1"}}, {}};
    const Outgoing out = MakeResponse(response, false, false);
    const std::array<asio::const_buffer, 2> buffers{asio::buffer(out.head), asio::buffer(out.body)};
    stream_.socket().non_blocking(true, ec);
    // A new connection's send buffer is empty: a short answer goes whole, or the client is not worth waiting for.
    asio::write(stream_.socket(), buffers, ec);
    server_->Log(client, "", 503, out.bytes, started_, "reason=\"" + std::string(english) + "\"");
    if (ec) return Close();
    stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
    if (server_->turningAway.load() > std::max(16, server_->options.max_connections)) return DrainReadyAndClose();
    stream_.expires_after(std::chrono::seconds(1));
    Discard();
  }

 private:
  void Discard() {
    stream_.async_read_some(asio::buffer(scratch_), [self = shared_from_this()](beast::error_code ec, std::size_t n) {
      self->bytes_ += n;
      if (ec || self->bytes_ > 64 * 1024) return self->Close();
      self->Discard();
    });
  }
  // What has arrived already is read, so that only bytes still on their way can make the close a reset.
  void DrainReadyAndClose() {
    beast::error_code ec;
    for (std::size_t total = 0; total < 64 * 1024;) {
      const std::size_t n = stream_.socket().read_some(asio::buffer(scratch_), ec);
      if (ec || n == 0) break;
      total += n;
    }
    Close();
  }
  void Close() {
    beast::error_code ec;
    stream_.socket().close(ec);
  }

  std::shared_ptr<Impl> server_;
  beast::tcp_stream stream_;
  std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
  std::array<char, 4096> scratch_{};
  std::size_t bytes_ = 0;
};

void HttpServer::Impl::TurnAwayConnection(tcp::socket socket, std::string_view japanese, std::string_view english) {
  auto turnAway = std::make_shared<TurnAway>(shared_from_this(), std::move(socket));
  // On the connection's own strand, as its later reads are.
  asio::dispatch(turnAway->Executor(), [turnAway, japanese, english] { turnAway->Start(japanese, english); });
}

void HttpServer::Impl::Begin(tcp::socket socket) {
  beast::error_code ec;
  const auto remote = socket.remote_endpoint(ec);
  if (ec) return;  // gone already
  // A trusted proxy carries many players: its connections are counted by the address each request names.
  std::string counted;
  if (!(options.trust_forwarded && remote.address().is_loopback())) {
    counted = remote.address().to_string();
    if (!admission.AddClient(counted))
      return TurnAwayConnection(std::move(socket), "このアドレスからの接続が多すぎます。しばらくしてからどうぞ",
                                "Too many connections from this address; try again.");
    if (options.max_client_connections <= 0) counted.clear();
  }
  const Admission::Verdict verdict = admission.Accept(++connections, MakeRoom());
  if (verdict == Admission::Verdict::kRefuse) {
    --connections;
    admission.ReleaseClient(counted);
    return TurnAwayConnection(std::move(socket), "混み合っています。しばらくしてからどうぞ",
                              "Too many connections; try again.");
  }
  const bool overloaded = verdict == Admission::Verdict::kServeIfRoom;
  std::make_shared<Session>(shared_from_this(), std::move(socket), overloaded, std::move(counted))->Start();
}

bool HttpServer::Impl::EvictOne(bool slowArrivals, std::chrono::steady_clock::duration arrivingFor) {
  // Only weak pointers under the lock: a session whose last owner let go while it was held here would be
  // destroyed under it, and its destructor takes the same lock (every I/O thread then waits for ever).
  std::vector<std::weak_ptr<Session>> live;
  std::vector<Admission::Connection> seen;
  {
    std::lock_guard lock(sessionsMutex);
    live.reserve(sessions.size());
    seen.reserve(sessions.size());
    for (auto& [raw, weak] : sessions) {
      if (weak.expired()) continue;  // being destroyed: it leaves the list once this lock is let go
      live.push_back(weak);
      seen.push_back({raw->CurrentPhase(), raw->PhaseSince(), raw->Claimed()});
    }
  }
  const auto candidates = admission.RoomMakers(seen, slowArrivals, arrivingFor, std::chrono::steady_clock::now());
  for (const std::size_t i : candidates.order) {
    if (auto s = live[i].lock(); s && s->Claim()) {
      s->Evict();
      return true;
    }
  }
  return candidates.closing;
}

void HttpServer::Impl::Sweep() {
  sweepTimer->expires_after(std::chrono::milliseconds(250));
  sweepTimer->async_wait([self = shared_from_this()](beast::error_code ec) {
    if (ec || self->draining) return;
    const int count = self->connections.load();
    if (self->admission.UnderPressure(count)) {
      std::vector<std::weak_ptr<Session>> live;  // weak, for the reason given in EvictOne
      std::vector<Admission::Connection> seen;
      {
        std::lock_guard lock(self->sessionsMutex);
        for (auto& [raw, weak] : self->sessions) {
          live.push_back(weak);
          seen.push_back({raw->CurrentPhase(), raw->PhaseSince(), raw->Claimed()});
        }
      }
      for (const std::size_t i : self->admission.SweepVictims(count, seen, std::chrono::steady_clock::now()))
        if (auto s = live[i].lock(); s && s->Claim()) s->Evict();
    }
    self->Sweep();
  });
}

void HttpServer::Impl::Drain() {
  if (draining.exchange(true)) return;
  workersBusy.clear();
  beast::error_code ec;
  acceptor.close(ec);
  signals.cancel(ec);
  std::vector<std::weak_ptr<Session>> live;
  {
    std::lock_guard lock(sessionsMutex);
    for (auto& [raw, weak] : sessions) live.push_back(weak);
  }
  for (auto& weak : live)
    if (auto s = weak.lock()) s->Drain();
  if (sweepTimer) asio::post(sweepTimer->get_executor(), [self = shared_from_this()] { self->sweepTimer->cancel(); });
}

HttpServer::HttpServer(Station& station, const ServerOptions& options)
    : impl_(std::make_shared<Impl>(station, options)) {}

HttpServer::~HttpServer() = default;

unsigned short HttpServer::Port() const { return impl_->acceptor.local_endpoint().port(); }

void HttpServer::Run(bool handleSignals) {
  if (handleSignals) {
    impl_->signals.add(SIGTERM);
    impl_->signals.add(SIGINT);
    impl_->signals.async_wait([impl = impl_](beast::error_code ec, int) {
      if (!ec) impl->Drain();
    });
  }
  // A batch of uploads' answers wakes one I/O thread, not one each, and the writer goes on to its next batch
  // without waiting for threads to wake.
  impl_->station.SetHandOff([impl = std::weak_ptr<Impl>(impl_)](std::function<void()> answers) {
    if (auto server = impl.lock()) asio::post(server->io, std::move(answers));
    else answers();
  });
  impl_->Accept();
  impl_->sweepTimer.emplace(asio::make_strand(impl_->io));
  impl_->Sweep();
  // The connections' threads run until the draining stop, then each until its requests in flight are
  // answered; this thread (where the store hands its answers) until the last of them is done.
  auto mainBusy = std::make_optional(asio::make_work_guard(impl_->io));
  std::atomic<std::size_t> running{impl_->workers.size() * static_cast<std::size_t>(impl_->threadsPerWorker)};
  std::vector<std::thread> threads;
  for (auto& worker : impl_->workers) {
    impl_->workersBusy.push_back(asio::make_work_guard(*worker));
    for (int i = 0; i < impl_->threadsPerWorker; ++i) {
      threads.emplace_back([this, &running, &mainBusy, context = worker.get()] {
        context->run();
        if (--running == 0) asio::post(impl_->io, [&mainBusy] { mainBusy.reset(); });
      });
    }
  }
  impl_->io.run();
  for (auto& t : threads) t.join();
  // Answers handed on after the last work ended (none of them this server's) still run.
  impl_->station.SetHandOff(nullptr);
  impl_->io.restart();
  impl_->io.poll();
}

void HttpServer::Stop() {
  asio::post(impl_->io, [impl = impl_] { impl->Drain(); });
}

}  // namespace vormika::station
