// The store's statements, each with its columns named where its text is made: a row is read by the name of
// the column, never by a position counted in a SELECT written elsewhere.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "station/sql_session.h"

namespace vormika::station {

// A SELECT's column list, built column by column: Add gives the place the expression is read from.
class SelectList {
 public:
  int Add(std::string expression);
  // The list, from column from on.
  std::string Text(int from = 0) const;
  int Size() const { return static_cast<int>(columns_.size()); }

 private:
  std::vector<std::string> columns_;
};

// Where a levels row's shown columns are in a select list (of a levels table named l).
struct LevelColumns {
  enum class Replays {
    None,  // what a page index holds: no replays
    Own,   // the row's own r1, r2, r3
    Page,  // a verified row's own, read from its row; none for the others (a page index holds none)
  };
  static LevelColumns Add(SelectList& list, Replays replays);
  Level Read(const SqlCells& row, RankKey& key) const;

  int total = 0, seq = 0, verified = 0;
  std::array<int, kPlaces> score{}, date{}, time{};
  std::array<int, kPlaces> replay{-1, -1, -1};
};

// The rows of an entry stored under a name key ($1): its mail and, per ranked level, its total and upload
// number (one row without a level for an entry with none), ordered by name.
struct StoredEntryRow {
  std::string mailSalt, mailDigest;
  int level = 0;  // 0: an entry without ranked levels
  int total = 0;
  std::string name;
  std::int64_t playerSeq = 0, levelSeq = 0;
  std::string key;
};
const std::string& StoredEntrySql();
// The same rows for every key of the array $1 (Arrays), ordered by name.
const std::string& StoredEntriesSql();
StoredEntryRow ReadStoredEntry(const SqlCells& row);

// A page's rows: a leading column (the count of entries ranked before the page, or 0), the name, the link and
// the level's columns.
struct PageColumns {
  int lead = 0, name = 0, url = 0;
  LevelColumns level;
  Standing Read(const SqlCells& row) const;
};

// The top of a level: $1 level, $2 rows wanted.
const std::string& PageTopSql();
const PageColumns& PageTopColumns();

// The rows after (forward) or before a key, nearest first: the rest of the key's own total and the totals beyond
// it, two seeks in the page index. As two statements (read without replays), and as one ("whole") with the
// number of entries ranked before the key (and, counting from after it, the key's own entry: seq < $5) from the
// count tables in every row. Parameters: $1 level, $2 total, $3 seq, $4 rows wanted, $5 to $11 those of
// RankedBeforeSql.
struct PageParts {
  std::string same, others, whole;
};
const PageParts& PagePartsSql(bool forward);
const PageColumns& PagePartColumns();   // same and others
const PageColumns& PageWholeColumns();  // whole: lead is the count

// A verified row's replays: $1 level, $2 name; columns r1, r2, r3.
const std::string& RowReplaysSql();

// The store's version: the latest upload's number (every upload takes a new one).
inline constexpr std::string_view kVersionSql = "(SELECT COALESCE(MAX(seq), 0) FROM players)";

// An entry's rows by name key ($1): the player, and per ranked level its columns and, with counted places, its
// place from the count tables; without, the version the rows were read at (place -1 then, version -1 otherwise).
struct PlayerColumns {
  int name = 0, seq = 0, url = 0, uploadedAt = 0, level = 0, place = -1, version = -1;
  LevelColumns levelColumns;
};
const std::string& PlayerSql(bool countedPlaces);
const PlayerColumns& PlayerRowColumns(bool countedPlaces);

// Writes of an upload.
const std::string& UpsertPlayerSql();  // $1 name .. $8 name_key, as UpsertPlayerParams gives them
std::vector<SqlParam> UpsertPlayerParams(const Upload& upload, const std::string& mailSalt,
                                         const std::string& mailDigest, const std::string& uploadedAt,
                                         std::int64_t seq);
// One multi-row insert of an upload's ranked levels (one to kLevels rows), and its parameters; an empty text
// when the upload ranks at no level.
const std::string& InsertLevelsSql(std::size_t rows);
std::vector<SqlParam> InsertLevelsParams(const Upload& upload, std::int64_t seq, std::size_t& rows);
// The writes of a run of uploads to distinct entries, so that their order across uploads does not matter: each
// queued at once, or where the engine has Arrays gathered into one statement of each kind for the whole run,
// queued by Queue (levels deleted, entries deleted, entries upserted, levels inserted).
class EntryWrites {
 public:
  explicit EntryWrites(SqlSession& s);
  void DeleteLevels(const std::string& name);
  void DeletePlayer(const std::string& name);
  // The entry and its ranked levels, as the upload has them.
  void Write(const Upload& upload, const std::string& mailDigest, const std::string& uploadedAt, std::int64_t seq);
  void Queue();

 private:
  SqlSession& s_;
  const bool sets_;
  SqlArrays deleteLevels_, deletePlayers_, players_, levels_;
};

}  // namespace vormika::station
