// The real vormika-station program on a loopback port, and a raw HTTP client for talking to it byte by byte.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace vormika::testing {

class StationProcess {
 public:
  StationProcess(const std::string& program, std::vector<std::string> args, const std::string& log)
      : log_(log) {
    args.insert(args.begin(), program);
    pid_ = fork();
    if (pid_ == 0) {
      std::freopen(log.c_str(), "a", stderr);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(program.c_str(), argv.data());
      _exit(127);
    }
    // The first line names the port it bound.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);  // a hang guard
    while (std::chrono::steady_clock::now() < deadline) {
      const std::string text = Log();
      const std::size_t at = text.rfind("listening on 127.0.0.1:");
      if (at != std::string::npos && text.find(',', at) != std::string::npos) {
        port_ = static_cast<unsigned short>(std::stoi(text.substr(at + 23)));
        return;
      }
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("station exited: " + text);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    throw std::runtime_error("station did not start: " + Log());
  }
  ~StationProcess() {
    if (pid_ > 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  StationProcess(const StationProcess&) = delete;
  StationProcess& operator=(const StationProcess&) = delete;

  unsigned short Port() const { return port_; }
  pid_t Pid() const { return pid_; }
  // False once the process has ended (its status is then collected).
  bool Running() {
    if (pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) != pid_) return true;
    pid_ = -1;
    exitStatus_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return false;
  }
  int ExitStatus() const { return exitStatus_; }
  void Signal(int sig) { kill(pid_, sig); }
  // The exit status after waiting up to timeout, or -1 if it is still running.
  int Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return -1;
  }
  std::string Log() const {
    std::ifstream in(log_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

 private:
  std::string log_;
  pid_t pid_ = -1;
  unsigned short port_ = 0;
  int exitStatus_ = -1;
};

// One TCP connection to the station.
class Connection {
 public:
  // From source (a loopback address such as "127.0.0.2", so that one test can be several clients) when given.
  explicit Connection(unsigned short port, const char* source = nullptr) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    if (source) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, source, &local.sin_addr);
      if (bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Connection() { close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool Connected() const { return connected_; }
  unsigned short LocalPort() const {
    sockaddr_in address{};
    socklen_t size = sizeof address;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) return 0;
    return ntohs(address.sin_port);
  }
  bool Send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
      const ssize_t n = send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return false;
      sent += static_cast<std::size_t>(n);
    }
    return true;
  }
  // Reads one response (head and Content-Length body), or what arrived before the connection closed.
  std::string ReadResponse(std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const std::size_t head = buffer_.find("\r\n\r\n");
      if (head != std::string::npos) {
        std::size_t length = 0;
        const std::size_t cl = Lower(buffer_.substr(0, head)).find("content-length:");
        if (cl != std::string::npos) length = std::stoul(buffer_.substr(cl + 15));
        if (buffer_.size() >= head + 4 + length) {
          std::string response = buffer_.substr(0, head + 4 + length);
          buffer_.erase(0, head + 4 + length);
          return response;
        }
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char chunk[65536];
      const ssize_t n = recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
    std::string rest;
    rest.swap(buffer_);
    return rest;
  }
  // True when the station closed the connection within timeout.
  bool ClosedWithin(std::chrono::milliseconds timeout) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return false;
    char c;
    return recv(fd_, &c, 1, MSG_PEEK) <= 0;
  }

  static int Status(const std::string& response) {
    if (response.rfind("HTTP/1.1 ", 0) != 0 || response.size() < 12) return 0;
    return std::stoi(response.substr(9, 3));
  }
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return text;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string buffer_;
};

inline std::string PostRequest(const std::string& path, const std::string& body, bool close = false) {
  return "POST " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
         (close ? "Connection: close\r\n" : "") + "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

inline std::string GetRequest(const std::string& target) {
  return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

// Whether the server's end of a loopback connection has read everything the client sent: its receive queue, as
// the kernel lists it, is empty. False while the connection is not listed.
inline bool ServerHasReadAll(unsigned short serverPort, unsigned short clientPort) {
  char local[32], remote[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", serverPort);
  std::snprintf(remote, sizeof remote, "0100007F:%04X", clientPort);
  std::ifstream tcp("/proc/net/tcp");
  std::string line;
  std::getline(tcp, line);  // the headings
  while (std::getline(tcp, line)) {
    std::istringstream fields(line);
    std::string slot, here, there, state, queues;
    if (!(fields >> slot >> here >> there >> state >> queues)) continue;
    if (here != local || there != remote) continue;
    const std::size_t colon = queues.find(':');
    return colon != std::string::npos && std::stoul(queues.substr(colon + 1), nullptr, 16) == 0;
  }
  return false;
}

// Polls until done() holds; the bound only guards against a hang, it measures no speed.
inline bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds hangGuard = std::chrono::seconds(60)) {
  const auto deadline = std::chrono::steady_clock::now() + hangGuard;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

// One request on a new connection; the response text.
inline std::string Exchange(unsigned short port, const std::string& request) {
  Connection c(port);
  if (!c.Connected() || !c.Send(request)) return {};
  return c.ReadResponse();
}

}  // namespace vormika::testing
