// The store's single writer: uploads queue up, one thread takes what has queued and writes it as one batch,
// then answers each upload. It knows nothing of SQL; what a batch does is the function it is given.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "station/store.h"

namespace vormika::station {

// What was found of an upload's mail before it was queued, off the writer's thread: the digest stored when it
// was checked, whether the mail matched it, and the digest to store. The writer trusts it only while the entry
// still holds that digest.
struct MailCheck {
  bool checked = false;
  std::string against;
  bool matches = false;
  std::string digest;
};

// One upload of a batch: what to write, and where its result or error goes.
struct PendingUpload {
  const Upload* upload = nullptr;
  const std::string* uploadedAt = nullptr;
  const MailCheck* mail = nullptr;  // none: the mail is checked where the batch is written
  SubmitResult result;
  std::exception_ptr error;
};

using PendingBatch = std::vector<PendingUpload*>;

class BatchWriter {
 public:
  // write sets each upload's result or error; what it throws becomes every upload's error.
  using WriteBatch = std::function<void(const PendingBatch& batch)>;

  explicit BatchWriter(WriteBatch write, std::size_t maxBatch = kMaxBatch);
  // Writes and answers what is still queued, then stops the thread.
  ~BatchWriter();

  BatchWriter(const BatchWriter&) = delete;
  BatchWriter& operator=(const BatchWriter&) = delete;

  // Queues an upload; done is called once, from the writer's thread (or the hand-off), after its batch.
  void Submit(Upload upload, std::string uploadedAt, MailCheck mail, SubmitDone done);

  // See Store::SetHandOff.
  void SetHandOff(HandOff handOff);

  static constexpr std::size_t kMaxBatch = 256;

 private:
  struct Queued {
    Upload upload;
    std::string uploadedAt;
    MailCheck mail;
    SubmitDone done;
  };
  struct Answers;

  void Run();

  WriteBatch write_;
  const std::size_t maxBatch_;
  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<std::unique_ptr<Queued>> queue_;
  bool stopping_ = false;
  std::thread thread_;
  std::mutex handOffMutex_;  // held while a batch is handed on
  HandOff handOff_;
};

}  // namespace vormika::station
