/*
 * Hashes a mail with Argon2id for storing, and checks a given mail against what is stored, either
 * such a hash or a salted SHA-256 digest. Apart from that, it runs a small thread pool whose
 * queue, threads, idle count and stop flag share one mutex.
 */
#include "station/store_mail.h"

#include <sodium.h>

#include <QCryptographicHash>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "station/store.h"

namespace vormika::station {
namespace {

// Changes only A-Z ('Q', 81, becomes 'q', 113), so accented letters still compare with case.
std::string LowerAscii(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c); });
  return text;
}

void SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw StoreError("libsodium cannot start");
}

constexpr const char kArgon2id[] = "$argon2id$";

}  // namespace

std::string HashMail(const std::string& mail) {
  SodiumReady();
  const std::string text = LowerAscii(mail);
  char hash[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(hash, text.data(), text.size(), kMailHashPasses, kMailHashMemory,
                            crypto_pwhash_ALG_ARGON2ID13) != 0)
    throw StoreError("cannot hash the mail: out of memory");
  return hash;
}

MailVerdict CheckMail(const std::string& mail, const std::string& salt, const std::string& digest) {
  // With nothing stored, whatever is given passes; the second flag marks that a fresh hash can be
  // made from the mail.
  if (digest.empty()) return {true, !mail.empty()};
  if (mail.empty()) return {};
  const std::string text = LowerAscii(mail);
  if (digest.rfind(kArgon2id, 0) == 0) {
    SodiumReady();
    // A hash and its closing zero fit in crypto_pwhash_STRBYTES, so longer text cannot match.
    if (digest.size() >= crypto_pwhash_STRBYTES) return {};
    if (crypto_pwhash_str_verify(digest.c_str(), text.data(), text.size()) != 0) return {};
    return {true, crypto_pwhash_str_needs_rehash(digest.c_str(), kMailHashPasses, kMailHashMemory) != 0};
  }
  const std::string computed = MailDigest(mail, salt);
  const bool same = computed.size() == digest.size() &&
                    sodium_memcmp(computed.data(), digest.data(), computed.size()) == 0;
  // A matching SHA-256 digest always sets the second flag, as its form is not Argon2id.
  return {same, same};
}

std::string MailDigest(const std::string& mail, const std::string& salt) {
  const std::string text = salt + ":" + LowerAscii(mail);
  return QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

MailWorkers::MailWorkers(std::size_t threads) : wanted_(std::max<std::size_t>(1, threads)) {}

void MailWorkers::Stop() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Taken out under the lock but joined without it, since workers need the mutex to finish.
    threads.swap(threads_);
  }
  queued_.notify_all();
  for (std::thread& t : threads) t.join();
}

void MailWorkers::Post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      jobs_.push_back(std::move(job));
      // Threads are started as work comes while none is free, up to the number wanted.
      if (idle_ == 0 && threads_.size() < wanted_) threads_.emplace_back([this] { Run(); });
      queued_.notify_one();
      return;
    }
  }
  // After Stop the job runs on the caller's thread, so it is not lost.
  job();
}

void MailWorkers::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    ++idle_;
    queued_.wait(lock, [&] { return stopping_ || !jobs_.empty(); });
    --idle_;
    // Tests the queue, not stopping_, so jobs queued before Stop are still run.
    if (jobs_.empty()) return;
    std::function<void()> job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked while the job runs, so others can post and take work.
    lock.unlock();
    job();
    lock.lock();
  }
}

}  // namespace vormika::station
