/*
 * Builds the SQL for reading and writing players and their levels, and turns result rows back into
 * entries and standings. A select list records the position of each expression as it is added, so
 * a statement's text and the indexes that read its rows come from one object and have to be used
 * as a pair. Finished texts are kept in function-local statics, built on first use. Writes take
 * one of two paths, fixed when the writer is constructed: a statement queued per call, or values
 * gathered in arrays until the run is queued.
 */
#include "station/store_statements.h"

#include "station/store_ranks.h"
#include "station/store_verified.h"

namespace vormika::station {

int SelectList::Add(std::string expression) {
  columns_.push_back(std::move(expression));
  return Size() - 1;
}

// Leaving out leading columns does not renumber the rest; from at or past Size() gives an empty
// text.
std::string SelectList::Text(int from) const {
  std::string text;
  for (int c = from; c < Size(); ++c) text += (c > from ? ", " : "") + columns_[static_cast<std::size_t>(c)];
  return text;
}

namespace {
// prefix followed by a number, built by appends: GCC 12 warns falsely of an overlap on "l.s" + std::to_string(...).
std::string Numbered(const char* prefix, int n) {
  std::string text = prefix;
  text += std::to_string(n);
  return text;
}
}  // namespace

// The indexes come from the Add calls themselves, so columns can be reordered here without
// touching Read. The expressions need a levels source with the alias l.
LevelColumns LevelColumns::Add(SelectList& list, Replays replays) {
  LevelColumns c;
  c.total = list.Add("l.total");
  c.seq = list.Add("l.seq");
  for (int k = 0; k < kPlaces; ++k) {
    c.score[k] = list.Add(Numbered("l.s", k + 1));
    c.date[k] = list.Add(Numbered("l.d", k + 1));
    c.time[k] = list.Add(Numbered("l.t", k + 1));
  }
  c.verified = list.Add("l.verified");
  // With Replays::None the loop never starts and the replay indexes keep their -1, which Read
  // takes as not selected.
  for (int k = 0; k < kPlaces && replays != Replays::None; ++k) {
    const std::string r = Numbered("r", k + 1);
    // The lookup goes back to the levels table by level and name, for marked rows only; the others
    // get an empty text.
    c.replay[k] = list.Add(replays == Replays::Own ? "l." + r
                                                   : "CASE WHEN l.verified <> 0 THEN (SELECT v." + r +
                                                         " FROM levels v WHERE v.level = l.level AND v.name = l.name)"
                                                         " ELSE '' END AS " + r);
  }
  return c;
}

Level LevelColumns::Read(const SqlCells& row, RankKey& key) const {
  Level level;
  level.total = static_cast<int>(row.Int(total));
  key = {level.total, row.Int(seq)};
  for (int k = 0; k < kPlaces; ++k) {
    level.places[k].score = static_cast<int>(row.Int(score[k]));
    level.places[k].date = row.Text(date[k]);
    level.places[k].time = row.Text(time[k]);
    if (replay[k] >= 0) level.replays[k] = row.Text(replay[k]);
  }
  // One stored number carries both flags: 0 is neither, 1 is verified but not dealt, 2 is both.
  const std::int64_t mark = row.Int(verified);
  level.verified = mark != 0;
  level.dealt = mark == 2;
  return level;
}

namespace {

// The member initializers build the list. They run in declaration order, so list has to stay the
// first member.
struct StoredEntryColumns {
  SelectList list;
  int mailSalt = list.Add("p.mail_salt");
  int mailDigest = list.Add("p.mail_digest");
  int level = list.Add("l.level");
  int total = list.Add("l.total");
  int name = list.Add("p.name");
  int playerSeq = list.Add("p.seq");
  int levelSeq = list.Add("l.seq");
  int key = list.Add("p.name_key");
};
const StoredEntryColumns& StoredColumns() {
  static const StoredEntryColumns columns;
  return columns;
}

// What a page shows, leading column first.
PageColumns AddPageColumns(SelectList& list, LevelColumns::Replays replays) {
  PageColumns c;
  // Holds the position of the count: the joined page statement drops this constant and puts its
  // count in front, so it has to stay the first column.
  c.lead = list.Add("0");
  c.name = list.Add("l.name");
  c.url = list.Add("l.url");
  c.level = LevelColumns::Add(list, replays);
  return c;
}

struct PageSelect {
  SelectList list;
  PageColumns columns;
};
const PageSelect& ShownPage() {
  static const PageSelect page = [] {
    PageSelect p;
    p.columns = AddPageColumns(p.list, LevelColumns::Replays::Page);
    return p;
  }();
  return page;
}
const PageSelect& IndexedPage() {
  static const PageSelect page = [] {
    PageSelect p;
    p.columns = AddPageColumns(p.list, LevelColumns::Replays::None);
    return p;
  }();
  return page;
}

struct PlayerSelect {
  SelectList list;
  PlayerColumns columns;
};
// With counted places, each level row's place from the count tables; without, the store's version the rows were
// read at, for places counted in memory.
const PlayerSelect& PlayerList(bool countedPlaces) {
  // Index 0 is the list with the version, 1 the one with the place. The text and the columns have
  // to be asked for with the same flag.
  static const std::array<PlayerSelect, 2> selects = [] {
    std::array<PlayerSelect, 2> both;
    for (int counted = 0; counted < 2; ++counted) {
      PlayerSelect& p = both[counted];
      PlayerColumns& c = p.columns;
      c.name = p.list.Add("p.name");
      c.seq = p.list.Add("p.seq");
      c.url = p.list.Add("p.url");
      c.uploadedAt = p.list.Add("p.uploaded_at");
      c.level = p.list.Add("l.level");
      c.levelColumns = LevelColumns::Add(p.list, LevelColumns::Replays::Own);
      if (counted) c.place = p.list.Add(PlaceOfLevelRowSql());
      else c.version = p.list.Add(std::string(kVersionSql));
    }
    return both;
  }();
  return selects[countedPlaces ? 1 : 0];
}

}  // namespace

// Filters on name_key but joins on name, so different names sharing a key all come back; the sort
// keeps each name's level rows together.
const std::string& StoredEntrySql() {
  static const std::string sql = "SELECT " + StoredColumns().list.Text() +
                                 " FROM players p LEFT JOIN levels l ON l.name = p.name WHERE p.name_key = $1 "
                                 "ORDER BY p.name";
  return sql;
}

const std::string& StoredEntriesSql() {
  static const std::string sql = "SELECT " + StoredColumns().list.Text() +
                                 " FROM players p LEFT JOIN levels l ON l.name = p.name "
                                 "WHERE p.name_key = ANY ($1::text[]) ORDER BY p.name";
  return sql;
}

StoredEntryRow ReadStoredEntry(const SqlCells& row) {
  const StoredEntryColumns& c = StoredColumns();
  StoredEntryRow stored;
  stored.mailSalt = row.Text(c.mailSalt);
  stored.mailDigest = row.Text(c.mailDigest);
  stored.level = static_cast<int>(row.Int(c.level));
  stored.total = static_cast<int>(row.Int(c.total));
  stored.name = row.Text(c.name);
  stored.playerSeq = row.Int(c.playerSeq);
  stored.levelSeq = row.Int(c.levelSeq);
  stored.key = row.Text(c.key);
  return stored;
}

Standing PageColumns::Read(const SqlCells& row) const {
  Standing standing;
  standing.name = row.Text(name);
  standing.url = row.Text(url);
  standing.level = level.Read(row, standing.key);
  return standing;
}

const std::string& PageTopSql() {
  static const std::string sql = "SELECT " + ShownPage().list.Text() +
                                 " FROM levels l WHERE l.level = $1 ORDER BY l.total DESC, l.seq LIMIT $2";
  return sql;
}
const PageColumns& PageTopColumns() { return ShownPage().columns; }
const PageColumns& PagePartColumns() { return IndexedPage().columns; }
// The whole's rows are the count followed by the shown columns of its parts: the same places as the top's.
const PageColumns& PageWholeColumns() { return ShownPage().columns; }

// Forward from total 500, seq 40, same takes total 500 with seq above 40, and others takes totals
// below 500. Backward turns each comparison and sort round: seq below 40 from the highest down,
// then totals above 500 from the lowest up. Those rows have to be reversed to read in ranking
// order.
const PageParts& PagePartsSql(bool forward) {
  static const std::array<PageParts, 2> texts = [] {
    const std::string from = " FROM levels l WHERE l.level = $1 AND ";
    std::array<PageParts, 2> sql;
    for (int f = 0; f < 2; ++f) {
      const bool fw = f == 1;
      const auto same = [&](const std::string& columns) {
        return "SELECT " + columns + from + "l.total = $2 AND l.seq " + (fw ? ">" : "<") + " $3 ORDER BY l.seq" +
               (fw ? "" : " DESC") + " LIMIT $4";
      };
      // Both parts carry the full limit, because either may have to fill the page alone.
      const auto others = [&](const std::string& columns) {
        return "SELECT " + columns + from + "l.total " + (fw ? "<" : ">") + " $2 ORDER BY l.total" +
               (fw ? " DESC" : "") + ", l.seq" + (fw ? "" : " DESC") + " LIMIT $4";
      };
      sql[f].same = same(IndexedPage().list.Text());
      sql[f].others = others(IndexedPage().list.Text());
      const std::string shown = ShownPage().list.Text(ShownPage().columns.lead + 1);
      // Each part sits in a subquery to keep its own ORDER BY and LIMIT. UNION ALL promises no
      // order, so the outer query sorts again and cuts to $4: with 20 wanted, 5 rows of the same
      // total and 20 others give those 5 and the nearest 15.
      sql[f].whole = "SELECT " + RankedBeforeSql() + ", l.* FROM (SELECT * FROM (" + same(shown) +
                     ") a UNION ALL SELECT * FROM (" + others(shown) + ") b) l ORDER BY l.total" +
                     (fw ? " DESC" : "") + ", l.seq" + (fw ? "" : " DESC") + " LIMIT $4";
    }
    return sql;
  }();
  return texts[forward ? 1 : 0];
}

const std::string& RowReplaysSql() {
  static const std::string sql = "SELECT r1, r2, r3 FROM levels WHERE level = $1 AND name = $2";
  return sql;
}

const std::string& PlayerSql(bool countedPlaces) {
  static const std::array<std::string, 2> sql = [] {
    std::array<std::string, 2> both;
    for (int counted = 0; counted < 2; ++counted)
      both[counted] = "SELECT " + PlayerList(counted).list.Text() +
                      " FROM players p LEFT JOIN levels l ON l.name = p.name WHERE p.name_key = $1";
    return both;
  }();
  return sql[countedPlaces ? 1 : 0];
}
const PlayerColumns& PlayerRowColumns(bool countedPlaces) { return PlayerList(countedPlaces).columns; }

namespace {
// Overwrites every column but name, the conflict target. The single-row and the array insert share
// it, so both treat an existing name alike.
const char kPlayerUpdate[] =
    " ON CONFLICT (name) DO UPDATE SET mail_salt = excluded.mail_salt, mail_digest = excluded.mail_digest, "
    "url = excluded.url, version = excluded.version, uploaded_at = excluded.uploaded_at, seq = excluded.seq, "
    "name_key = excluded.name_key";
// Parameters in one row, which the column lists, the appended values and the Unnest types have to
// match. A level row has 5 leading values, 3 places of 3, the mark and 3 replays: 5 + 9 + 1 + 3 =
// 18.
constexpr std::size_t kPlayerParams = 8;
constexpr std::size_t kLevelParams = 18;
const char kLevelsInto[] = "INSERT INTO levels (level, name, total, seq, url, s1, d1, t1, s2, d2, t2, s3, d3, t3, "
                           "verified, r1, r2, r3) ";

// unnest over one array parameter a column, of the column types given ("text", "bigint").
std::string Unnest(const std::vector<const char*>& types) {
  std::string sql = "SELECT * FROM unnest(";
  for (std::size_t c = 0; c < types.size(); ++c)
    sql += (c ? ", " : "") + SqlParamName(c + 1) + "::" + types[c] + "[]";
  return sql + ")";
}
}  // namespace

const std::string& UpsertPlayerSql() {
  static const std::string sql =
      std::string("INSERT INTO players (name, mail_salt, mail_digest, url, version, uploaded_at, seq, name_key) "
                  "VALUES ($1, $2, $3, $4, $5, $6, $7, $8)") + kPlayerUpdate;
  return sql;
}

// The order is that of the column list in UpsertPlayerSql. Two texts swapped here would still be
// accepted, and stored in the wrong columns.
std::vector<SqlParam> UpsertPlayerParams(const Upload& upload, const std::string& mailSalt,
                                         const std::string& mailDigest, const std::string& uploadedAt,
                                         std::int64_t seq) {
  return {upload.name, mailSalt, mailDigest, upload.url, upload.version, uploadedAt, seq, upload.key};
}

// The texts for all row counts are made on the first call. Entry 0 stays empty, and at() throws
// for a count above kLevels.
const std::string& InsertLevelsSql(std::size_t rows) {
  static const std::array<std::string, kLevels + 1> texts = [] {
    std::array<std::string, kLevels + 1> sql;
    for (std::size_t n = 1; n <= kLevels; ++n) {
      sql[n] = std::string(kLevelsInto) + "VALUES ";
      for (std::size_t r = 0; r < n; ++r) {
        sql[n] += r ? ", (" : "(";
        for (std::size_t c = 1; c <= kLevelParams; ++c) {
          if (c > 1) sql[n] += ", ";
          // The numbers run on across rows: with 18 to a row, the second row starts at 18 * 1 + 1
          // = 19.
          sql[n] += SqlParamName(kLevelParams * r + c);
        }
        sql[n] += ")";
      }
    }
    return sql;
  }();
  return texts.at(rows);
}

// rows is an output that picks the matching text from InsertLevelsSql. Values are laid end to end,
// row after row: two ranked levels give rows 2 and 36 parameters.
std::vector<SqlParam> InsertLevelsParams(const Upload& upload, std::int64_t seq, std::size_t& rows) {
  std::vector<SqlParam> params;
  rows = 0;
  for (int l = 1; l <= kLevels; ++l) {
    const Level& level = upload.levels[l - 1];
    if (level.total == 0) continue;  // a level without a score is not ranked
    params.insert(params.end(), {std::int64_t{l}, upload.name, std::int64_t{level.total}, seq, upload.url});
    for (const Place& place : level.places) {
      params.emplace_back(std::int64_t{place.score});
      params.emplace_back(place.date);
      params.emplace_back(place.time);
    }
    params.emplace_back(VerifiedColumn(level));
    // An unverified level stores empty texts instead of its replays, so the row still has its 18
    // values.
    for (const std::string& replay : level.replays) params.emplace_back(level.verified ? replay : std::string());
    ++rows;
  }
  return params;
}

// The session is kept by reference, so it has to outlive this object.
EntryWrites::EntryWrites(SqlSession& s)
    : s_(s), sets_(s.Arrays()), deleteLevels_(1), deletePlayers_(1), players_(kPlayerParams), levels_(kLevelParams) {}

// Without arrays the statement is queued right here, so the delete has to be called before the
// Write of the same name. With arrays, Queue puts deletes first whatever the call order.
void EntryWrites::DeleteLevels(const std::string& name) {
  static const std::string one = "DELETE FROM levels WHERE name = $1";
  if (sets_) deleteLevels_.Add({name});
  else s_.Queue(one, {name});
}

void EntryWrites::DeletePlayer(const std::string& name) {
  static const std::string one = "DELETE FROM players WHERE name = $1";
  if (sets_) deletePlayers_.Add({name});
  else s_.Queue(one, {name});
}

// Stored level rows are not replaced here, as their insert has no conflict clause: an existing
// entry's levels have to be deleted first.
void EntryWrites::Write(const Upload& upload, const std::string& mailDigest, const std::string& uploadedAt,
                        std::int64_t seq) {
  // The hash carries its own salt; the salt column is for the older form alone.
  std::vector<SqlParam> player = UpsertPlayerParams(upload, "", mailDigest, uploadedAt, seq);
  std::size_t rows = 0;
  std::vector<SqlParam> levels = InsertLevelsParams(upload, seq, rows);
  if (sets_) {
    players_.Add(player);
    levels_.Add(levels);
    return;
  }
  s_.Queue(UpsertPlayerSql(), player);
  if (rows > 0) s_.Queue(InsertLevelsSql(rows), levels);
}

// Ends a run: with arrays, nothing gathered reaches the session before this call. Without them the
// statements are already queued.
void EntryWrites::Queue() {
  if (!sets_) return;
  static const std::string deleteLevels = "DELETE FROM levels WHERE name = ANY ($1::text[])";
  static const std::string deletePlayers = "DELETE FROM players WHERE name = ANY ($1::text[])";
  static const std::string upsertPlayers =
      "INSERT INTO players (name, mail_salt, mail_digest, url, version, uploaded_at, seq, name_key) " +
      Unnest({"text", "text", "text", "text", "text", "text", "bigint", "text"}) + kPlayerUpdate;
  static const std::string insertLevels =
      kLevelsInto + Unnest({"integer", "text", "integer", "bigint", "text", "integer", "text", "text", "integer",
                            "text", "text", "integer", "text", "text", "integer", "text", "text", "text"});
  if (deleteLevels_.Rows() > 0) s_.Queue(deleteLevels, deleteLevels_.Params());
  if (deletePlayers_.Rows() > 0) s_.Queue(deletePlayers, deletePlayers_.Params());
  // PostgreSQL rejects an upsert that would update one row twice, so a name may be gathered only
  // once per run.
  if (players_.Rows() > 0) s_.Queue(upsertPlayers, players_.Params());
  if (levels_.Rows() > 0) s_.Queue(insertLevels, levels_.Params());
  // Fresh arrays let the object serve another run and keep a second call from queuing the same
  // writes again.
  deleteLevels_ = SqlArrays(1);
  deletePlayers_ = SqlArrays(1);
  players_ = SqlArrays(kPlayerParams);
  levels_ = SqlArrays(kLevelParams);
}

}  // namespace vormika::station
