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

  // Queues an upload; done is called once, from the writer's thread (or the hand-off), after its batch. An upload
  // that comes while there is no load (the writer idle, its last batch a lone upload) is written and answered on
  // the calling thread instead, before this returns.
  void Submit(Upload upload, std::string uploadedAt, MailCheck mail, SubmitDone done);

  // See Store::SetHandOff.
  void SetHandOff(HandOff handOff);

  // Whether an upload may be written on its submitting thread when there is no load (see Submit): not where a
  // write waits on a network, which would hold up that thread's other connections with it.
  void WriteOnSubmittingThread(bool allowed);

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
  // Writes the taken uploads as one batch and answers them (through the hand-off, if mayHandOff).
  void WriteAndAnswer(std::vector<std::unique_ptr<Queued>>& taken, bool mayHandOff);

  WriteBatch write_;
  const std::size_t maxBatch_;
  std::mutex queueMutex_;
  std::condition_variable queued_;
  std::deque<std::unique_ptr<Queued>> queue_;
  bool stopping_ = false;
  bool writing_ = false;      // a batch is being written, by the writer's thread or a submitting one
  bool inline_ = true;        // see WriteOnSubmittingThread
  std::size_t lastBatch_ = 0;  // how many uploads the last batch held
  std::thread thread_;
  std::mutex handOffMutex_;  // held while a batch is handed on
  HandOff handOff_;
};

}  // namespace vormika::station
