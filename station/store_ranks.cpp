/*
 * Counts how many entries rank ahead of a key and keeps those counts current as uploads land. A
 * batch collects its additions and removals in a CountChanges, which can be written to the count
 * tables with Queue or replayed into the in-memory index with Apply. HeldCounts keeps count table
 * rows between batches, in the order Want, Queue, Read, AtLeast, then Landed after the commit. The
 * SQL builders at the end do the same sum inside the database, so they depend on hundreds and
 * blocks being cut exactly as Add cuts them.
 */
#include "station/store_ranks.h"

#include "station/store_statements.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace vormika::station {

// Built by appends: GCC 12 warns falsely of an overlap on "$" + std::to_string(...).
std::string SqlParamName(std::size_t n) {
  std::string text = "$";
  text += std::to_string(n);
  return text;
}

// Total 1234 with seq 70000 counts in hundred 12, small block 17 (from 69632) and large block 1
// (from 65536). level must be 1 to kLevels, as it indexes atLevel_ without a check.
void CountChanges::Add(int level, int total, std::int64_t seq, int delta) {
  totals_[{level, total}] += delta;
  hundreds_[{level, total / 100}] += delta;
  seqBlocks_[{level, total, kSmallSpan, seq >> kSmallSpan}] += delta;
  seqBlocks_[{level, total, kLargeSpan, seq >> kLargeSpan}] += delta;
  atLevel_[level - 1][total] += delta;
  // The sums above lose the order of changes, which RankIndex::Apply needs, so each change is kept
  // as well.
  inOrder_.push_back({level, total, seq, delta});
}

std::int64_t CountChanges::AtLeast(int level, int total) const {
  std::int64_t sum = 0;
  const auto& changes = atLevel_[level - 1];
  for (auto it = changes.lower_bound(total); it != changes.end(); ++it) sum += it->second;
  return sum;
}

// The column names must stand in the order in which Add builds each key, since Upsert pairs them
// by position.
void CountChanges::Queue(SqlSession& s) const {
  Upsert(s, "totals", {"level", "total"}, totals_);
  Upsert(s, "total_hundreds", {"level", "hundred"}, hundreds_);
  Upsert(s, "total_seqs", {"level", "total", "span", "block"}, seqBlocks_);
}

void CountChanges::Upsert(SqlSession& s, const char* table, const std::vector<std::string>& keys,
                          const Changes& changes) {
  std::vector<const Changes::value_type*> rows;
  // Changes that cancel out, such as +1 and -1 on one total, need no row. The map hands the rest
  // over in ascending key order.
  for (const auto& change : changes)
    if (change.second != 0) rows.push_back(&change);
  std::string keyList;
  for (const std::string& key : keys) keyList += (keyList.empty() ? "" : ", ") + key;
  // The entries sent are differences: a new key starts at its difference, and an existing row has
  // it added.
  const std::string update =
      " ON CONFLICT (" + keyList + ") DO UPDATE SET entries = " + table + ".entries + excluded.entries";
  // One statement for all the rows, whatever their number.
  if (rows.empty()) return;
  std::string sql = std::string("INSERT INTO ") + table + " (" + keyList + ", entries) SELECT * FROM unnest(";
  // One array more than there are keys, the last for entries: two keys give $1, $2 and $3. The
  // bracket is closed where the statement is queued.
  for (std::size_t k = 0; k <= keys.size(); ++k) sql += (k ? ", " : "") + SqlParamName(k + 1) + "::bigint[]";
  SqlArrays arrays(keys.size() + 1);
  std::vector<SqlParam> row;
  for (const auto* change : rows) {
    row.assign(change->first.begin(), change->first.end());
    row.emplace_back(change->second);
    arrays.Add(row);
  }
  s.Queue(sql + ")" + update, arrays.Params());
}

