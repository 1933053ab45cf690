// The station's HTTP side, on Boost.Beast: connections, limits, the request log and a draining stop.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "station/station.h"

namespace vormika::station {

struct ServerOptions {
  std::string host = "127.0.0.1";
  unsigned short port = 8080;              // 0: any free port
  std::size_t max_body = 16 * 1024;        // larger bodies get 413
  std::size_t max_header = 8 * 1024;       // larger request heads get 431
  std::chrono::milliseconds timeout{10000};  // a request not complete by then gets 408
  int max_connections = 256;               // connections beyond get 503 unless they make room
  int max_client_connections = 32;         // per client address; more get 503 unread (0: no limit)
  // Near max_connections (three quarters of it) idle connections are closed first, and a request still
  // arriving after this long gets 408.
  std::chrono::milliseconds pressure_timeout{2000};
  int threads = 0;                         // 0: twice the number of processors, at least 4
  bool trust_forwarded = false;            // take the client address from X-Forwarded-For of a loopback proxy
  int trusted_hops = 1;                    // the proxies in front whose X-Forwarded-For entries are trusted
  bool log = true;                         // one line per request on standard error
};

class HttpServer {
 public:
  // Binds at once (throws std::exception when it cannot); Run serves.
  HttpServer(Station& station, const ServerOptions& options);
  ~HttpServer();
  unsigned short Port() const;
  // Serves until SIGTERM or SIGINT (when handleSignals) or Stop(); then finishes the requests in flight.
  void Run(bool handleSignals);
  // Starts the draining stop from any thread.
  void Stop();

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace vormika::station
