// Group commit: only the writer thread waits for the queue, so a commit wakes no one but it, and each upload's
// answer goes back by its own callback.
#include "station/store_writer.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace vormika::station {

// A batch's answers, given wherever the hand-off runs them.
struct BatchWriter::Answers {
  std::vector<std::unique_ptr<Queued>> taken;
  std::vector<std::pair<SubmitResult, std::exception_ptr>> results;
  void Run() {
    for (std::size_t i = 0; i < taken.size(); ++i) {
      try {
        taken[i]->done(results[i].first, results[i].second);
      } catch (...) {  // an answer that cannot be handed on must not stop the others
      }
    }
    taken.clear();
  }
};

BatchWriter::BatchWriter(WriteBatch write, std::size_t maxBatch)
    : write_(std::move(write)), maxBatch_(std::max<std::size_t>(1, maxBatch)) {}

BatchWriter::~BatchWriter() {
  {
    std::lock_guard lock(queueMutex_);
    stopping_ = true;
  }
  queued_.notify_one();
  if (thread_.joinable()) thread_.join();
}

void BatchWriter::Submit(Upload upload, std::string uploadedAt, MailCheck mail, SubmitDone done) {
  auto queued =
      std::make_unique<Queued>(Queued{std::move(upload), std::move(uploadedAt), std::move(mail), std::move(done)});
  {
    std::unique_lock lock(queueMutex_);
    // No load to gather (the writer idle, and its last batch one upload alone): written and answered on this
    // thread, without waking the writer's and then the connection's.
    if (inline_ && !writing_ && !stopping_ && queue_.empty() && lastBatch_ <= 1) {
      writing_ = true;
      lock.unlock();
      std::vector<std::unique_ptr<Queued>> taken;
      taken.push_back(std::move(queued));
      WriteAndAnswer(taken, false);
      lock.lock();
      writing_ = false;
      lastBatch_ = 1;
      if (!queue_.empty() && !thread_.joinable()) thread_ = std::thread([this] { Run(); });
    } else {
      if (!thread_.joinable()) thread_ = std::thread([this] { Run(); });
      queue_.push_back(std::move(queued));
    }
  }
  queued_.notify_one();
}

void BatchWriter::WriteOnSubmittingThread(bool allowed) {
  std::lock_guard lock(queueMutex_);
  inline_ = allowed;
}

void BatchWriter::SetHandOff(HandOff handOff) {
  std::lock_guard lock(handOffMutex_);
  handOff_ = std::move(handOff);
}

// Takes what has queued (up to maxBatch_), writes it, answers each, again, until stopped with the queue empty.
void BatchWriter::Run() {
  std::vector<std::unique_ptr<Queued>> taken;
  for (;;) {
    {
      std::unique_lock lock(queueMutex_);
      queued_.wait(lock, [&] { return !writing_ && (stopping_ || !queue_.empty()); });
      if (queue_.empty()) return;
      const std::size_t n = std::min(queue_.size(), maxBatch_);
      taken.assign(std::make_move_iterator(queue_.begin()), std::make_move_iterator(queue_.begin() + n));
      queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
      writing_ = true;
    }
    const std::size_t n = taken.size();
    WriteAndAnswer(taken, true);
    std::lock_guard lock(queueMutex_);
    writing_ = false;
    lastBatch_ = n;
  }
}

void BatchWriter::WriteAndAnswer(std::vector<std::unique_ptr<Queued>>& taken, bool mayHandOff) {
  std::vector<PendingUpload> pending;
  PendingBatch batch;
  for (const auto& q : taken) pending.push_back({&q->upload, &q->uploadedAt, &q->mail, {}, {}});
  for (PendingUpload& p : pending) batch.push_back(&p);
  try {
    write_(batch);
  } catch (...) {
    for (PendingUpload* p : batch) p->error = std::current_exception();
  }
  auto answers = std::make_shared<Answers>();
  answers->taken = std::move(taken);
  answers->results.reserve(pending.size());
  for (PendingUpload& p : pending) answers->results.emplace_back(std::move(p.result), p.error);
  taken.clear();
  if (mayHandOff) {
    std::lock_guard lock(handOffMutex_);
    // A lone answer is given here: handed on, it would wake a thread only to wake the connection's.
    if (handOff_ && answers->taken.size() > 1) {
      try {
        handOff_([answers] { answers->Run(); });
        return;
      } catch (...) {  // not handed on: answered here
      }
    }
  }
  answers->Run();
}

}  // namespace vormika::station
