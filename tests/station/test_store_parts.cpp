// The store's parts alone: the single writer's batching and answers without a database, the rank counts'
// upserts without one.
#include <gtest/gtest.h>

#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "station/sql_session.h"
#include "station/store_ranks.h"
#include "station/store_writer.h"
#include "support/temp_dir.h"

namespace vormika::station {
namespace {

Upload Named(const std::string& name) {
  Upload upload;
  upload.name = upload.key = name;
  return upload;
}

// Answers, as the writer gives them: name, result's sharing (set by the fake batch to its place in the batch)
// and whether it failed.
struct Answered {
  std::string name;
  int indexInBatch = -1;
  bool failed = false;
};

class Answers {
 public:
  SubmitDone For(const std::string& name) {
    return [this, name](const SubmitResult& result, std::exception_ptr error) {
      std::lock_guard lock(mutex_);
      answered_.push_back({name, result.sharing, error != nullptr});
      changed_.notify_all();
    };
  }
  std::vector<Answered> WaitFor(std::size_t n) {
    std::unique_lock lock(mutex_);
    EXPECT_TRUE(changed_.wait_for(lock, std::chrono::seconds(60), [&] { return answered_.size() >= n; }));
    return answered_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Answered> answered_;
};

// The first batch is held until more uploads have queued: they all go in the next one, answered in order.
TEST(BatchWriter, UploadsQueuedWhileABatchIsWrittenGoTogetherInTheNextAndAreAnsweredInOrder) {
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::mutex mutex;
  std::vector<std::vector<std::string>> batches;
  Answers answers;
  {
    BatchWriter writer([&](const PendingBatch& batch) {
      std::vector<std::string> names;
      for (std::size_t i = 0; i < batch.size(); ++i) {
        names.push_back(batch[i]->upload->name);
        batch[i]->result.sharing = static_cast<int>(i);
      }
      bool first = false;
      {
        std::lock_guard lock(mutex);
        first = batches.empty();
        batches.push_back(names);
      }
      if (first) released.wait();
    });
    // Alone, "a" is written on its submitting thread.
    std::thread first([&] { writer.Submit(Named("a"), "t", {}, answers.For("a")); });
    // Until the first batch is being written, the others could still join it.
    for (;;) {
      std::lock_guard lock(mutex);
      if (!batches.empty()) break;
    }
    for (const char* name : {"b", "c", "d"}) writer.Submit(Named(name), "t", {}, answers.For(name));
    release.set_value();
    first.join();
    const std::vector<Answered> got = answers.WaitFor(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].name, "a");
    for (int i = 1; i < 4; ++i) {
      EXPECT_EQ(got[i].name, std::string(1, static_cast<char>('a' + i)));
      EXPECT_EQ(got[i].indexInBatch, i - 1);
      EXPECT_FALSE(got[i].failed);
    }
  }
  ASSERT_EQ(batches.size(), 2u);
  EXPECT_EQ(batches[1], (std::vector<std::string>{"b", "c", "d"}));
}

// A batch that throws fails each of its uploads, and the writer goes on with the next; destroying the writer
// writes and answers what is still queued; a batch never holds more than its bound.
TEST(BatchWriter, FailuresAnswerEveryUploadAndClosingWritesWhatIsQueued) {
  Answers answers;
  std::vector<std::size_t> sizes;
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false, release = false;
  {
    BatchWriter writer(
        [&](const PendingBatch& batch) {
          std::unique_lock lock(mutex);
          sizes.push_back(batch.size());
          if (batch[0]->upload->name == "refused") throw std::runtime_error("database away");
          if (batch[0]->upload->name != "hold") return;
          held = true;
          changed.notify_all();
          changed.wait(lock, [&] { return release; });
        },
        2);
    writer.Submit(Named("refused"), "t", {}, answers.For("refused"));
    answers.WaitFor(1);
    // Five queued behind a held batch are still queued when the writer closes.
    std::thread holding([&] { writer.Submit(Named("hold"), "t", {}, answers.For("hold")); });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return held; });
    }
    for (int i = 0; i < 5; ++i) writer.Submit(Named(std::to_string(i)), "t", {}, answers.For(std::to_string(i)));
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
    holding.join();
  }
  const std::vector<Answered> got = answers.WaitFor(7);
  ASSERT_EQ(got.size(), 7u);
  EXPECT_TRUE(got[0].failed);
  EXPECT_EQ(got[1].name, "hold");
  for (int i = 2; i < 7; ++i) {
    EXPECT_EQ(got[i].name, std::to_string(i - 2));
    EXPECT_FALSE(got[i].failed);
  }
  for (std::size_t size : sizes) EXPECT_LE(size, 2u);
}