// Keeps three rules the searches rely on: no chunk is empty, each chunk ascends, and no chunk
// starts below the end of the one before.
void RankIndex::Ties::Insert(std::int64_t seq) {
  if (chunks_.empty()) {
    chunks_.push_back({seq});
    return;
  }
  // The first chunk that ends at or after seq, or the last; a new upload's number is the highest, so most
  // inserts append.
  auto chunk = std::lower_bound(chunks_.begin(), chunks_.end(), seq,
                                [](const std::vector<std::int64_t>& c, std::int64_t s) { return c.back() < s; });
  if (chunk == chunks_.end()) --chunk;
  chunk->insert(std::upper_bound(chunk->begin(), chunk->end(), seq), seq);
  // At 1025 numbers the first 512 stay and the other 513 become the next chunk. The insert comes
  // last because it invalidates the iterator.
  if (chunk->size() > 2 * kChunk) {
    std::vector<std::int64_t> upper(chunk->begin() + kChunk, chunk->end());
    chunk->resize(kChunk);
    chunks_.insert(chunk + 1, std::move(upper));
  }
}

// Returns false when seq is not held, so that RankIndex::Erase leaves its tree untouched.
bool RankIndex::Ties::Erase(std::int64_t seq) {
  auto chunk = std::lower_bound(chunks_.begin(), chunks_.end(), seq,
                                [](const std::vector<std::int64_t>& c, std::int64_t s) { return c.back() < s; });
  if (chunk == chunks_.end()) return false;
  const auto at = std::lower_bound(chunk->begin(), chunk->end(), seq);
  if (at == chunk->end() || *at != seq) return false;
  chunk->erase(at);
  // An empty chunk would break the calls to back() in the searches, and Empty() looks only at
  // whether there are chunks.
  if (chunk->empty()) chunks_.erase(chunk);
  return true;
}

// Adds whole chunks by size and searches only the first one that reaches seqLimit. With chunks 1
// to 512 and 513 to 1025, a limit of 600 gives 512 + 87 = 599.
std::int64_t RankIndex::Ties::Below(std::int64_t seqLimit) const {
  std::int64_t below = 0;
  for (const std::vector<std::int64_t>& chunk : chunks_) {
    if (chunk.back() < seqLimit) {
      below += static_cast<std::int64_t>(chunk.size());
      continue;
    }
    return below + (std::lower_bound(chunk.begin(), chunk.end(), seqLimit) - chunk.begin());
  }
  return below;
}

void RankIndex::Load(SqlSession& s) {
  // Starts from empty levels, so loading again does not count entries twice.
  levels_ = {};
  s.Each("SELECT level, total, seq FROM levels", {}, [&](const SqlCells& row) {
    const std::int64_t level = row.Int(0);
    if (level >= 1 && level <= kLevels) Insert(static_cast<int>(level), {static_cast<int>(row.Int(1)), row.Int(2)});
  });
}

void RankIndex::Count(LevelRanks& ranks, int total, std::int64_t delta) {
  if (total > kMaxTotal) {
    if ((ranks.above[total] += delta) == 0) ranks.above.erase(total);
    return;
  }
  std::vector<std::int64_t>& tree = ranks.tree;
  // Positions run backwards, so a prefix sum covers the higher totals: 3000 is position 1, 0 is
  // position 3001, and negative totals share that last one. The step adds the lowest set bit:
  // total 2990 updates 11, 12, 16, 32 and so on.
  for (std::size_t i = static_cast<std::size_t>(kMaxTotal - std::max(total, 0)) + 1; i < tree.size(); i += i & (~i + 1))
    tree[i] += delta;
}

// Does not look for duplicates: inserting a key twice counts it twice. A level out of range throws
// from at().
void RankIndex::Insert(int level, RankKey key) {
  LevelRanks& ranks = levels_.at(static_cast<std::size_t>(level - 1));
  ranks.ties[key.total].Insert(key.seq);
  Count(ranks, key.total, +1);
}

void RankIndex::Erase(int level, RankKey key) {
  LevelRanks& ranks = levels_.at(static_cast<std::size_t>(level - 1));
  const auto ties = ranks.ties.find(key.total);
  // An unknown key returns before Count, which keeps the tree in step with the ties.
  if (ties == ranks.ties.end() || !ties->second.Erase(key.seq)) return;
  if (ties->second.Empty()) ranks.ties.erase(ties);
  Count(ranks, key.total, -1);
}

