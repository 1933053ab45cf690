// The floor for bench_station: a bare Boost.Beast server answering "hello" to everything, on the same number
// of threads, sharing nothing with the station but the library. Prints its port on standard error.
#include <utility>  // Boost 1.74 uses std::exchange without including it

#include <boost/asio.hpp>
#include <boost/beast.hpp>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Answers HTTP requests on a loopback port, with a pool of threads sharing one io_context. main
// opens the port, queues the first Accept and then runs the context on its own thread too. Accept
// gives a new connection its own strand and Session, then queues itself again. A Session
// alternates Read and Write until an error or the end of keep-alive; the pending handler holds the
// shared pointer that keeps it alive.
struct Session : std::enable_shared_from_this<Session> {
  beast::tcp_stream stream;
  beast::flat_buffer buffer;
  http::request<http::string_body> request;
  http::response<http::string_body> response;
  explicit Session(tcp::socket socket) : stream(std::move(socket)) {}
  void Read() {
    // Clears the last request's fields and body before the next parse. The buffer is kept, as it
    // may already hold bytes of a following request.
    request = {};
    http::async_read(stream, buffer, request, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec) self->Write();
    });
  }
  void Write() {
    response = {http::status::ok, request.version()};
    response.set(http::field::content_type, "text/plain");
    response.body() = "hello";
    response.keep_alive(request.keep_alive());
    // Must follow the body, since it sets Content-Length from it, here 5.
    response.prepare_payload();
    http::async_write(stream, response, [self = shared_from_this()](beast::error_code ec, std::size_t) {
      if (!ec && self->response.keep_alive()) self->Read();
    });
  }
};

void Accept(tcp::acceptor& acceptor) {
  // The strand keeps one connection's handlers from running at once on two threads, so Session
  // needs no lock.
  acceptor.async_accept(asio::make_strand(acceptor.get_executor()), [&acceptor](beast::error_code ec, tcp::socket s) {
    if (!ec) {
      s.set_option(tcp::no_delay(true), ec);
      std::make_shared<Session>(std::move(s))->Read();
    }
    Accept(acceptor);
  });
}

constexpr const char* kUsage =
    "usage: station_floor [THREADS]\n"
    "A bare HTTP server answering \"hello\" to every request on a free loopback port, on THREADS I/O threads\n"
    "(default 4); the port is printed on standard error. The floor bench_station measures the station against.\n";

int main(int argc, char** argv) {
  int threads = 4;
  if (argc > 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (argc == 2) {
    const std::string arg = argv[1];
    if (arg == "--help" || arg == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    char* end = nullptr;
    const long n = std::strtol(arg.c_str(), &end, 10);
    // "8x" leaves end at the x and is refused; an overflowing number comes back as LONG_MAX and
    // fails the upper limit.
    if (arg.empty() || *end != '\0' || n < 1 || n > 1024) {
      std::fprintf(stderr, "station_floor: not a number of threads: %s\n%s", arg.c_str(), kUsage);
      return 2;
    }
    threads = static_cast<int>(n);
  }
  asio::io_context io(threads);
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
  std::fprintf(stderr, "listening on 127.0.0.1:%u,\n", acceptor.local_endpoint().port());
  // Queued before any run(), which would return at once if it found no work.
  Accept(acceptor);
  std::vector<std::thread> pool;
  // Starts at 1 because the main thread is one of the count: 4 threads means 3 here.
  for (int i = 1; i < threads; ++i) pool.emplace_back([&] { io.run(); });
  io.run();
}