// A batch's answers go through the hand-off once one is set, a lone upload's straight from the writer (a hop
// fewer); a hand-off that refuses a batch leaves it to the writer itself.
TEST(BatchWriter, HandOffRunsTheAnswersOfBatchesAndARefusedHandOffFallsBackToTheWriter) {
  Answers answers;
  std::mutex mutex;
  std::condition_variable changed;
  bool holding = false, release = false;
  BatchWriter writer([&](const PendingBatch& batch) {
    if (batch[0]->upload->name != "hold") return;
    std::unique_lock lock(mutex);
    holding = true;
    changed.notify_all();
    changed.wait(lock, [&] { return release; });
  });
  int handed = 0;
  writer.SetHandOff([&](std::function<void()> run) {
    {
      std::lock_guard lock(mutex);
      if (++handed == 2) throw std::runtime_error("closing");
    }
    std::thread(std::move(run)).detach();
  });
  // Holds the writer on a lone upload while two more queue behind it, to go as one batch.
  const auto twoAfterAHold = [&](const std::string& first, const std::string& second) {
    {
      std::lock_guard lock(mutex);
      holding = release = false;
    }
    std::thread hold([&] { writer.Submit(Named("hold"), "t", {}, answers.For("hold")); });
    {
      std::unique_lock lock(mutex);
      changed.wait(lock, [&] { return holding; });
    }
    writer.Submit(Named(first), "t", {}, answers.For(first));
    writer.Submit(Named(second), "t", {}, answers.For(second));
    {
      std::lock_guard lock(mutex);
      release = true;
    }
    changed.notify_all();
    hold.join();
  };
  twoAfterAHold("a", "b");
  answers.WaitFor(3);
  twoAfterAHold("c", "d");
  const std::vector<Answered> got = answers.WaitFor(6);
  EXPECT_EQ(got.size(), 6u);
  std::lock_guard lock(mutex);
  EXPECT_EQ(handed, 2);  // the batches of two; the lone "hold"s were answered by the writer
  writer.SetHandOff(nullptr);
}

// With no load, an upload is written on the thread that submits it and answered before Submit returns; after a
// batch of several, uploads go to the writer's thread again until a lone one has been written.
TEST(BatchWriter, ALoneUploadIsWrittenOnItsOwnThreadAndLoadGoesToTheWriter) {
  std::mutex mutex;
  std::vector<std::thread::id> writtenOn;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  BatchWriter writer([&](const PendingBatch& batch) {
    {
      std::lock_guard lock(mutex);
      writtenOn.push_back(std::this_thread::get_id());
    }
    if (batch[0]->upload->name == "hold") released.wait();
  });
  bool answered = false;
  writer.Submit(Named("alone"), "t", {}, [&](const SubmitResult&, std::exception_ptr) { answered = true; });
  EXPECT_TRUE(answered);
  Answers answers;
  std::thread::id holdingThread;
  std::thread hold([&] {
    holdingThread = std::this_thread::get_id();
    writer.Submit(Named("hold"), "t", {}, answers.For("hold"));
  });
  for (;;) {
    std::lock_guard lock(mutex);
    if (writtenOn.size() == 2) break;
  }
  writer.Submit(Named("b"), "t", {}, answers.For("b"));
  writer.Submit(Named("c"), "t", {}, answers.For("c"));
  release.set_value();
  hold.join();
  answers.WaitFor(3);
  writer.Submit(Named("after"), "t", {}, answers.For("after"));  // after a batch of two: the writer's
  answers.WaitFor(4);
  std::lock_guard lock(mutex);
  ASSERT_EQ(writtenOn.size(), 4u);
  EXPECT_EQ(writtenOn[0], std::this_thread::get_id());
  EXPECT_EQ(writtenOn[1], holdingThread);  // lone again: on its own thread
  EXPECT_NE(writtenOn[2], std::this_thread::get_id());  // b and c, as one batch on the writer's thread
  EXPECT_NE(writtenOn[3], std::this_thread::get_id());
}

// A session that only records what is queued on it.
class RecordingSession : public SqlSession {
 public:
  std::vector<std::pair<std::string, std::vector<SqlParam>>> queued;
  std::size_t Queue(const std::string& sql, const std::vector<SqlParam>& params) override {
    queued.emplace_back(sql, params);
    return queued.size() - 1;
  }
  std::vector<SqlRow> Query(const std::string&, const std::vector<SqlParam>&) override { return {}; }
  void BeginWrite() override {}
  void BeginRead() override {}
  void Commit() override {}
  void Rollback() noexcept override {}
  std::int64_t NextSeq() override { return 1; }
  bool Arrays() const override { return true; }
  void BeginMigration() override {}
  std::vector<std::string> SchemaV1() override { return {}; }
};

