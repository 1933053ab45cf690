// The rank counts: how many entries stand ahead of a key at a level, so that a place costs the same however many
// entries there are. A database several stations write to keeps them in count tables, in the same transaction as
// the uploads they count; a database one process writes keeps them in memory (RankIndex) and writes none.
//
// Place at a level: 1 + the entries with a higher total + those with the same total uploaded earlier. The higher
// ones are summed from counts per hundred (totals_hundreds, at most 30 rows) and per total within the key's own
// hundred (totals, at most 99 rows). Entries tied on a total and uploaded earlier are counted per block of 4096
// and of 65536 upload numbers (total_seqs), so that a place sums at most 16 small blocks, the large blocks before
// them and one block's own rows in the page index, however many entries share the total.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "station/sql_session.h"

namespace vormika::station {

inline constexpr int kSmallSpan = 12, kLargeSpan = 16;

// "$n".
std::string SqlParamName(std::size_t n);

// Changes to the entry counts of a whole batch, summed per key and written as one upsert a table, in one
// order by every writer so that concurrent writers never deadlock.
class CountChanges {
 public:
  void Add(int level, int total, std::int64_t seq, int delta);
  // The batch's change to the entries at a level with a total of at least total.
  std::int64_t AtLeast(int level, int total) const;
  // Queues the upserts on s (an engine with Arrays): one statement a table, over unnest of its rows.
  void Queue(SqlSession& s) const;

  // Every change of the batch in the order it was added.
  struct Change {
    int level, total;
    std::int64_t seq;
    int delta;
  };
  const std::vector<Change>& InOrder() const { return inOrder_; }

 private:
  using Changes = std::map<std::vector<std::int64_t>, std::int64_t>;
  static void Upsert(SqlSession& s, const char* table, const std::vector<std::string>& keys, const Changes& changes);
  Changes totals_, hundreds_, seqBlocks_;
  std::array<std::map<int, std::int64_t>, kLevels> atLevel_;
  std::vector<Change> inOrder_;
};

// Every level's entries in ranking order, in memory: how many stand ahead of a key without a statement. Kept by
// a store that alone writes its database's uploads as they commit (see the store's batch), and read again from
// the levels table when another writer's commit is found.
class RankIndex {
 public:
  // The entries of the levels table; every level's keys as (level, total, seq) rows in any order.
  void Load(SqlSession& s);
  void Insert(int level, RankKey key);
  void Erase(int level, RankKey key);
  // The batch's changes, in the order they were made.
  void Apply(const CountChanges& changes);

  // Entries with a higher total, or the same total and an upload number below seqLimit.
  std::int64_t Before(int level, int total, std::int64_t seqLimit) const;
  // Entries with a total of at least total.
  std::int64_t AtLeast(int level, int total) const;

  // Totals up to this one are counted in a Fenwick tree; any above it (no form allows them) one by one.
  static constexpr int kMaxTotal = 3000;

 private:
  // The upload numbers of the entries tied on one total, ascending, in chunks of a bounded size: an entry
  // replaced among a million ties moves one chunk, not the million.
  class Ties {
   public:
    void Insert(std::int64_t seq);
    bool Erase(std::int64_t seq);
    std::int64_t Below(std::int64_t seqLimit) const;
    bool Empty() const { return chunks_.empty(); }

   private:
    static constexpr std::size_t kChunk = 512;
    std::vector<std::vector<std::int64_t>> chunks_;
  };
  struct LevelRanks {
    std::vector<std::int64_t> tree = std::vector<std::int64_t>(kMaxTotal + 2);  // over kMaxTotal - total
    std::map<int, std::int64_t> above;  // entries per total above kMaxTotal
    std::map<int, Ties> ties;
  };
  void Count(LevelRanks& ranks, int total, std::int64_t delta);
  std::array<LevelRanks, kLevels> levels_;
};

// The same for the batches of an engine with Arrays, from the count tables' rows held in memory between batches:
// the hundreds of each level and the totals of each hundred a batch wanted. Each batch reads, with its first
// statements, the latest upload number the database holds and the rows it wants and does not hold; a number
// other than the one the rows were held at (another station wrote since, or a commit of this one whose answer
// was lost) drops them all, and what the batch wants is read again at once. Read again for every batch, the
// rows would cost more than the rest of a small batch.
class HeldCounts {
 public:
  // A batch begins: what it wants, then queued on s (the write transaction's first statements).
  void Want(int level, int total);
  // connections: a count of the connections made so far, which a new one since the rows were held (a failover
  // among them, after which the same upload number may stand for other rows) makes read again.
  void Queue(SqlSession& s, std::int64_t connections);
  // The answers of the flush Queue went with; s reads at once what is still missing.
  void Read(const std::vector<std::vector<SqlRow>>& answers, SqlSession& s);
  std::int64_t AtLeast(int level, int total) const;
  // The batch committed (Read before in its transaction): its changes and the last upload number it used (0:
  // none).
  void Landed(const CountChanges& changes, std::int64_t lastSeq);

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  // Queues the reads of what the batch wants and is not held.
  void QueueMissing(SqlSession& s);
  void Keep(const std::vector<SqlRow>& hundreds, const std::vector<SqlRow>& totals);

  std::int64_t version_ = -1;  // the upload number the rows are held at
  std::int64_t connections_ = -1, batchConnections_ = -1;
  std::set<int> levels_;       // levels whose hundreds are held
  std::set<std::pair<int, int>> hundreds_;  // level, hundred: whose totals are held
  std::map<std::pair<int, int>, std::int64_t> byHundred_, byTotal_;
  // The batch's: what it wants, what of it is being read, and where the answers come.
  std::set<int> wantLevels_, readLevels_;
  std::set<std::pair<int, int>> wantHundreds_, readHundreds_;
  std::size_t versionAnswer_ = kNone, hundredsAnswer_ = kNone, totalsAnswer_ = kNone;
};

// The entries ranked ahead of a key at a level, as an SQL expression over these parameters: $1 level, $2 total,
// $5 the first upload number not counted among the ties, $6 total / 100, $7 (total / 100 + 1) * 100, and the
// blocks of $5 that RankedBeforeParams gives as $8 to $11.
const std::string& RankedBeforeSql();
// $8 to $11 for a first uncounted upload number.
std::array<std::int64_t, 4> RankedBeforeBlocks(std::int64_t before);

// The place of the levels row l (1 + the entries ahead of it), as an SQL expression.
const std::string& PlaceOfLevelRowSql();

// The schema step that adds total_seqs, filled from the levels there are.
std::vector<std::string> SeqBlocksSchema(const std::string& keyedTable);

}  // namespace vormika::station
