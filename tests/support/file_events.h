// Counts what happens to one file name in a folder (opens, replacements by rename), through inotify.
#pragma once

#include <sys/inotify.h>
#include <unistd.h>

#include <string>

namespace vormika::testing {

class FileEvents {
 public:
  FileEvents(const std::string& folder, std::string name) : name_(std::move(name)) {
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd_ >= 0) inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO);
  }
  ~FileEvents() {
    if (fd_ >= 0) ::close(fd_);
  }
  FileEvents(const FileEvents&) = delete;
  FileEvents& operator=(const FileEvents&) = delete;

  struct Counts {
    int opens = 0;
    int replaces = 0;
  };
  // The events since the last call.
  Counts Take() {
    Counts counts;
    alignas(inotify_event) char buffer[1 << 16];
    for (ssize_t n; (n = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      for (char* p = buffer; p < buffer + n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(p);
        if (event->len && name_ == event->name) {
          if (event->mask & IN_OPEN) ++counts.opens;
          if (event->mask & IN_MOVED_TO) ++counts.replaces;
        }
        p += sizeof(inotify_event) + event->len;
      }
    }
    return counts;
  }

 private:
  std::string name_;
  int fd_ = -1;
};

}  // namespace vormika::testing