// Order matters: if an entry was added and then removed in one batch, erasing first would find
// nothing and the insert would then leave it behind. Only the sign of delta is used, so each
// change must stand for one entry.
void RankIndex::Apply(const CountChanges& changes) {
  for (const CountChanges::Change& change : changes.InOrder()) {
    if (change.delta > 0) Insert(change.level, {change.total, change.seq});
    else Erase(change.level, {change.total, change.seq});
  }
}

std::int64_t RankIndex::AtLeast(int level, int total) const {
  const LevelRanks& ranks = levels_.at(static_cast<std::size_t>(level - 1));
  std::int64_t sum = 0;
  for (auto it = ranks.above.lower_bound(total); it != ranks.above.end(); ++it) sum += it->second;
  if (total > kMaxTotal) return sum;
  // Going down drops the lowest set bit each time: total 2990 sums positions 11, 10 and 8, which
  // together cover totals 2990 to 3000.
  for (std::size_t i = static_cast<std::size_t>(kMaxTotal - std::max(total, 0)) + 1; i > 0; i -= i & (~i + 1))
    sum += ranks.tree[i];
  return sum;
}

std::int64_t RankIndex::Before(int level, int total, std::int64_t seqLimit) const {
  const LevelRanks& ranks = levels_.at(static_cast<std::size_t>(level - 1));
  // Nothing can be higher than INT32_MAX, and total + 1 would overflow there.
  std::int64_t before = total >= INT32_MAX ? 0 : AtLeast(level, total + 1);
  if (const auto ties = ranks.ties.find(total); ties != ranks.ties.end()) before += ties->second.Below(seqLimit);
  return before;
}



// Notes exactly what AtLeast will look up: for total 1234, the level's hundreds and the totals of
// hundred 12.
void HeldCounts::Want(int level, int total) {
  wantLevels_.insert(level);
  wantHundreds_.emplace(level, total / 100);
}

void HeldCounts::Queue(SqlSession& s, std::int64_t connections) {
  batchConnections_ = connections;
  versionAnswer_ = s.Queue("SELECT " + std::string(kVersionSql), {});
  QueueMissing(s);
}

void HeldCounts::QueueMissing(SqlSession& s) {
  static const std::string hundreds =
      "SELECT level, hundred, entries FROM total_hundreds WHERE level = ANY ($1::integer[])";
  // Each hundred its own range of the key (OFFSET 0 keeps the planner from joining by level alone and filtering
  // every total of it).
  static const std::string totals =
      "SELECT t.level, t.total, t.entries FROM unnest($1::integer[], $2::integer[]) AS q (level, hundred) "
      "CROSS JOIN LATERAL (SELECT level, total, entries FROM totals WHERE level = q.level AND "
      "total >= q.hundred * 100 AND total < q.hundred * 100 + 100 OFFSET 0) t";
  // Remembers what is being asked for, so that Keep can mark it as held once the answers are in.
  readLevels_.clear();
  readHundreds_.clear();
  for (const int level : wantLevels_)
    if (!levels_.count(level)) readLevels_.insert(level);
  for (const auto& hundred : wantHundreds_)
    if (!hundreds_.count(hundred)) readHundreds_.insert(hundred);
  // Clears the positions of an earlier flush, which would otherwise point at unrelated answers
  // when nothing is queued below.
  hundredsAnswer_ = totalsAnswer_ = kNone;
  if (!readLevels_.empty()) {
    SqlArrays levels(1);
    for (const int level : readLevels_) levels.Add({std::int64_t{level}});
    hundredsAnswer_ = s.Queue(hundreds, levels.Params());
  }
  if (!readHundreds_.empty()) {
    SqlArrays wanted(2);
    for (const auto& [level, hundred] : readHundreds_) wanted.Add({std::int64_t{level}, std::int64_t{hundred}});
    totalsAnswer_ = s.Queue(totals, wanted.Params());
  }
}