// Changes that cancel out write nothing; the rest go in one statement a table, each table's rows in one order.
TEST(CountChanges, UpsertsOnlyWhatChangedInOneStatementATable) {
  CountChanges counts;
  // 100 totals of one hundred, all in the first block of upload numbers.
  for (int total = 199; total >= 100; --total) counts.Add(1, total, 1, +1);
  counts.Add(2, 500, 7, +1);
  counts.Add(2, 500, 7, -1);  // replaced in the same batch
  RecordingSession s;
  counts.Queue(s);
  std::map<std::string, std::vector<std::string>> columns;  // each table's first key column, as its array's text
  for (const auto& statement : s.queued) {
    const std::string table = statement.first.substr(12, statement.first.find(' ', 12) - 12);
    EXPECT_EQ(columns.count(table), 0u) << table << " written twice";
    for (const SqlParam& param : statement.second) columns[table].push_back(std::get<std::string>(param));
  }
  ASSERT_EQ(columns.size(), 3u);
  const auto entries = [](const std::string& array) { return std::count(array.begin(), array.end(), ',') + 1; };
  EXPECT_EQ(entries(columns["totals"].at(0)), 100);
  EXPECT_EQ(columns["totals"].at(1).substr(0, 12), "{100,101,102") << "in one order, whatever the batch's";
  EXPECT_EQ(columns["total_hundreds"].at(0), "{1}");
  EXPECT_EQ(columns["total_hundreds"].at(2), "{100}");
  // Two spans of blocks per total: 200 rows.
  EXPECT_EQ(entries(columns["total_seqs"].at(0)), 200);
  EXPECT_EQ(counts.AtLeast(1, 150), 50);
  EXPECT_EQ(counts.AtLeast(1, 0), 100);
  EXPECT_EQ(counts.AtLeast(2, 0), 0);
}

TEST(CountChanges, AtLeastSumsTheBatchsOwnChangesAtOrAboveATotal) {
  struct Case {
    std::vector<std::tuple<int, int, int>> changes;  // level, total, delta
    int level, total;
    std::int64_t atLeast;
  };
  const std::vector<Case> cases = {
      {{}, 1, 0, 0},
      {{{1, 500, +1}}, 1, 500, 1},
      {{{1, 500, +1}}, 1, 501, 0},
      {{{1, 500, +1}, {1, 500, -1}, {1, 700, +1}}, 1, 400, 1},
      {{{1, 500, +1}, {2, 900, +1}}, 2, 100, 1},
      {{{3, 10, -1}, {3, 20, +1}}, 3, 5, 0},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    CountChanges counts;
    for (const auto& [level, total, delta] : cases[i].changes) counts.Add(level, total, 1, delta);
    EXPECT_EQ(counts.AtLeast(cases[i].level, cases[i].total), cases[i].atLeast) << i;
  }
}

// The index against a plain ranking of every key, through inserts and erases in a random order: totals
// few enough that thousands tie (chunks split and empty), totals above the counted range, keys erased that were
// never there. Every key's Before and AtLeast are checked after every change of a sample.
TEST(RankIndex, CountsWhatAFullRankingCountsThroughInsertsAndErases) {
  RankIndex index;
  std::vector<std::pair<int, std::int64_t>> keys;  // level 1's (total, seq)
  std::mt19937 random(7);
  const int totals[] = {1, 150, 3000, 3001, 9999};
  std::int64_t nextSeq = 1;
  const auto check = [&](int total, std::int64_t seq) {
    std::int64_t before = 0, atLeast = 0;
    for (const auto& [t, s] : keys) {
      before += t > total || (t == total && s < seq);
      atLeast += t >= total;
    }
    EXPECT_EQ(index.Before(1, total, seq), before) << total << " " << seq;
    EXPECT_EQ(index.AtLeast(1, total), atLeast) << total;
  };
  for (int step = 0; step < 12000; ++step) {
    if (keys.empty() || random() % 4 != 0) {
      const int total = totals[random() % std::size(totals)];
      // Mostly the newest number; now and then an older one, as a file another process wrote is read in.
      const std::int64_t seq = random() % 8 == 0 ? static_cast<std::int64_t>(random() % nextSeq) * 2 + 1 : 2 * nextSeq;
      ++nextSeq;
      if (std::find(keys.begin(), keys.end(), std::pair(total, seq)) != keys.end()) continue;
      index.Insert(1, {total, seq});
      keys.emplace_back(total, seq);
    } else {
      const std::size_t at = random() % keys.size();
      index.Erase(1, {keys[at].first, keys[at].second});
      keys.erase(keys.begin() + static_cast<std::ptrdiff_t>(at));
      index.Erase(1, {totals[0], -5});  // not there: nothing changes
    }
    if (step % 197 == 0)
      for (const int total : {0, 1, 2, 3, 150, 2999, 3000, 3001, 5000, 9999, 10000})
        for (const std::int64_t seq : {std::int64_t{0}, nextSeq, 2 * nextSeq + 2, keys.empty() ? 0 : keys.back().second})
          check(total, seq);
  }
  EXPECT_EQ(index.AtLeast(2, 1), 0);  // the other levels stay empty
}

}  // namespace
}  // namespace vormika::station
