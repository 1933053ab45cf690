// The mail, an entry's ownership secret: kept as an Argon2id hash, never in the clear, and only compared.
//
// The hash is libsodium's string form ("$argon2id$v=19$m=...,t=...,p=1$salt$hash"), which carries its own salt and
// parameters. Entries stored before it keep their salted SHA-256 (a hex salt in mail_salt beside it) and still
// match; their owner's next upload stores the Argon2id hash instead.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vormika::station {

// Argon2id with 12 MiB and three passes, one lane: one of the equivalent settings that OWASP's password storage
// advice lists beside 19 MiB with two passes; the smaller memory keeps several hashes at once cheap.
inline constexpr unsigned long long kMailHashPasses = 3;
inline constexpr std::size_t kMailHashMemory = std::size_t{12} << 20;

// A new hash of the mail (compared without case). Throws StoreError when it cannot be made (out of memory).
std::string HashMail(const std::string& mail);

struct MailVerdict {
  bool matches = false;
  bool rehash = false;  // matches, but what is stored is to be replaced by HashMail's (an older form, or none)
};

// Whether an upload's mail matches what an entry holds (digest, and salt for the older form). An entry without a
// mail matches any upload; one with a mail only the same mail, compared in constant time.
MailVerdict CheckMail(const std::string& mail, const std::string& salt, const std::string& digest);

// The older form, kept to compare entries stored with it: SHA-256 of salt ":" mail in lower case, in hex.
std::string MailDigest(const std::string& mail, const std::string& salt);

// A few threads that make and check hashes, so that a hash costs neither the single writer nor an I/O thread.
class MailWorkers {
 public:
  explicit MailWorkers(std::size_t threads);
  ~MailWorkers() { Stop(); }
  // Runs what is still queued, then stops the threads; jobs posted after run where they are posted.
  void Stop();
  MailWorkers(const MailWorkers&) = delete;
  MailWorkers& operator=(const MailWorkers&) = delete;

  // Runs job on one of the threads; once they are stopping, here.
  void Post(std::function<void()> job);

 private:
  void Run();
  std::mutex mutex_;
  std::condition_variable queued_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::size_t wanted_;
  std::size_t idle_ = 0;  // threads waiting for a job
  std::vector<std::thread> threads_;
};

}  // namespace vormika::station