// Adding to the maps is right because they hold nothing yet for the levels and hundreds being
// read.
void HeldCounts::Keep(const std::vector<SqlRow>& hundreds, const std::vector<SqlRow>& totals) {
  for (const SqlRow& row : hundreds) {
    const RowCells cells(row);
    byHundred_[{static_cast<int>(cells.Int(0)), static_cast<int>(cells.Int(1))}] += cells.Int(2);
  }
  for (const SqlRow& row : totals) {
    const RowCells cells(row);
    byTotal_[{static_cast<int>(cells.Int(0)), static_cast<int>(cells.Int(1))}] += cells.Int(2);
  }
  // Marked as held even if no rows came back: a missing key then means a count of zero.
  levels_.insert(readLevels_.begin(), readLevels_.end());
  hundreds_.insert(readHundreds_.begin(), readHundreds_.end());
}

void HeldCounts::Read(const std::vector<std::vector<SqlRow>>& answers, SqlSession& s) {
  static const std::vector<SqlRow> none;
  const auto answer = [&](std::size_t at) -> const std::vector<SqlRow>& { return at == kNone ? none : answers.at(at); };
  const std::int64_t version = RowCells(answers.at(versionAnswer_).at(0)).Int(0);
  const bool held = version == version_ && batchConnections_ == connections_;
  // The old rows must go before Keep adds the new ones, or the fresh answers would be lost with
  // them.
  if (!held) {
    levels_.clear();
    hundreds_.clear();
    byHundred_.clear();
    byTotal_.clear();
    version_ = version;
    connections_ = batchConnections_;
  }
  // What was read is the database's as of version either way.
  Keep(answer(hundredsAnswer_), answer(totalsAnswer_));
  if (!held) {  // what the batch wants that was held, and is no longer
    // Keep has just marked the first answers as held, so this asks only for what Queue skipped
    // because it was held then.
    QueueMissing(s);
    if (hundredsAnswer_ != kNone || totalsAnswer_ != kNone) {
      const std::vector<std::vector<SqlRow>> again = s.Flush();
      Keep(hundredsAnswer_ == kNone ? none : again.at(hundredsAnswer_), totalsAnswer_ == kNone ? none : again.at(totalsAnswer_));
    }
  }
  wantLevels_.clear();
  wantHundreds_.clear();
}

// For total 1234, sums hundreds 13 and up, then totals 1234 to 1299. Rows not held count as zero,
// so Want and Read for this level and total must come first.
std::int64_t HeldCounts::AtLeast(int level, int total) const {
  std::int64_t sum = 0;
  for (auto it = byHundred_.upper_bound({level, total / 100}); it != byHundred_.end() && it->first.first == level; ++it)
    sum += it->second;
  const int end = (total / 100 + 1) * 100;
  for (auto it = byTotal_.lower_bound({level, total}); it != byTotal_.end() && it->first.first == level &&
                                                       it->first.second < end;
       ++it)
    sum += it->second;
  return sum;
}

void HeldCounts::Landed(const CountChanges& changes, std::int64_t lastSeq) {
  for (const CountChanges::Change& change : changes.InOrder()) {
    const std::pair<int, int> hundred{change.level, change.total / 100};
    // Changes to what is not held are skipped: a later Keep adds the database's full count, which
    // would include them a second time.
    if (levels_.count(change.level)) byHundred_[hundred] += change.delta;
    if (hundreds_.count(hundred)) byTotal_[{change.level, change.total}] += change.delta;
  }
  // Moves the version past this batch's own uploads, so they do not make the next Read drop the
  // rows. A lastSeq of 0 leaves it as it is.
  version_ = std::max(version_, lastSeq);
}


