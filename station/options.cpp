// Command-line options of vormika-station.
#include "station/options.h"

#include <charconv>
#include <cstdlib>

#include "text/user_folders.h"
#include "station/store.h"

namespace vormika::station {
namespace {

// Turns the program's arguments into a StationOptions, or into an error text that main prints in
// front of the help. ParseOptions walks the arguments from left to right, separates an option from
// its value and hands the value to the branch for that option; whole numbers go through Number and
// the listen address through ParseListen. An option given twice keeps its last value, and the
// first fault ends the parse with no options returned.
bool Number(const std::string& text, long long low, long long high, long long& value) {
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses "80x", where from_chars stops at the x and still reports success. Blanks
  // in front, a plus sign and an empty text fail as well. A parsed number outside low to high is
  // still left in value, so value counts only when the result is true.
  return ec == std::errc() && end == text.data() + text.size() && value >= low && value <= high;
}

// Writes to server only after host and port have both passed, so a refused text leaves the address
// as it was.
bool ParseListen(const std::string& text, ServerOptions& server) {
  std::string host, port;
  if (!text.empty() && text[0] == '[') {  // [::1]:8080
    const std::size_t close = text.find(']');
    // The size test must come before text[close + 1] is read. "[::1]" is refused here; "[::1]:"
    // gets through with an empty port, which Number refuses below.
    if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') return false;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    // The last colon divides, so an IPv6 address without brackets also works: "::1:8080" gives
    // host "::1" and port 8080.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  long long value = 0;
  // ":8080" and "[]:8080" are refused: an empty host is no shorthand for all addresses.
  if (host.empty() || !Number(port, 0, 65535, value)) return false;
  server.host = host;
  server.port = static_cast<unsigned short>(value);
  return true;
}

}  // namespace

// The defaults in this text are literals. A changed default in ServerOptions or StationOptions
// must be changed here too.
std::string HelpText() {
  return "usage: vormika-station [options]\n"
         "The Vormika high-score station: receives the game's uploads and shows the standings.\n\n"
         "  --listen HOST:PORT       address to listen on (default 127.0.0.1:8080; port 0 picks a free one)\n"
         "  --db FILE                SQLite database file (default $XDG_DATA_HOME/vormika-station/station.sqlite)\n"
         "  --db postgresql://...    PostgreSQL database shared by several stations; several hosts\n"
         "                           (postgresql://a,b,c/db): writes go to the one that is read-write\n"
         "  --read-db postgresql://...  pages from here (standbys first: target_session_attrs=prefer-standby)\n"
         "  --db-timeout SECONDS     time one call may wait on PostgreSQL (default 5, may be 0.5); then 503\n"
         "  --run-key FILE           key of the runs dealt to the browser version (default run.key beside\n"
         "                           the SQLite file or in the data folder, made at the first start);\n"
         "                           stations sharing a database need the same\n"
         "  --max-body BYTES         largest request body (default 16384; larger gets 413)\n"
         "  --max-header BYTES       largest request head (default 8192; larger gets 431)\n"
         "  --timeout SECONDS        time a client has to send a request (default 10; then 408)\n"
         "  --max-connections N      open connections served at once (default 256; more get 503); near it\n"
         "                           idle connections are closed first and a slow request gets 408 sooner\n"
         "  --pressure-timeout SECONDS  the time a request has near --max-connections (default 2)\n"
         "  --max-client-connections N  open connections from one client address (default 32; more get\n"
         "                           503 at once; 0 no limit); with --trust-forwarded, the proxy's\n"
         "                           connections per forwarded address of their latest request (more get 503)\n"
         "  --uploads N              uploads per client address in each window (default 10; 0 no limit; then 429)\n"
         "  --upload-window SECONDS  the window of --uploads (default 60)\n"
         "  --threads N              I/O threads (default twice the processors, at least 4)\n"
         "  --trust-forwarded        behind a reverse proxy on this machine: the client address is the entry\n"
         "                           of X-Forwarded-For that the proxy appended (the last) when the\n"
         "                           connection comes from loopback\n"
         "  --trusted-hops N         with --trust-forwarded, the proxies in a row in front (default 1): the\n"
         "                           client is the N-th entry from the right\n"
         "  --help                   this text\n\n"
         "SIGTERM or SIGINT: stop accepting, finish the requests in flight, exit.\n";
}

std::optional<StationOptions> ParseOptions(const std::vector<std::string>& args, std::string& error) {
  StationOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string name = args[i], value;
    // Only arguments with two dashes in front can carry their value after an equals sign.
    const bool hasInline = name.rfind("--", 0) == 0 && name.find('=') != std::string::npos;
    if (hasInline) {
      value = name.substr(name.find('=') + 1);
      name = name.substr(0, name.find('='));
    }
    if (name == "--help" || name == "-h") {
      // Parsing goes on after --help, so a fault in a later argument still makes the whole call
      // fail.
      options.help = true;
      continue;
    }
    if (name == "--trust-forwarded") {
      options.server.trust_forwarded = true;
      continue;
    }
    // This list and the branches below must agree. A name with a branch but not listed is reported
    // as unknown; a name listed without a branch would be accepted and its value ignored.
    static const char* const kValued[] = {"--listen", "--db", "--read-db", "--run-key", "--db-timeout", "--max-body", "--max-header", "--timeout",
                                          "--max-connections", "--max-client-connections", "--pressure-timeout", "--uploads",
                                          "--upload-window", "--threads", "--trusted-hops"};
    bool known = false;
    for (const char* k : kValued) known = known || name == k;
    // Checked before a value is fetched, so an unknown option at the end of the line is reported
    // as unknown and not as lacking a value.
    if (!known) {
      error = "unknown option " + name;
      return std::nullopt;
    }
    if (!hasInline) {
      if (i + 1 >= args.size()) {
        error = name + " needs a value";
        return std::nullopt;
      }
      // Moves i past the value so that the loop does not read it as an option. The next argument
      // is taken as it stands, even when it begins with dashes.
      value = args[++i];
    }
    // The numeric branches parse into n and assign it after a comma, so the field is set even when
    // ok is false. The check after the branches then drops the whole options object.
    long long n = 0;
    bool ok = true;
    if (name == "--listen") ok = ParseListen(value, options.server);
    else if (name == "--db") {
      options.db = value;
      // In StationOptions an empty db means the default file, but that is reached only by leaving
      // --db out; "--db=" is an error.
      if (value.empty()) {
        ok = false;
      } else if (const std::string unknown = UnknownDatabaseScheme(value); !unknown.empty()) {
        error = "unknown database scheme " + unknown + " in --db; accepted: " + std::string(kDatabaseSchemes);
        return std::nullopt;
      }
    }
    else if (name == "--run-key") ok = !value.empty(), options.run_key = value;
    else if (name == "--read-db") {
      options.read_db = value;
      // Pages can be read from PostgreSQL only, so a file name is refused here, unlike with --db.
      ok = value.rfind("postgresql://", 0) == 0 || value.rfind("postgres://", 0) == 0;
    } else if (name == "--db-timeout") {
      // Seconds, with up to three decimals.
      const std::size_t dot = value.find('.');
      long long whole = 0, part = 0;
      const std::string fraction = dot == std::string::npos ? "" : value.substr(dot + 1);
      ok = Number(value.substr(0, dot), 0, 3600, whole) && fraction.size() <= 3 &&
           (fraction.empty() || Number(fraction, 0, 999, part));
      // Scales the fraction to milliseconds by its number of digits: "0.5" gives part 5, then 50,
      // then 500, while "0.050" already has three digits and stays 50.
      for (std::size_t k = fraction.size(); k < 3; ++k) part *= 10;
      options.db_timeout_ms = static_cast<int>(whole * 1000 + part);
      // The shortest accepted time is 100 ms, so "0" and "0.05" are refused although their digits
      // parse.
      ok = ok && options.db_timeout_ms >= 100;
    }
    else if (name == "--max-body") ok = Number(value, 1, 64LL << 20, n), options.server.max_body = n;
    else if (name == "--max-header") ok = Number(value, 256, 1 << 20, n), options.server.max_header = n;
    else if (name == "--timeout") ok = Number(value, 1, 3600, n), options.server.timeout = std::chrono::seconds(n);
    else if (name == "--max-connections") ok = Number(value, 1, 1 << 20, n), options.server.max_connections = n;
    else if (name == "--pressure-timeout")
      ok = Number(value, 1, 3600, n), options.server.pressure_timeout = std::chrono::seconds(n);
    else if (name == "--max-client-connections")
      ok = Number(value, 0, 1 << 20, n), options.server.max_client_connections = static_cast<int>(n);
    else if (name == "--uploads") ok = Number(value, 0, 1 << 20, n), options.uploads = n;
    else if (name == "--upload-window") ok = Number(value, 1, 86400, n), options.upload_window = n;
    else if (name == "--threads") ok = Number(value, 1, 1024, n), options.server.threads = n;
    else if (name == "--trusted-hops") ok = Number(value, 1, 16, n), options.server.trusted_hops = static_cast<int>(n);
    if (!ok) {
      error = "bad value for " + name + ": " + value;
      return std::nullopt;
    }
  }
  return options;
}

// Also decides where the run key lies when no other folder applies, because main takes the parent
// folder of this path. The folder itself is created by main.
std::string DefaultDatabasePath() {
  return UserDataFolder().string() + "/vormika-station/station.sqlite";
}

}  // namespace vormika::station
