// The rank counts: how many entries stand ahead of a key at a level, kept in count tables so that a place costs
// the same however many entries there are.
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

// Changes to the entry counts of a whole batch, summed per key and written as a few multi-row upserts, in one
// order by every writer so that concurrent writers never deadlock.
class CountChanges {
 public:
  void Add(int level, int total, std::int64_t seq, int delta);
  // The batch's change to the entries at a level with a total of at least total.
  std::int64_t AtLeast(int level, int total) const;
  // Queues the upserts on s: where the engine has Arrays, one statement a table; otherwise rows go in chunks of
  // powers of two (at most kMaxChunk), so that a handful of statement texts cover every batch and stay prepared.
  void Queue(SqlSession& s) const;

  static constexpr std::size_t kMaxChunk = 64;

  // The batch's change at one level, by total.
  const std::map<int, std::int64_t>& AtLevel(int level) const { return atLevel_[level - 1]; }

 private:
  using Changes = std::map<std::vector<std::int64_t>, std::int64_t>;
  static void Upsert(SqlSession& s, const char* table, const std::vector<std::string>& keys, const Changes& changes);
  Changes totals_, hundreds_, seqBlocks_;
  std::array<std::map<int, std::int64_t>, kLevels> atLevel_;
};

// The entries at each level with each total, as the totals table holds them, in memory: an upload's entries at
// or above its total without a statement. Only for a database this process alone writes to, and checked against
// it (see the store's batch).
class TotalCounts {
 public:
  static constexpr int kMaxTotal = 3000;
  // Reads the totals table; false (and nothing kept) when it holds a total beyond kMaxTotal.
  bool Load(SqlSession& s);
  std::int64_t AtLeast(int level, int total) const;
  void Apply(const CountChanges& changes);

 private:
  void Add(int level, int total, std::int64_t delta);
  // Per level a Fenwick tree over kMaxTotal - total, so that "at least" is a prefix.
  std::array<std::vector<std::int64_t>, kLevels> trees_;
};

// The levels an upload ranks at, as bits (level l is bit l - 1).
unsigned RankedLevels(const Upload& upload);

// One statement reading, for each level of mask, the entries with a total of at least the upload's as the count
// tables hold them; AtLeastParams gives its parameters for the upload (whose RankedLevels is mask).
const std::string& AtLeastSql(unsigned mask);
std::vector<SqlParam> AtLeastParams(const Upload& upload);

// The same for a whole batch where the engine has Arrays, from two reads queued together: the hundreds of every
// level wanted, and the totals of every hundred wanted (each at most 100 rows), summed here. One upload's sums in
// the database cost more than those rows, spread over the pages of tables that every batch updates.
class AtLeastCounts {
 public:
  void Want(int level, int total);
  void Queue(SqlSession& s);
  // The answers of the flush Queue went with.
  void Read(const std::vector<std::vector<SqlRow>>& answers);
  bool Queued() const { return hundredsAnswer_ != kNone; }
  std::int64_t AtLeast(int level, int total) const;

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  std::set<std::pair<int, int>> hundreds_;  // level, hundred
  std::size_t hundredsAnswer_ = kNone, totalsAnswer_ = kNone;
  std::map<std::pair<int, int>, std::int64_t> byHundred_, byTotal_;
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