const std::string& RankedBeforeSql() {
  // Five ranges that do not overlap: higher hundreds, higher totals in the same hundred, then ties
  // by large blocks, small blocks and single rows.
  static const std::string sql =
      "CAST((SELECT COALESCE(SUM(entries), 0) FROM total_hundreds WHERE level = $1 AND hundred > $6) + "
      "(SELECT COALESCE(SUM(entries), 0) FROM totals WHERE level = $1 AND total > $2 AND total < $7) + "
      "(SELECT COALESCE(SUM(entries), 0) FROM total_seqs WHERE level = $1 AND total = $2 AND span = " +
      std::to_string(kLargeSpan) +
      " AND block < $8) + (SELECT COALESCE(SUM(entries), 0) FROM total_seqs WHERE level = $1 AND total = $2 "
      "AND span = " + std::to_string(kSmallSpan) + " AND block >= $9 AND block < $10) + "
      "(SELECT COUNT(*) FROM levels WHERE level = $1 AND total = $2 AND seq >= $11 AND seq < $5) AS BIGINT)";
  return sql;
}

// For 70000 this gives 1, 16, 17 and 69632: large block 0 covers ties up to 65535, small block 16
// those up to 69631, and rows 69632 to 69999 are counted singly.
std::array<std::int64_t, 4> RankedBeforeBlocks(std::int64_t before) {
  return {before >> kLargeSpan, (before >> kLargeSpan) << (kLargeSpan - kSmallSpan), before >> kSmallSpan,
          (before >> kSmallSpan) << kSmallSpan};
}

const std::string& PlaceOfLevelRowSql() {
  // The same five ranges taken from the row's own columns, so the query around it must name the
  // levels row l. The divisions are whole-number ones and run left to right: 70000 / 65536 * 16 is
  // 16, the first small block of the large one.
  static const std::string sql = [] {
    const std::string large = std::to_string(std::int64_t{1} << kLargeSpan);
    const std::string small = std::to_string(std::int64_t{1} << kSmallSpan);
    const std::string ratio = std::to_string(std::int64_t{1} << (kLargeSpan - kSmallSpan));
    return "CAST(1 + (SELECT COALESCE(SUM(entries), 0) FROM total_hundreds h WHERE h.level = l.level "
           "AND h.hundred > l.total / 100) + (SELECT COALESCE(SUM(entries), 0) FROM totals t WHERE t.level = l.level "
           "AND t.total > l.total AND t.total < (l.total / 100 + 1) * 100) + (SELECT COALESCE(SUM(entries), 0) "
           "FROM total_seqs b WHERE b.level = l.level AND b.total = l.total AND b.span = " +
           std::to_string(kLargeSpan) + " AND b.block < l.seq / " + large +
           ") + (SELECT COALESCE(SUM(entries), 0) FROM total_seqs b WHERE b.level = l.level AND b.total = l.total "
           "AND b.span = " + std::to_string(kSmallSpan) + " AND b.block >= l.seq / " + large + " * " + ratio +
           " AND b.block < l.seq / " + small + ") + (SELECT COUNT(*) FROM levels e WHERE e.level = l.level AND "
           "e.total = l.total AND e.seq >= l.seq / " + small + " * " + small + " AND e.seq < l.seq) AS BIGINT)";
  }();
  return sql;
}

std::vector<std::string> SeqBlocksSchema(const std::string& keyedTable) {
  // seq / size must give the same block as the shift in Add, since later upserts add to these
  // rows.
  const auto blocks = [](int span) {
    const std::string size = std::to_string(std::int64_t{1} << span);
    return "INSERT INTO total_seqs (level, total, span, block, entries) SELECT level, total, " +
           std::to_string(span) + ", seq / " + size + ", COUNT(*) FROM levels GROUP BY level, total, seq / " + size;
  };
  // To be run in this order, as the fills need the table.
  return {
      "CREATE TABLE total_seqs (level INTEGER NOT NULL, total INTEGER NOT NULL, span INTEGER NOT NULL, "
      "block BIGINT NOT NULL, entries BIGINT NOT NULL, PRIMARY KEY (level, total, span, block))" + keyedTable,
      blocks(kSmallSpan),
      blocks(kLargeSpan),
  };
}

}  // namespace vormika::station
