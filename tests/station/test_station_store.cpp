// The standings store on both engines: SQLite always, PostgreSQL in a throwaway cluster started here.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <numeric>
#include <random>
#include <sstream>
#include <thread>
#include <tuple>

#include "station/sql_session.h"
#include "station/station.h"
#include "station/store.h"
#include "station/store_mail.h"
#include "station/upload_form.h"
#include "support/pg_cluster.h"
#include "support/replay_throws.h"
#include "support/station_forms.h"
#include "support/station_pages.h"
#include "support/station_process.h"
#include "support/station_runs.h"
#include "support/temp_dir.h"

namespace vormika::station {
namespace {

Upload MakeUpload(const std::string& name, const std::string& mail, const std::vector<std::vector<int>>& scores,
                  const std::string& url = "") {
  auto parsed = ParseUpload(testing::FormBody(testing::UploadFields(name, mail, url, scores)));
  if (auto* refusal = std::get_if<Refusal>(&parsed)) throw std::runtime_error(refusal->english);
  return std::get<Upload>(parsed);
}

// Whether the store reaches its database now: after an outage, reconnecting may wait out a backoff first.
bool Answers(Store& store) {
  try {
    store.Ping();
    return true;
  } catch (const StoreError&) {
    return false;
  }
}

// One cluster for the whole run; missing server binaries fail the PostgreSQL tests, they are not skipped.
vormika::testing::PgCluster& Cluster() {
  static vormika::testing::PgCluster cluster;
  return cluster;
}

class StoreTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override { store_ = Open(); }
  std::unique_ptr<Store> Open() {
    if (GetParam() == "sqlite") return OpenStore(dir_.File("station.sqlite"));
    if (uri_.empty()) uri_ = Cluster().NewDatabase();
    return OpenStore(uri_);
  }

  vormika::testing::TempDir dir_;
  std::string uri_;
  std::unique_ptr<Store> store_;
};

TEST_P(StoreTest, UploadIsStoredWithItsPlaceAtEachLevel) {
  EXPECT_EQ(store_->Submit(MakeUpload("a", "", {{500, 400, 300}}), "t1").places, (std::array<std::int64_t, 4>{1, 0, 0, 0}));
  const auto b = store_->Submit(MakeUpload("b", "", {{900, 800, 700}, {100}}, "https://b.example/"), "t2");
  EXPECT_EQ(b.outcome, SubmitOutcome::Stored);
  EXPECT_EQ(b.places, (std::array<std::int64_t, 4>{1, 1, 0, 0}));

  const auto a = store_->Player("a");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->places, (std::array<std::int64_t, 4>{2, 0, 0, 0}));
  EXPECT_EQ(a->levels[0].total, 1200);
  EXPECT_EQ(a->levels[0].places[1], (Place{400, "2024-01-02", "02:01:03"}));
  EXPECT_EQ(a->uploaded_at, "t1");
  EXPECT_FALSE(store_->Player("c"));

  const StandingsPage page = store_->Standings(1, 50, std::nullopt, std::nullopt);
  ASSERT_EQ(page.rows.size(), 2u);
  EXPECT_EQ(page.rows[0].name, "b");
  EXPECT_EQ(page.rows[0].url, "https://b.example/");
  EXPECT_EQ(page.rows[0].place, 1);
  EXPECT_EQ(page.rows[1].name, "a");
  EXPECT_EQ(page.rows[1].place, 2);
  EXPECT_FALSE(page.more_after);
  EXPECT_FALSE(page.more_before);
  EXPECT_EQ(store_->Standings(3, 50, std::nullopt, std::nullopt).rows.size(), 0u);
}

// Ties go to the earlier upload; uploading again is a new upload and goes behind the others of its total.
TEST_P(StoreTest, TiesGoToTheEarlierUpload) {
  store_->Submit(MakeUpload("first", "", {{600}}), "t1");
  store_->Submit(MakeUpload("second", "", {{600}}), "t2");
  EXPECT_EQ(store_->Player("first")->places[0], 1);
  EXPECT_EQ(store_->Player("second")->places[0], 2);
  store_->Submit(MakeUpload("first", "", {{600}}), "t3");
  EXPECT_EQ(store_->Player("second")->places[0], 1);
  EXPECT_EQ(store_->Player("first")->places[0], 2);
}

// Uploading again under the same name replaces the whole entry, levels it no longer holds included.
TEST_P(StoreTest, SameNameReplacesTheWholeEntry) {
  store_->Submit(MakeUpload("x", "", {{900, 900, 900}, {800, 10, 1}}), "t1");
  store_->Submit(MakeUpload("y", "", {{500, 500, 500}, {5}}), "t2");
  EXPECT_EQ(store_->Player("y")->places, (std::array<std::int64_t, 4>{2, 2, 0, 0}));
  store_->Submit(MakeUpload("x", "", {{100}}), "t3");
  EXPECT_EQ(store_->Count(), 2);
  const auto x = store_->Player("x");
  EXPECT_EQ(x->places, (std::array<std::int64_t, 4>{2, 0, 0, 0}));
  EXPECT_EQ(x->levels[0].total, 100);
  EXPECT_EQ(store_->Player("y")->places, (std::array<std::int64_t, 4>{1, 1, 0, 0}));
  EXPECT_EQ(store_->Standings(2, 50, std::nullopt, std::nullopt).rows.size(), 1u);
}

// A stranger cannot wipe an entry stored with a mail: only the same address (any letter case) replaces it.
TEST_P(StoreTest, EntryWithMailIsReplacedOnlyWithTheSameMail) {
  store_->Submit(MakeUpload("taro", "Taro@Example.JP", {{700}}), "t1");
  EXPECT_EQ(store_->Submit(MakeUpload("taro", "other@example.jp", {{1}}), "t2").outcome, SubmitOutcome::MailMismatch);
  EXPECT_EQ(store_->Submit(MakeUpload("taro", "", {{1}}), "t3").outcome, SubmitOutcome::MailMismatch);
  EXPECT_EQ(store_->Player("taro")->levels[0].total, 700);
  EXPECT_EQ(store_->Submit(MakeUpload("taro", "taro@example.jp", {{800}}), "t4").outcome, SubmitOutcome::Stored);
  EXPECT_EQ(store_->Player("taro")->levels[0].total, 800);

  // An entry without a mail may be taken over, and then holds the new one's mail.
  store_->Submit(MakeUpload("open", "", {{10}}), "t5");
  EXPECT_EQ(store_->Submit(MakeUpload("open", "new@example.jp", {{20}}), "t6").outcome, SubmitOutcome::Stored);
  EXPECT_EQ(store_->Submit(MakeUpload("open", "", {{30}}), "t7").outcome, SubmitOutcome::MailMismatch);
}

// The mail is kept as an Argon2id hash; an entry stored with the older salted SHA-256 still matches its owner's
// mail (and no other), and the owner's next upload stores the hash instead, which later uploads keep.
TEST_P(StoreTest, OlderMailDigestStillMatchesAndIsRehashedAtTheOwnersNextUpload) {
  // Runs sql on the store's database, returning the first column of each row.
  const auto sql = [&](const std::string& text) {
    std::vector<std::string> column;
    if (GetParam() == "sqlite") {
      sqlite3* db = nullptr;
      EXPECT_EQ(sqlite3_open(dir_.File("station.sqlite").c_str(), &db), SQLITE_OK);
      sqlite3_busy_timeout(db, 10000);
      EXPECT_EQ(sqlite3_exec(db, text.c_str(), [](void* out, int, char** values, char**) {
        static_cast<std::vector<std::string>*>(out)->push_back(values[0] ? values[0] : "");
        return 0;
      }, &column, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
    } else {
      PGconn* conn = PQconnectdb(uri_.c_str());
      PGresult* r = PQexec(conn, text.c_str());
      EXPECT_TRUE(PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK)
          << PQerrorMessage(conn);
      for (int i = 0; i < PQntuples(r); ++i) column.push_back(PQgetvalue(r, i, 0));
      PQclear(r);
      PQfinish(conn);
    }
    return column;
  };
  const auto digest = [&] { return sql("SELECT mail_digest FROM players WHERE name = 'hana'").at(0); };

  store_->Submit(MakeUpload("hana", "Hana@example.jp", {{500}}), "t1");
  const std::string hashed = digest();
  EXPECT_EQ(hashed.rfind("$argon2id$v=19$m=12288,t=3,p=1$", 0), 0u) << hashed;
  EXPECT_EQ(hashed.find("hana"), std::string::npos);
  // As a station before the hash left it.
  sql("UPDATE players SET mail_salt = 'c0ffee', mail_digest = '" + MailDigest("hana@example.jp", "c0ffee") +
      "' WHERE name = 'hana'");

  EXPECT_EQ(store_->Submit(MakeUpload("hana", "hanna@example.jp", {{1}}), "t2").outcome, SubmitOutcome::MailMismatch);
  EXPECT_EQ(store_->Submit(MakeUpload("hana", "", {{1}}), "t3").outcome, SubmitOutcome::MailMismatch);
  EXPECT_EQ(digest(), MailDigest("hana@example.jp", "c0ffee"));  // a refused upload changes nothing
  EXPECT_EQ(store_->Submit(MakeUpload("hana", "HANA@example.jp", {{600}}), "t4").outcome, SubmitOutcome::Stored);
  const std::string upgraded = digest();
  EXPECT_EQ(upgraded.rfind("$argon2id$", 0), 0u) << upgraded;
  EXPECT_EQ(sql("SELECT mail_salt FROM players WHERE name = 'hana'").at(0), "");
  // The same mail again matches the hash, which is kept rather than made anew; another mail still does not.
  EXPECT_EQ(store_->Submit(MakeUpload("hana", "hana@example.jp", {{700}}), "t5").outcome, SubmitOutcome::Stored);
  EXPECT_EQ(digest(), upgraded);
  EXPECT_EQ(store_->Submit(MakeUpload("hana", "hanna@example.jp", {{1}}), "t6").outcome, SubmitOutcome::MailMismatch);
  // Batches written on the caller's thread check the same way.
  const std::vector<SubmitResult> batch = store_->SubmitAll(
      {MakeUpload("hana", "other@example.jp", {{2}}), MakeUpload("hana", "hana@example.jp", {{800}})}, "t7");
  EXPECT_EQ(batch.at(0).outcome, SubmitOutcome::MailMismatch);
  EXPECT_EQ(batch.at(1).outcome, SubmitOutcome::Stored);
  EXPECT_EQ(store_->Player("hana")->levels[0].total, 800);
}

// Uploads of a new entry with one mail, many at once: each was checked before the first of them created the
// entry, so each is checked again against the entry as it is when written; none is refused.
TEST_P(StoreTest, ConcurrentUploadsWithTheRightMailAreAllStored) {
  std::vector<std::future<SubmitResult>> answers;
  for (int i = 0; i < 16; ++i)
    answers.push_back(std::async(std::launch::async, [&, i] {
      return store_->Submit(MakeUpload("ken", "ken@example.jp", {{10 + i}}), "t");
    }));
  for (auto& answer : answers) EXPECT_EQ(answer.get().outcome, SubmitOutcome::Stored);
  EXPECT_EQ(store_->Count(), 1);
}

// Paging by cursor forwards and backwards, and every place, agree with ranking all entries by hand, after
// many replacements with many equal totals.
TEST_P(StoreTest, PagesAndPlacesMatchAFullRankingAfterRandomReplacements) {
  std::mt19937 random(7);
  struct Model {
    std::array<int, 4> totals{};
    int order = 0;
  };
  std::map<std::string, Model> model;
  int order = 0;
  for (int i = 0; i < 260; ++i) {
    std::string name = "p";  // by appends: GCC 12 warns falsely of an overlap on "p" + std::to_string(...)
    name += std::to_string(random() % 90);
    std::vector<std::vector<int>> scores;
    const int a = 10 * static_cast<int>(random() % 8), b = a - static_cast<int>(random() % 2) * 10;
    scores.push_back({a + 10, std::max(b, 0) + 10, 10});
    if (random() % 2) scores.push_back({static_cast<int>(random() % 3) * 100 + 1});
    store_->Submit(MakeUpload(name, "", scores), "t");
    Model& m = model[name];
    m.totals = {};
    for (std::size_t l = 0; l < scores.size(); ++l) m.totals[l] = std::accumulate(scores[l].begin(), scores[l].end(), 0);
    m.order = ++order;
  }
  for (int level = 1; level <= 2; ++level) {
    std::vector<std::pair<std::string, Model>> expected;
    for (const auto& [name, m] : model)
      if (m.totals[level - 1] > 0) expected.emplace_back(name, m);
    std::sort(expected.begin(), expected.end(), [&](const auto& x, const auto& y) {
      const int tx = x.second.totals[level - 1], ty = y.second.totals[level - 1];
      return tx != ty ? tx > ty : x.second.order < y.second.order;
    });
    std::vector<std::string> forward;
    std::vector<StandingsPage> pages;
    std::optional<RankKey> after;
    for (;;) {
      StandingsPage page = store_->Standings(level, 7, after, std::nullopt);
      for (const Standing& row : page.rows) {
        forward.push_back(row.name);
        EXPECT_EQ(row.place, static_cast<std::int64_t>(forward.size())) << row.name;
        EXPECT_EQ(row.level.total, model[row.name].totals[level - 1]);
      }
      EXPECT_EQ(page.more_before, after.has_value());
      pages.push_back(page);
      if (!page.more_after) break;
      after = page.rows.back().key;
    }
    std::vector<std::string> want;
    for (const auto& e : expected) want.push_back(e.first);
    EXPECT_EQ(forward, want) << "level " << level;

    // Back from the last page, page by page, to the first.
    for (std::size_t p = pages.size() - 1; p > 0; --p) {
      const StandingsPage back = store_->Standings(level, 7, std::nullopt, pages[p].rows.front().key);
      ASSERT_EQ(back.rows.size(), pages[p - 1].rows.size());
      for (std::size_t r = 0; r < back.rows.size(); ++r) {
        EXPECT_EQ(back.rows[r].name, pages[p - 1].rows[r].name);
        EXPECT_EQ(back.rows[r].place, pages[p - 1].rows[r].place);
      }
      EXPECT_EQ(back.more_before, p > 1);
      EXPECT_TRUE(back.more_after);
    }
    for (std::size_t i = 0; i < want.size(); ++i)
      EXPECT_EQ(store_->Player(want[i])->places[level - 1], static_cast<std::int64_t>(i + 1)) << want[i];

    // Cursors that no entry holds (a total between, a seq between or beyond) page from where they would rank.
    std::vector<Standing> ranking;
    for (const StandingsPage& page : pages) ranking.insert(ranking.end(), page.rows.begin(), page.rows.end());
    const auto ranksBefore = [](const RankKey& x, const RankKey& y) {
      return x.total != y.total ? x.total > y.total : x.seq < y.seq;
    };
    for (int k = 0; k < 40; ++k) {
      const RankKey key{static_cast<int>(random() % 320), static_cast<std::int64_t>(random() % 300)};
      std::vector<std::size_t> after, before;
      for (std::size_t i = 0; i < ranking.size(); ++i) {
        if (ranksBefore(key, ranking[i].key)) after.push_back(i);
        else if (ranksBefore(ranking[i].key, key)) before.push_back(i);
      }
      const StandingsPage next = store_->Standings(level, 7, key, std::nullopt);
      ASSERT_EQ(next.rows.size(), std::min<std::size_t>(7, after.size())) << key.total << "." << key.seq;
      for (std::size_t r = 0; r < next.rows.size(); ++r) {
        EXPECT_EQ(next.rows[r].name, ranking[after[r]].name);
        EXPECT_EQ(next.rows[r].place, static_cast<std::int64_t>(after[r] + 1));
      }
      EXPECT_EQ(next.more_after, after.size() > 7);
      const StandingsPage previous = store_->Standings(level, 7, std::nullopt, key);
      const std::size_t shown = std::min<std::size_t>(7, before.size());
      ASSERT_EQ(previous.rows.size(), shown) << key.total << "." << key.seq;
      for (std::size_t r = 0; r < shown; ++r) {
        const std::size_t i = before[before.size() - shown + r];
        EXPECT_EQ(previous.rows[r].name, ranking[i].name);
        EXPECT_EQ(previous.rows[r].place, static_cast<std::int64_t>(i + 1));
      }
      EXPECT_EQ(previous.more_before, before.size() > 7);
    }
  }
}

// Opening again finds the data and the schema as they were; a schema newer than the station is refused.
TEST_P(StoreTest, ReopeningKeepsTheDataAndRefusesANewerSchema) {
  store_->Submit(MakeUpload("kept", "", {{42}}), "t1");
  store_.reset();
  store_ = Open();
  EXPECT_EQ(store_->Player("kept")->levels[0].total, 42);
  EXPECT_EQ(store_->Count(), 1);

  if (GetParam() == "sqlite") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.File("station.sqlite").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "UPDATE schema_version SET version = 99", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  } else {
    PGconn* conn = PQconnectdb(uri_.c_str());
    PQclear(PQexec(conn, "UPDATE schema_version SET version = 99"));
    PQfinish(conn);
  }
  store_.reset();
  EXPECT_THROW(Open(), StoreError);
}

// A database from before the page index (the links only in players, pages ordered by an index of the key alone,
// schema version 3) is brought up to date on opening: its pages show the links and the places they showed
// before, and go on ranking new uploads among the old ones.
TEST_P(StoreTest, ADatabaseBeforeThePageIndexIsMigratedWithItsLinksAndPlaces) {
  store_->Submit(MakeUpload("linked", "", {{900}}, "https://linked.example/"), "t1");
  store_->Submit(MakeUpload("plain", "", {{300, 300, 200}, {5}}), "t2");
  store_->Submit(MakeUpload("tied", "", {{800}}, "http://tied.example/"), "t3");
  store_.reset();
  const std::vector<std::string> downgrade = {
      "DROP TABLE runs_used", "DROP TABLE IF EXISTS total_seqs", "DROP INDEX levels_page", "CREATE INDEX levels_rank ON levels (level, total DESC, seq)",
      "ALTER TABLE levels DROP COLUMN url", "UPDATE schema_version SET version = 3"};
  if (GetParam() == "sqlite") {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.File("station.sqlite").c_str(), &db), SQLITE_OK);
    for (const std::string& sql : downgrade)
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    sqlite3_close(db);
  } else {
    PGconn* conn = PQconnectdb(uri_.c_str());
    for (const std::string& sql : downgrade) {
      PGresult* result = PQexec(conn, sql.c_str());
      EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(conn);
      PQclear(result);
    }
    PQfinish(conn);
  }
  store_ = Open();
  store_->Submit(MakeUpload("late", "", {{850}}), "t4");
  const StandingsPage page = store_->Standings(1, 10, std::nullopt, std::nullopt);
  std::vector<std::tuple<std::int64_t, std::string, std::string>> rows;
  for (const Standing& row : page.rows) rows.emplace_back(row.place, row.name, row.url);
  const std::vector<std::tuple<std::int64_t, std::string, std::string>> want = {
      {1, "linked", "https://linked.example/"}, {2, "late", ""}, {3, "plain", ""}, {4, "tied", "http://tied.example/"}};
  EXPECT_EQ(rows, want);
  const StandingsPage after = store_->Standings(1, 10, page.rows[1].key, std::nullopt);
  ASSERT_EQ(after.rows.size(), 2u);
  EXPECT_EQ(after.rows[1].url, "http://tied.example/");
  EXPECT_EQ(after.rows[1].place, 4);
  EXPECT_EQ(store_->Player("tied")->places[0], 4);
  EXPECT_EQ(store_->Player("plain")->places[1], 1);
}

// Entries tied on a total are ranked by upload across the blocks of upload numbers their ties are counted in
// (4096 and 65536 numbers to a block): every place and every page after or before a key counts the earlier blocks,
// its own block's earlier entries and nothing twice, also once a new upload has moved an entry to a later block.
TEST_P(StoreTest, TiesAcrossBlocksOfUploadNumbersKeepTheirPlaces) {
  int gaps = 0;
  const auto jumpTo = [&](std::int64_t next) {  // the next upload gets at least this number
    const std::string name = "~gap" + std::to_string(++gaps);
    if (GetParam() == "sqlite") {
      sqlite3* db = nullptr;
      ASSERT_EQ(sqlite3_open(dir_.File("station.sqlite").c_str(), &db), SQLITE_OK);
      const std::string sql = "INSERT INTO players (name, mail_salt, mail_digest, url, version, uploaded_at, seq, "
                              "name_key) VALUES ('" + name + "', '', '', '', '', '', " + std::to_string(next - 1) +
                              ", '" + name + "')";
      ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
      sqlite3_close(db);
    } else {
      PGconn* conn = PQconnectdb(uri_.c_str());
      PGresult* result = PQexec(conn, ("SELECT setval('upload_seq', " + std::to_string(next - 1) + ")").c_str());
      EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(conn);
      PQclear(result);
      PQfinish(conn);
    }
  };
  struct Entry {
    int total;
    int order;
  };
  std::map<std::string, Entry> model;
  int order = 0;
  const auto upload = [&](const std::string& name, int total) {
    store_->Submit(MakeUpload(name, "", {{total}}), "t");
    model[name] = {total, ++order};
  };
  int k = 0;
  for (const std::int64_t start : {4090, 4097, 8200, 65530, 65537, 70000, 131080, 200000}) {
    jumpTo(start);
    for (int j = 0; j < 3; ++j, ++k) upload("e" + std::to_string(k), j == 2 ? 400 : 500);
  }
  jumpTo(300000);
  upload("e1", 500);   // from the first block to the last
  upload("e10", 500);  // from a small block of the second large one
  upload("e2", 400);
  std::vector<std::pair<std::string, Entry>> ranking(model.begin(), model.end());
  std::sort(ranking.begin(), ranking.end(), [](const auto& x, const auto& y) {
    return x.second.total != y.second.total ? x.second.total > y.second.total : x.second.order < y.second.order;
  });
  const StandingsPage all = store_->Standings(1, 100, std::nullopt, std::nullopt);
  ASSERT_EQ(all.rows.size(), ranking.size());
  for (std::size_t i = 0; i < ranking.size(); ++i) {
    EXPECT_EQ(all.rows[i].name, ranking[i].first) << i;
    EXPECT_EQ(store_->Player(ranking[i].first)->places[0], static_cast<std::int64_t>(i + 1)) << ranking[i].first;
    const StandingsPage next = store_->Standings(1, 2, all.rows[i].key, std::nullopt);
    for (std::size_t r = 0; r < next.rows.size(); ++r) {
      EXPECT_EQ(next.rows[r].name, ranking[i + 1 + r].first);
      EXPECT_EQ(next.rows[r].place, static_cast<std::int64_t>(i + 2 + r)) << "after " << ranking[i].first;
    }
    const StandingsPage previous = store_->Standings(1, 2, std::nullopt, all.rows[i].key);
    ASSERT_EQ(previous.rows.size(), std::min<std::size_t>(i, 2));
    for (std::size_t r = 0; r < previous.rows.size(); ++r)
      EXPECT_EQ(previous.rows[r].place, static_cast<std::int64_t>(i - previous.rows.size() + r + 1))
          << "before " << ranking[i].first;
  }
}

// Uploads from many threads at once: all distinct names stored, and a contested name ends with one mail.
TEST_P(StoreTest, ConcurrentUploadsAreAllStoredAndAContestedNameKeepsOneOwner) {
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0}, stored{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 15; ++i) {
        store_->Submit(MakeUpload("n" + std::to_string(t) + "_" + std::to_string(i), "", {{(t * 15 + i) % 1000 + 1}}), "t");
        const auto r = store_->Submit(MakeUpload("contested", "owner" + std::to_string(t) + "@x.jp", {{t + 1, 0, 0}}), "t");
        (r.outcome == SubmitOutcome::Stored ? stored : mismatches)++;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(store_->Count(), 8 * 15 + 1);
  EXPECT_GE(stored.load(), 1);
  // Whoever created the entry owns it: every stored upload came from that one thread.
  EXPECT_EQ(stored.load() % 15, 0);
  EXPECT_EQ(stored.load() + mismatches.load(), 8 * 15);
  std::vector<std::int64_t> places;
  std::optional<RankKey> after;
  for (;;) {
    const auto page = store_->Standings(1, 50, after, std::nullopt);
    for (const auto& row : page.rows) places.push_back(row.place);
    if (!page.more_after) break;
    after = page.rows.back().key;
  }
  ASSERT_EQ(places.size(), 8u * 15 + 1);
  for (std::size_t i = 0; i < places.size(); ++i) EXPECT_EQ(places[i], static_cast<std::int64_t>(i + 1));
}

// Uploads written together answer the places they would have answered one by one: a batch reads the counts
// once and adds its own earlier changes, which must come out as the same ranking.
TEST_P(StoreTest, BatchAnswersTheSamePlacesAsTheSameUploadsOneByOne) {
  const std::unique_ptr<Store> single =
      OpenStore(GetParam() == "sqlite" ? dir_.File("single.sqlite") : Cluster().NewDatabase());
  std::mt19937 random(11);
  std::vector<Upload> uploads;
  for (int i = 0; i < 240; ++i) {
    // Few names (replacements, a name twice in one batch), owners with a mail (refusals), totals across
    // hundreds with many ties.
    const int who = static_cast<int>(random() % 30);
    const std::string mail = who < 4 ? (random() % 3 ? "Owner" : "thief") + std::to_string(who) + "@x.jp" : "";
    std::vector<std::vector<int>> scores;
    for (int l = 0, levels = 1 + static_cast<int>(random() % 3); l < levels; ++l) {
      std::vector<int> level = {10 * static_cast<int>(random() % 12) + 1, 10 * static_cast<int>(random() % 12) + 1,
                                10 * static_cast<int>(random() % 12) + 1};
      std::sort(level.rbegin(), level.rend());
      scores.push_back(level);
    }
    uploads.push_back(MakeUpload("p" + std::to_string(who), mail, scores));
  }
  std::size_t at = 0, refused = 0;
  for (const std::size_t size : {1, 1, 3, 8, 2, 30, 1, 64, 5, 125}) {
    const std::vector<Upload> batch(uploads.begin() + static_cast<std::ptrdiff_t>(at),
                                    uploads.begin() + static_cast<std::ptrdiff_t>(at + size));
    const std::vector<SubmitResult> together = store_->SubmitAll(batch, "t");
    ASSERT_EQ(together.size(), size);
    for (std::size_t k = 0; k < size; ++k) {
      const SubmitResult alone = single->Submit(batch[k], "t");
      EXPECT_EQ(together[k].outcome, alone.outcome) << "upload " << at + k;
      EXPECT_EQ(together[k].places, alone.places) << "upload " << at + k;
      refused += alone.outcome == SubmitOutcome::MailMismatch;
    }
    at += size;
  }
  ASSERT_EQ(at, uploads.size());
  EXPECT_GT(refused, 0u);
  for (int level = 1; level <= 3; ++level) {
    const StandingsPage a = store_->Standings(level, 100, std::nullopt, std::nullopt);
    const StandingsPage b = single->Standings(level, 100, std::nullopt, std::nullopt);
    ASSERT_EQ(a.rows.size(), b.rows.size());
    ASSERT_FALSE(a.rows.empty());
    for (std::size_t r = 0; r < a.rows.size(); ++r) {
      EXPECT_EQ(a.rows[r].name, b.rows[r].name);
      EXPECT_EQ(a.rows[r].place, b.rows[r].place);
      EXPECT_EQ(a.rows[r].level.total, b.rows[r].level.total);
      EXPECT_EQ(store_->Player(a.rows[r].name)->places[level - 1], a.rows[r].place);
    }
  }
}

// A batch's names and links go to the database together (as arrays, where the engine takes them): characters
// an array's text gives meaning to, and a name reading NULL, are stored as typed, and found again to be replaced.
TEST_P(StoreTest, NamesAndLinksOfABatchAreStoredAsTyped) {
  const std::vector<std::string> names = {"c\\d", "e,f", "{g}", "NULL", "(x)", "h\\", "j k", "\\{,}"};
  for (const char* at : {"t1", "t2"}) {
    std::vector<Upload> batch;
    for (std::size_t i = 0; i < names.size(); ++i) {
      batch.push_back(MakeUpload(names[i], "", {{static_cast<int>(100 + 10 * i)}}));
      batch.back().url = "https://x.jp/\"" + names[i];  // past the form's checks: the store keeps what it is given
    }
    const std::vector<SubmitResult> results = store_->SubmitAll(batch, at);
    // Each upload ranks above those before it; the second time, below those after it too.
    const bool again = std::string(at) == "t2";
    for (std::size_t i = 0; i < names.size(); ++i) {
      EXPECT_EQ(results[i].outcome, SubmitOutcome::Stored) << names[i];
      EXPECT_EQ(results[i].places[0], again ? static_cast<std::int64_t>(names.size() - i) : 1) << names[i];
    }
  }
  EXPECT_EQ(store_->Count(), static_cast<std::int64_t>(names.size()));
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::optional<PlayerEntry> entry = store_->Player(names[i]);
    ASSERT_TRUE(entry) << names[i];
    EXPECT_EQ(entry->name, names[i]);
    EXPECT_EQ(entry->url, "https://x.jp/\"" + names[i]);
    EXPECT_EQ(entry->uploaded_at, "t2");
    EXPECT_EQ(entry->places[0], static_cast<std::int64_t>(names.size() - i));
  }
}

// Names that only look alike are one entry: it needs its mail, and then shows the name as last typed.
TEST_P(StoreTest, NamesThatOnlyLookAlikeAreOneEntry) {
  store_->Submit(MakeUpload("bob", "bob@example.jp", {{500}}), "t1");
  for (const char* other : {"Bob", "BOB", "\uFF42\uFF4F\uFF42", "\uFF22\uFF2F\uFF22", " bob\u3000"}) {
    EXPECT_EQ(store_->Submit(MakeUpload(other, "", {{900}}), "t2").outcome, SubmitOutcome::MailMismatch) << other;
    EXPECT_EQ(store_->Submit(MakeUpload(other, "thief@example.jp", {{900}}), "t2").outcome,
              SubmitOutcome::MailMismatch) << other;
  }
  EXPECT_EQ(store_->Count(), 1);
  EXPECT_EQ(store_->Player("BOB")->levels[0].total, 500);

  const SubmitResult renamed = store_->Submit(MakeUpload("\uFF22ob", "BOB@example.jp", {{600}}), "t3");
  EXPECT_EQ(renamed.outcome, SubmitOutcome::Stored);
  EXPECT_EQ(renamed.replaced, "bob");
  EXPECT_EQ(renamed.sharing, 0);
  EXPECT_EQ(store_->Count(), 1);
  const StandingsPage page = store_->Standings(1, 10, std::nullopt, std::nullopt);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0].name, "\uFF22ob");
  EXPECT_EQ(page.rows[0].level.total, 600);
  EXPECT_EQ(store_->Player("bob")->name, "\uFF22ob");
  EXPECT_EQ(store_->Submit(MakeUpload("\uFF22ob", "bob@example.jp", {{700}}), "t4").replaced, "");
}

// Writes a schema-1 database by hand, as a station of before keys left it.
void WriteSchemaV1(const std::function<void(const std::string&)>& exec, bool postgres) {
  for (const std::string& statement : SharedSchemaV1(postgres ? "" : " WITHOUT ROWID")) exec(statement);
  if (postgres) exec("CREATE SEQUENCE upload_seq START 10");
  exec("CREATE TABLE schema_version (version INTEGER NOT NULL)");
  exec("INSERT INTO schema_version (version) VALUES (1)");
  // bob (with a mail), Bob and \uFF42\uFF4F\uFF42 now share a key; carol stands alone.
  const char* players[][3] = {{"bob", "1", "m"}, {"Bob", "2", ""}, {"\uFF42\uFF4F\uFF42", "3", ""}, {"carol", "4", ""}};
  const int totals[] = {300, 200, 100, 400};
  for (int i = 0; i < 4; ++i) {
    const std::string name = players[i][0], seq = players[i][1];
    const std::string salt = players[i][2][0] ? "salt" : "";
    const std::string digest = players[i][2][0] ? MailDigest("bob@example.jp", "salt") : "";
    exec("INSERT INTO players (name, mail_salt, mail_digest, url, version, uploaded_at, seq) VALUES ('" + name +
         "', '" + salt + "', '" + digest + "', '', '1.10', 'old', " + seq + ")");
    const std::string total = std::to_string(totals[i]);
    exec("INSERT INTO levels VALUES (1, '" + name + "', " + total + ", " + seq + ", " + total +
         ", '2024-01-01', '00:00:01', 0, '0000-00-00', '00:00:00', 0, '0000-00-00', '00:00:00')");
    exec("INSERT INTO totals VALUES (1, " + total + ", 1)");
    exec("INSERT INTO total_hundreds VALUES (1, " + std::to_string(totals[i] / 100) + ", 1)");
  }
}

// Schema 1 -> 2: entries whose names now share a key are all kept; an upload under the key goes to the entry
// of exactly its name, else to the one uploaded last, and its answer says which one it replaced.
TEST_P(StoreTest, MigrationKeepsEntriesThatNowShareAKeyAndAnUploadSaysWhichItReplaced) {
  store_.reset();
  const bool postgres = GetParam() == "postgresql";
  const std::string file = dir_.File("v1.sqlite");
  if (postgres) {
    uri_ = Cluster().NewDatabase();
    PGconn* conn = PQconnectdb(uri_.c_str());
    WriteSchemaV1([&](const std::string& sql) {
      PGresult* r = PQexec(conn, sql.c_str());
      EXPECT_EQ(PQresultStatus(r), PGRES_COMMAND_OK) << sql << PQerrorMessage(conn);
      PQclear(r);
    }, true);
    PQfinish(conn);
    store_ = OpenStore(uri_);
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    WriteSchemaV1([&](const std::string& sql) {
      EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql << sqlite3_errmsg(db);
    }, false);
    sqlite3_close(db);
    store_ = OpenStore(file);
  }
  EXPECT_EQ(store_->Count(), 4);
  std::vector<std::string> shown;
  for (const Standing& row : store_->Standings(1, 10, std::nullopt, std::nullopt).rows) shown.push_back(row.name);
  EXPECT_EQ(shown, (std::vector<std::string>{"carol", "bob", "Bob", "\uFF42\uFF4F\uFF42"}));
  EXPECT_EQ(store_->Player("Bob")->name, "Bob");     // exactly its name
  EXPECT_EQ(store_->Player("BOB")->name, "\uFF42\uFF4F\uFF42");  // else the one uploaded last

  // The exact name's entry keeps its mail.
  EXPECT_EQ(store_->Submit(MakeUpload("bob", "", {{900}}), "t").outcome, SubmitOutcome::MailMismatch);
  const SubmitResult exact = store_->Submit(MakeUpload("bob", "bob@example.jp", {{900}}), "t");
  EXPECT_EQ(exact.outcome, SubmitOutcome::Stored);
  EXPECT_EQ(exact.replaced, "");
  EXPECT_EQ(exact.sharing, 2);
  // "BOB" is no one's exact name: it replaces the entry uploaded last, which is now bob's.
  const SubmitResult lookalike = store_->Submit(MakeUpload("BOB", "", {{800}}), "t");
  EXPECT_EQ(lookalike.outcome, SubmitOutcome::MailMismatch);
  const SubmitResult other = store_->Submit(MakeUpload("Bob", "", {{50}}), "t");
  EXPECT_EQ(other.outcome, SubmitOutcome::Stored);
  EXPECT_EQ(other.sharing, 2);
  EXPECT_EQ(store_->Count(), 4);
  // A new name under the key: the entry uploaded last (Bob's, just now) is replaced, and the answer says so.
  const SubmitResult renamed = store_->Submit(MakeUpload("B\uFF4Fb", "", {{60}}), "t");
  EXPECT_EQ(renamed.outcome, SubmitOutcome::Stored);
  EXPECT_EQ(renamed.replaced, "Bob");
  EXPECT_EQ(renamed.sharing, 2);
  EXPECT_EQ(store_->Count(), 4);
  shown.clear();
  std::vector<std::int64_t> places;
  for (const Standing& row : store_->Standings(1, 10, std::nullopt, std::nullopt).rows) {
    shown.push_back(row.name);
    places.push_back(row.place);
  }
  EXPECT_EQ(shown, (std::vector<std::string>{"bob", "carol", "\uFF42\uFF4F\uFF42", "B\uFF4Fb"}));
  EXPECT_EQ(places, (std::vector<std::int64_t>{1, 2, 3, 4}));
  EXPECT_EQ(store_->Player("carol")->places[0], 2);
  // Opened again, the database is at the current version and migrates no further.
  store_.reset();
  store_ = postgres ? OpenStore(uri_) : OpenStore(file);
  EXPECT_EQ(store_->Count(), 4);
}

// A database keyed before look-alikes were joined: opening it keys every entry again, so that a name with a
// Cyrillic or Greek look-alike letter finds the entry of the Latin one.
TEST_P(StoreTest, KeysOfAnOlderDatabaseJoinLookAlikes) {
  const bool postgres = GetParam() == "postgresql";
  ASSERT_EQ(store_->Submit(MakeUpload("Bob", "", {{500}}), "t").outcome, SubmitOutcome::Stored);
  store_.reset();
  const std::vector<std::string> downgrade = {"UPDATE players SET name_key = 'bob (before skeletons)'",
                                              "UPDATE schema_version SET version = 5"};
  if (postgres) {
    PGconn* conn = PQconnectdb(uri_.c_str());
    for (const std::string& sql : downgrade) PQclear(PQexec(conn, sql.c_str()));
    PQfinish(conn);
  } else {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(dir_.File("station.sqlite").c_str(), &db), SQLITE_OK);
    for (const std::string& sql : downgrade) ASSERT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
  }
  store_ = postgres ? OpenStore(uri_) : OpenStore(dir_.File("station.sqlite"));
  for (const char* lookAlike : {"Bob", "\u0412ob", "B\u043Eb", "\u0392ob"}) {
    const auto entry = store_->Player(lookAlike);
    ASSERT_TRUE(entry.has_value()) << lookAlike;
    EXPECT_EQ(entry->name, "Bob");
  }
}

// The record of spent runs is the database's: a run or throw spent through one store is refused through another
// on the same database, unless it is the same entry's own; a refused upload stores nothing.
TEST_P(StoreTest, ARunSpentThroughOneStoreIsTakenThroughAnother) {
  const bool postgres = GetParam() == "postgresql";
  auto other = postgres ? OpenStore(uri_) : OpenStore(dir_.File("station.sqlite"));
  const auto dealt = [](const std::string& name, const std::string& run, const std::string& digest) {
    Upload u = MakeUpload(name, "", {{500, 400, 300}});
    u.levels[0].verified = u.levels[0].dealt = true;
    for (int k = 0; k < 3; ++k) {
      u.levels[0].replays[k] = "AQE";
      u.levels[0].runs[k] = run + std::to_string(k);
      u.levels[0].throws[k] = digest + std::to_string(k);
    }
    return u;
  };
  ASSERT_EQ(store_->Submit(dealt("first", "r", "t"), "2027-01-01 00:00:00").outcome, SubmitOutcome::Stored);
  for (const auto& [run, digest] : {std::pair{"r", "other"}, std::pair{"other", "t"}}) {
    const SubmitResult taken = other->Submit(dealt("second", run, digest), "2027-01-01 00:00:01");
    EXPECT_EQ(taken.outcome, SubmitOutcome::ThrowTaken) << run << " " << digest;
    EXPECT_EQ(taken.takenBy, "first");
    EXPECT_EQ(taken.takenLevel, 1);
  }
  EXPECT_EQ(other->Player("second"), std::nullopt);
  EXPECT_EQ(other->Submit(dealt("first", "r", "t"), "2027-01-01 00:00:02").outcome, SubmitOutcome::Stored);
  const auto spent = other->SpentRuns({"r0", "nothing"}, {"nothing", "t1"});
  ASSERT_EQ(spent.size(), 2u);
  EXPECT_EQ(spent[0].acceptedAt, "2027-01-01 00:00:00");
  EXPECT_EQ(spent[1].name, "first");
}

// Verified levels are ranked among themselves: places count only verified rows, pages go both ways, and an
// upload that replaces a verified entry without verification takes the mark and the replays away.
TEST_P(StoreTest, VerifiedStandingsRankVerifiedLevelsAlone) {
  const auto verified = [](const std::string& name, int score) {
    Upload u = MakeUpload(name, "", {{score, score, score}});
    u.levels[0].verified = true;
    u.levels[0].dealt = true;
    u.levels[0].replays = {"AQE" + name, "AQE" + name, "AQE" + name};
    for (int k = 0; k < 3; ++k) {
      u.levels[0].runs[k] = "run " + name + std::to_string(k);
      u.levels[0].throws[k] = "throw " + name + std::to_string(k);
    }
    return u;
  };
  // Verified totals 2700, 2400, ..., 300 (v9 .. v1), a form entry 150 above each of them.
  for (int i = 1; i <= 9; ++i) {
    store_->Submit(verified("v" + std::to_string(i), 100 * i), "t");
    store_->Submit(MakeUpload("f" + std::to_string(i), "", {{100 * i + 50, 100 * i + 50, 100 * i + 50}}), "t");
  }
  StandingsPage top = store_->VerifiedStandings(1, 4, std::nullopt, std::nullopt);
  ASSERT_EQ(top.rows.size(), 4u);
  EXPECT_TRUE(top.more_after);
  EXPECT_FALSE(top.more_before);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(top.rows[r].name, "v" + std::to_string(9 - r));
    EXPECT_EQ(top.rows[r].place, r + 1);
    EXPECT_TRUE(top.rows[r].level.verified);
    EXPECT_EQ(top.rows[r].level.replays[2], "AQEv" + std::to_string(9 - r));
  }
  StandingsPage next = store_->VerifiedStandings(1, 4, top.rows.back().key, std::nullopt);
  ASSERT_EQ(next.rows.size(), 4u);
  EXPECT_EQ(next.rows[0].name, "v5");
  EXPECT_EQ(next.rows[0].place, 5);
  EXPECT_TRUE(next.more_before);
  StandingsPage last = store_->VerifiedStandings(1, 4, next.rows.back().key, std::nullopt);
  ASSERT_EQ(last.rows.size(), 1u);
  EXPECT_EQ(last.rows[0].place, 9);
  EXPECT_FALSE(last.more_after);
  StandingsPage back = store_->VerifiedStandings(1, 4, std::nullopt, next.rows.front().key);
  ASSERT_EQ(back.rows.size(), 4u);
  EXPECT_EQ(back.rows[0].name, "v9");
  EXPECT_EQ(back.rows[0].place, 1);
  EXPECT_FALSE(back.more_before);

  // In the full standings the verified rows keep their places among the form's, marked.
  const StandingsPage all = store_->Standings(1, 30, std::nullopt, std::nullopt);
  ASSERT_EQ(all.rows.size(), 18u);
  EXPECT_EQ(all.rows[0].name, "f9");
  EXPECT_FALSE(all.rows[0].level.verified);
  EXPECT_EQ(all.rows[1].name, "v9");
  EXPECT_TRUE(all.rows[1].level.verified);
  EXPECT_EQ(all.rows[1].place, 2);

  store_->Submit(MakeUpload("v9", "", {{900, 900, 900}}), "t");
  EXPECT_EQ(store_->VerifiedStandings(1, 4, std::nullopt, std::nullopt).rows[0].name, "v8");
  const auto replaced = store_->Player("v9");
  EXPECT_FALSE(replaced->levels[0].verified);
  EXPECT_EQ(replaced->levels[0].replays[0], "");
  // A level that is not verified is stored without replays, whatever an upload carries.
  Upload unverified = MakeUpload("u", "", {{10}});
  unverified.levels[0].replays[0] = "AQE";
  store_->Submit(unverified, "t");
  EXPECT_EQ(store_->Player("u")->levels[0].replays[0], "");
}

INSTANTIATE_TEST_SUITE_P(Engines, StoreTest, ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

// Ends every other connection to the database at uri, as a restarting or failing server would.
void DropConnections(const std::string& uri) {
  PGconn* admin = PQconnectdb(uri.c_str());
  ASSERT_EQ(PQstatus(admin), CONNECTION_OK) << PQerrorMessage(admin);
  PGresult* result = PQexec(admin,
                            "SELECT pg_terminate_backend(pid) FROM pg_stat_activity "
                            "WHERE datname = current_database() AND pid <> pg_backend_pid()");
  EXPECT_EQ(PQresultStatus(result), PGRES_TUPLES_OK) << PQerrorMessage(admin);
  PQclear(result);
  PQfinish(admin);
}

struct EngineFault {
  const char* label;
  // Runs the failing steps; drop() ends the session's connection from the server's side.
  std::function<void(SqlSession&, const std::function<void()>& drop)> run;
  bool connectionLost;
};

void PrintTo(const EngineFault& f, std::ostream* os) { *os << f.label; }

const EngineFault kEngineFaults[] = {
    {"dropped_before_a_new_statement", [](SqlSession& s, const auto& drop) { drop(); s.Query("SELECT 2"); }, true},
    {"dropped_before_a_prepared_statement",
     [](SqlSession& s, const auto& drop) {
       s.Query("SELECT 3");
       drop();
       s.Query("SELECT 3");
     },
     true},
    // A statement on a connection already found lost: it once used a prepared statement that was never made.
    {"statement_after_a_lost_one",
     [](SqlSession& s, const auto& drop) {
       drop();
       EXPECT_THROW(s.Query("SELECT 4"), StoreError);
       s.Query("SELECT 5");
     },
     true},
    {"dropped_mid_pipeline",
     [](SqlSession& s, const auto& drop) {
       s.BeginRead();
       s.Queue("SELECT 6", {});
       s.Queue("SELECT $1::bigint", {std::int64_t{7}});
       drop();
       s.Flush();
     },
     true},
    {"dropped_before_queueing",
     [](SqlSession& s, const auto& drop) {
       s.BeginRead();
       drop();
       s.Queue("SELECT 8", {});
       s.Flush();
     },
     true},
    {"statement_fails_to_prepare", [](SqlSession& s, const auto&) { s.Query("SELECT * FROM no_such_table"); }, false},
    {"statement_fails_to_prepare_in_a_pipeline",
     [](SqlSession& s, const auto&) {
       s.BeginRead();
       s.Queue("SELECT 9", {});
       s.Queue("SELECT * FROM no_such_table", {});
       s.Queue("SELECT 10", {});
       s.Flush();
     },
     false},
    {"error_result", [](SqlSession& s, const auto&) { s.Query("SELECT 1 / ($1::int - 1)", {std::int64_t{1}}); }, false},
    {"error_result_in_a_pipeline",
     [](SqlSession& s, const auto&) {
       s.BeginRead();
       s.Queue("SELECT 1 / ($1::int - 1)", {std::int64_t{1}});
       s.Queue("SELECT 11", {});
       s.Flush();
     },
     false},
};

// Two stations on one PostgreSQL database, with one key: a run spent at either is spent at both, even when two
// players send the same throws to the two at the same moment.
TEST(PostgresStations, ARunSpentAtOneStationIsRefusedAtTheOther) {
  using vormika::station::testing::PlacesOf;
  using vormika::station::testing::RunsJson;
  const std::string uri = Cluster().NewDatabase();
  auto first = OpenStore(uri), second = OpenStore(uri);
  UploadLimiter limiter(0, std::chrono::seconds(1));
  const RunSettings runs{vormika::station::testing::TestRunKey(),
                         [] { return vormika::station::testing::kDealtMs + 60'000; }};
  Station a(*first, limiter, runs), b(*second, limiter, runs);
  std::array<int, kPointCount> ice;
  ice.fill(50);
  const auto throws = vormika::testing::ScoringReplays(1, ice, 3);
  const auto post = [](Station& station, const std::string& name, const std::vector<testing::RunPlace>& places) {
    return station.Handle({"POST", "/api/v1/runs", "application/json", RunsJson(name, "", {places}), "h", ""});
  };
  const auto spent = PlacesOf(throws);
  ASSERT_EQ(post(a, "first", spent).status, 200);
  const Response other = post(b, "second", spent);
  EXPECT_EQ(other.status, 400);
  EXPECT_NE(other.body.find("already on the standings as first's"), std::string::npos) << other.body;

  // The same fresh throws to both stations at once: one of the two is taken.
  std::vector<replay::Replay> fresh;
  for (const auto& r : vormika::testing::ScoringReplays(1, ice, 9))
    if (fresh.size() < 3 && std::count(throws.begin(), throws.end(), r) == 0) fresh.push_back(r);
  ASSERT_EQ(fresh.size(), 3u);
  const auto places = PlacesOf(fresh);
  auto atA = std::async(std::launch::async, [&] { return post(a, "racer a", places); });
  auto atB = std::async(std::launch::async, [&] { return post(b, "racer b", places); });
  const Response ra = atA.get(), rb = atB.get();
  EXPECT_EQ((ra.status == 200) + (rb.status == 200), 1) << ra.body << rb.body;
  EXPECT_EQ((ra.status == 400) + (rb.status == 400), 1) << ra.body << rb.body;
  EXPECT_NE((ra.status == 400 ? ra : rb).body.find("this throw is already on the standings as racer"), std::string::npos)
      << ra.body << rb.body;
}

class PostgresEngineFault : public ::testing::TestWithParam<EngineFault> {};

// A failure of the engine is a StoreError, never a crash; a lost connection says so and is not used again,
// and after any other failure the same connection serves the next statements, prepared ones included.
TEST_P(PostgresEngineFault, IsAStoreErrorAndLeavesTheSessionHonest) {
  const std::string uri = Cluster().NewDatabase();
  const std::unique_ptr<SqlSession> session = OpenPostgresSession(uri);
  ASSERT_TRUE(session->Healthy());
  EXPECT_THROW(GetParam().run(*session, [&] { DropConnections(uri); }), StoreError);
  session->Rollback();
  EXPECT_EQ(session->Healthy(), !GetParam().connectionLost);
  if (GetParam().connectionLost) {
    EXPECT_THROW(session->Query("SELECT 12"), StoreError);
    return;
  }
  EXPECT_EQ(session->Query("SELECT $1::bigint + 1", {std::int64_t{12}}).at(0).at(0), "13");
  session->BeginRead();
  session->Queue("SELECT 9", {});
  session->Queue("SELECT 10", {});
  const auto answers = session->Flush();
  session->Commit();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[1].at(0).at(0), "10");
}

INSTANTIATE_TEST_SUITE_P(Table, PostgresEngineFault, ::testing::ValuesIn(kEngineFaults),
                         [](const auto& info) { return std::string(info.param.label); });

// A page cost more to plan for its parameters than to read: a session's prepared statements are planned once
// for any parameters, and never handed to JIT or parallel workers, which take far longer than such a read.
TEST(PostgresSession, PreparedStatementsArePlannedOnceNeverJitCompiledNorRunInParallel) {
  const std::string uri = Cluster().NewDatabase();
  {
    const std::unique_ptr<Store> store = OpenStore(uri);
    for (int i = 0; i < 20; ++i) store->Submit(MakeUpload("p" + std::to_string(i), "", {{100 + i}}), "t");
  }
  const std::unique_ptr<SqlSession> session = OpenPostgresSession(uri);
  EXPECT_EQ(session->Query("SHOW jit").at(0).at(0), "off");
  EXPECT_EQ(session->Query("SHOW max_parallel_workers_per_gather").at(0).at(0), "0");
  // The server's default plans the first five runs for their own parameters at least.
  const std::string page = "SELECT name FROM levels WHERE level = $1 ORDER BY total DESC, seq LIMIT $2";
  for (std::int64_t limit = 1; limit <= 8; ++limit)
    EXPECT_EQ(session->Query(page, {std::int64_t{1}, limit}).size(), static_cast<std::size_t>(limit));
  const auto plans = session->Query("SELECT generic_plans, custom_plans FROM pg_prepared_statements WHERE "
                                    "statement = $1", {page});
  ASSERT_EQ(plans.size(), 1u);
  EXPECT_EQ(plans[0].at(0), "8");
  EXPECT_EQ(plans[0].at(1), "0");
}

// The database restarted under a running store: its pooled connections are all dead, and each kind of call
// still answers on a new connection instead of failing or crashing.
TEST(PostgresStore, EveryCallRecoversAfterItsConnectionsWereDropped) {
  const std::string uri = Cluster().NewDatabase();
  const std::unique_ptr<Store> store = OpenStore(uri);
  store->Submit(MakeUpload("before", "", {{300}}), "t1");
  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Version", [&] { EXPECT_GT(store->Version(), 0); }},
      {"Ping", [&] { store->Ping(); }},
      {"Count", [&] { EXPECT_GE(store->Count(), 1); }},
      {"Standings", [&] { EXPECT_FALSE(store->Standings(1, 10, std::nullopt, std::nullopt).rows.empty()); }},
      {"Player", [&] { EXPECT_TRUE(store->Player("before")); }},
      {"Submit", [&] { EXPECT_EQ(store->Submit(MakeUpload("after", "", {{400}}), "t2").places[0], 1); }},
  };
  for (const auto& [name, call] : calls) {
    // Several connections in the pool, so that more than one of them is found dead.
    std::vector<std::thread> readers;
    for (int i = 0; i < 4; ++i) readers.emplace_back([&] { store->Standings(1, 10, std::nullopt, std::nullopt); });
    for (auto& t : readers) t.join();
    DropConnections(uri);
    EXPECT_NO_THROW(call()) << name;
  }
  EXPECT_TRUE(store->Player("after"));
}

// With the server away every call fails with StoreError (the uploads of a waiting batch included), and the
// same store works again once it is back.
TEST(PostgresStore, FailsWhileTheServerIsDownAndRecoversWhenItIsBack) {
  vormika::testing::PgCluster own;  // stopped and started here, apart from the other tests' cluster
  const std::string uri = own.NewDatabase();
  const std::unique_ptr<Store> store = OpenStore(uri);
  store->Submit(MakeUpload("kept", "", {{500}}), "t1");
  own.Stop();
  EXPECT_THROW(store->Version(), StoreError);
  EXPECT_THROW(store->Ping(), StoreError);
  EXPECT_THROW(store->Standings(1, 10, std::nullopt, std::nullopt), StoreError);
  std::vector<std::thread> uploaders;
  std::atomic<int> failed{0};
  for (int i = 0; i < 6; ++i) {
    uploaders.emplace_back([&, i] {
      try {
        store->Submit(MakeUpload("down" + std::to_string(i), "", {{10}}), "t2");
      } catch (const StoreError&) {
        ++failed;
      }
    });
  }
  for (auto& t : uploaders) t.join();
  EXPECT_EQ(failed.load(), 6);
  own.Start();
  // Reconnecting waits out a pause that grows while the database stays away: the first call may still fail.
  EXPECT_TRUE(vormika::testing::WaitFor([&] { return Answers(*store); }));
  EXPECT_EQ(store->Player("kept")->levels[0].total, 500);
  EXPECT_EQ(store->Submit(MakeUpload("back", "", {{600}}), "t3").places[0], 1);
  EXPECT_EQ(store->Count(), 2);
}

// Connections the server ended while they sat in the pool (it restarted meanwhile) are found lost on their first
// use, and the call goes again on a new one: the first calls after a restart are answered, not failed.
TEST(PostgresStore, FirstCallsAfterARestartAreAnswered) {
  vormika::testing::PgCluster own;
  const std::string uri = own.NewDatabase();
  const std::unique_ptr<Store> store = OpenStore(uri);
  store->Submit(MakeUpload("kept", "", {{500}}), "t1");
  // Several connections into the pool, each then idle.
  std::vector<std::thread> readers;
  for (int i = 0; i < 4; ++i) readers.emplace_back([&] { store->Standings(1, 10, std::nullopt, std::nullopt); });
  for (auto& t : readers) t.join();
  own.Stop();
  own.Start();
  for (int i = 0; i < 6; ++i) {
    EXPECT_NO_THROW(store->Version()) << i;
    EXPECT_NO_THROW(EXPECT_EQ(store->Standings(1, 10, std::nullopt, std::nullopt).rows.size(), 1u)) << i;
  }
  EXPECT_EQ(store->Submit(MakeUpload("back", "", {{600}}), "t2").places[0], 1);
}

// A database that stops answering (every server process frozen, as a stalled disk or a cut network looks)
// or goes away: each kind of call fails with StoreError by its deadline instead of hanging, on connections the
// pool held from before and on new ones alike; meanwhile connections are tried again only after a growing
// pause, not by every call; and the store works again by itself once the server is back.
struct DatabaseFault {
  const char* label;
  std::function<std::function<void()>(vormika::testing::PgCluster&)> apply;  // returns the undo
};

void PrintTo(const DatabaseFault& f, std::ostream* os) { *os << f.label; }

const DatabaseFault kDatabaseFaults[] = {
    {"frozen",
     [](vormika::testing::PgCluster& c) {
       auto frozen = std::make_shared<vormika::testing::FrozenCluster>(c);
       return std::function<void()>([frozen] { frozen->Thaw(); });
     }},
    {"stopped",
     [](vormika::testing::PgCluster& c) {
       c.Stop();
       return std::function<void()>([&c] { c.Start(); });
     }},
};

class PostgresAway : public ::testing::TestWithParam<DatabaseFault> {};

TEST_P(PostgresAway, EveryCallFailsByItsDeadlineReconnectsBackOffAndTheStoreComesBack) {
  vormika::testing::PgCluster own;
  const std::string uri = own.NewDatabase();
  DatabaseLimits limits;
  limits.deadline = std::chrono::milliseconds(400);
  limits.first_retry = std::chrono::milliseconds(100);
  limits.last_retry = std::chrono::milliseconds(800);
  const std::unique_ptr<Store> store = OpenStore(uri, limits);
  store->Submit(MakeUpload("kept", "", {{500}}), "t1");
  {
    std::vector<std::thread> readers;  // several connections into the pool
    for (int i = 0; i < 4; ++i) readers.emplace_back([&] { store->Standings(1, 10, std::nullopt, std::nullopt); });
    for (auto& t : readers) t.join();
  }
  std::function<void()> undo = GetParam().apply(own);
  struct Undo {
    std::function<void()>& undo;
    ~Undo() {
      if (undo) undo();
    }
  } undoLater{undo};

  const std::vector<std::pair<const char*, std::function<void()>>> calls = {
      {"Version", [&] { store->Version(); }},
      {"Ping", [&] { store->Ping(); }},
      {"Standings", [&] { store->Standings(1, 10, std::nullopt, std::nullopt); }},
      {"Player", [&] { store->Player("kept"); }},
      {"Submit", [&] { store->Submit(MakeUpload("lost", "", {{10}}), "t2"); }},
  };
  // A hang would be minutes: the bound is generous for a loaded machine, and far below that.
  const auto bound = std::chrono::seconds(15);
  for (const auto& [name, call] : calls) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(call(), StoreError) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - start, bound) << name;
  }
  // Eight threads calling without pause for two seconds: without the pause every call would connect anew
  // (a frozen server's connection attempt lasts the deadline, a stopped one's fails at once).
  const std::int64_t attemptsBefore = PostgresConnectAttempts();
  std::atomic<int> calls2{0};
  {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    std::vector<std::thread> callers;
    for (int i = 0; i < 8; ++i) {
      callers.emplace_back([&] {
        while (std::chrono::steady_clock::now() < until) {
          EXPECT_THROW(store->Standings(1, 10, std::nullopt, std::nullopt), StoreError);
          ++calls2;
        }
      });
    }
    for (auto& t : callers) t.join();
  }
  const std::int64_t attempts = PostgresConnectAttempts() - attemptsBefore;
  // Pauses of 100, 200, 400 and then 800 ms (each within a quarter), plus each attempt's own time: at most
  // about six attempts fit in two seconds, however many calls were made.
  EXPECT_LE(attempts, 8) << calls2.load() << " calls";
  EXPECT_GE(attempts, 1);
  EXPECT_GT(calls2.load(), attempts);

  std::exchange(undo, {})();
  EXPECT_TRUE(vormika::testing::WaitFor([&] { return Answers(*store); }));
  EXPECT_EQ(store->Player("kept")->levels[0].total, 500);
  EXPECT_FALSE(store->Player("lost"));
  EXPECT_EQ(store->Submit(MakeUpload("back", "", {{600}}), "t3").places[0], 1);
}

INSTANTIATE_TEST_SUITE_P(Table, PostgresAway, ::testing::ValuesIn(kDatabaseFaults),
                         [](const auto& info) { return std::string(info.param.label); });

// A primary and a hot standby streaming from it, both named in one URI (the standby first): writes go to the
// primary; pages from a store that prefers standbys keep coming while no primary answers (uploads then fail);
// after a failover the same store finds the new primary by itself.
TEST(PostgresReplicas, WritesFindThePrimaryPagesGoOnWithoutItAndAFailoverIsFollowed) {
  vormika::testing::PgCluster primary;
  const std::string db = primary.NewDatabase();
  const std::string name = db.substr(db.find(":///") + 4, db.find('?') - db.find(":///") - 4);
  OpenStore(db);  // the schema, copied to the standby with the rest
  vormika::testing::PgCluster standby(&primary);
  const auto uri = [&](const vormika::testing::PgCluster& a, const vormika::testing::PgCluster& b) {
    const std::string port = std::to_string(vormika::testing::PgCluster::Port());
    return "postgresql:///" + name + "?host=" + a.SocketDir() + "," + b.SocketDir() + "&port=" + port + "," +
           port + "&user=postgres";
  };
  DatabaseLimits limits;
  limits.deadline = std::chrono::milliseconds(2000);
  limits.last_retry = std::chrono::milliseconds(400);
  const std::unique_ptr<Store> writes = OpenStore(uri(standby, primary), limits);
  const std::unique_ptr<Store> pages = OpenPostgresReadStore(uri(primary, standby), limits);
  EXPECT_EQ(writes->Submit(MakeUpload("first", "", {{500}}), "t1").places[0], 1);
  EXPECT_TRUE(OpenStore(db)->Player("first"));
  EXPECT_TRUE(vormika::testing::WaitFor([&] { return pages->Player("first").has_value(); }));

  primary.Stop();
  EXPECT_THROW(writes->Submit(MakeUpload("while away", "", {{400}}), "t2"), StoreError);
  EXPECT_EQ(pages->Standings(1, 10, std::nullopt, std::nullopt).rows.at(0).name, "first");
  EXPECT_TRUE(pages->Player("first"));

  standby.Promote();
  EXPECT_TRUE(vormika::testing::WaitFor([&] {
    try {
      return writes->Submit(MakeUpload("after", "", {{600}}), "t3").places[0] == 1;
    } catch (const StoreError&) {
      return false;
    }
  }));
  EXPECT_EQ(pages->Player("after")->places[0], 1);
  EXPECT_FALSE(pages->Player("while away"));
}

// Runs sql on the database at uri and gives the first column of each row.
std::vector<std::string> Admin(const std::string& uri, const std::string& sql) {
  std::vector<std::string> values;
  PGconn* conn = PQconnectdb(uri.c_str());
  if (PQstatus(conn) == CONNECTION_OK) {
    PGresult* result = PQexec(conn, sql.c_str());
    for (int r = 0; r < PQntuples(result); ++r) values.emplace_back(PQgetvalue(result, r, 0));
    PQclear(result);
  }
  PQfinish(conn);
  return values;
}

// With a synchronous standby, an upload is answered as stored only once the standby has its commit. With the
// standby frozen, the commit waits: the upload fails when its deadline passes, and also when the wait is
// cancelled (an administrator, a pooler), which the server reports as a commit done with a warning, though the
// standby may never have had it. Uploads are stored again once the standby is back.
TEST(PostgresReplicas, AnUploadIsNotStoredUntilTheSynchronousStandbyHasIt) {
  vormika::testing::PgCluster primary;
  const std::string db = primary.NewDatabase();
  vormika::testing::PgCluster standby(&primary);
  primary.Set("synchronous_standby_names", "*");
  DatabaseLimits limits;
  limits.deadline = std::chrono::milliseconds(3000);
  const std::unique_ptr<Store> store = OpenStore(db, limits);
  const auto stored = [&](const std::string& name) {
    try {
      store->Submit(MakeUpload(name, "", {{500}}), "t");
      return true;
    } catch (const StoreError&) {
      return false;
    }
  };
  EXPECT_TRUE(vormika::testing::WaitFor([&] { return stored("confirmed"); }));
  const std::pair<const char*, bool> cases[] = {{"the deadline passes", false}, {"the wait is cancelled", true}};
  for (const auto& [label, cancel] : cases) {
    SCOPED_TRACE(label);
    {
      vormika::testing::FrozenCluster frozen(standby);
      std::atomic<bool> done{false}, result{true};
      std::thread upload([&] {
        result = stored(std::string("unconfirmed ") + label);
        done = true;
      });
      const std::string waiting = "SELECT pid FROM pg_stat_activity WHERE wait_event = 'SyncRep'";
      EXPECT_TRUE(vormika::testing::WaitFor([&] { return done || !Admin(db, waiting).empty(); }));
      if (cancel) Admin(db, "SELECT pg_cancel_backend(pid) FROM pg_stat_activity WHERE wait_event = 'SyncRep'");
      upload.join();
      EXPECT_FALSE(result);
      EXPECT_TRUE(store->WriteFailure());
    }
    EXPECT_TRUE(vormika::testing::WaitFor([&] { return stored(std::string("again ") + label); }));
  }
  EXPECT_TRUE(store->Player("confirmed"));
}

// Two stations on one PostgreSQL database: kept pages of one never hide what the other stored.
TEST(PostgresStations, AnUploadByAnotherStationShowsAtOnce) {
  const std::string uri = Cluster().NewDatabase();
  const std::unique_ptr<Store> a = OpenStore(uri);
  const std::unique_ptr<Store> b = OpenStore(uri);
  testing::ExpectUploadByAnotherStationShowsAtOnce(*a, *b);
}

// Two stations on one PostgreSQL database: each holds the counts its uploads' places come from between its
// batches, checked inside each write against the latest upload the database has. The other's uploads in
// between are counted, and so are one's own (a replacement included) while nobody else writes.
TEST(PostgresStations, PlacesCountUploadsThatTheOtherStationWrote) {
  const std::string uri = Cluster().NewDatabase();
  const std::unique_ptr<Store> a = OpenStore(uri);
  const std::unique_ptr<Store> b = OpenStore(uri);
  struct Step {
    Store* store;
    const char* name;
    int total;
    std::int64_t place;
  };
  const std::vector<Step> steps = {
      {a.get(), "x", 600, 1}, {b.get(), "y", 700, 1}, {a.get(), "z", 650, 2},  {b.get(), "x", 800, 1},
      {a.get(), "w", 660, 3}, {a.get(), "t", 655, 4}, {a.get(), "r", 600, 6},  {a.get(), "w", 610, 5},
      {b.get(), "q", 1650, 1}, {a.get(), "p", 700, 4},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const int total = steps[i].total;  // a place scores at most 1000
    const std::vector<int> scores = total > 1000 ? std::vector<int>{1000, total - 1000} : std::vector<int>{total};
    EXPECT_EQ(steps[i].store->Submit(MakeUpload(steps[i].name, "", {scores}), "t").places[0], steps[i].place)
        << "step " << i;
  }
  EXPECT_EQ(b->Player("r")->places[0], 8);
}

// The journal is copied back into the database file while the store runs, not only when it closes: the copy
// runs on a thread of its own, and a journal that is never copied back grows without end.
TEST(SqliteStore, JournalIsCopiedBackWhileTheStoreRuns) {
  vormika::testing::TempDir dir;
  const std::string path = dir.File("s.sqlite");
  auto store = OpenSqliteStore(path);
  const auto size = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    return in ? static_cast<long long>(in.tellg()) : 0LL;
  };
  const long long empty = size(path);
  // Well over a thousand pages of journal: every entry's rows in four indexes.
  std::vector<Upload> uploads;
  for (int batch = 0; batch < 20; ++batch) {
    uploads.clear();
    for (int i = 0; i < 500; ++i)
      uploads.push_back(MakeUpload(std::to_string(batch * 1000 + i), "", {{1 + i % 1000}}));
    store->SubmitAll(uploads, "t");
  }
  // Closed, the store would copy it all; open, without copies the file keeps the empty schema's few pages.
  EXPECT_TRUE(vormika::testing::WaitFor([&] { return size(path) > empty + 256 * 4096; })) << size(path);
  EXPECT_EQ(store->Count(), 10000);
}

// The journal stays bounded while readers keep using it and uploads never stop: copies that wait for no one
// never catch up with its end, so a writer once held back for a restarting copy keeps it near its bound (48 MB,
// and one batch more); once uploads stop, it shrinks to nothing.
TEST(SqliteStore, JournalStaysBoundedUnderLoadAndShrinksOnceUploadsStop) {
  vormika::testing::TempDir dir;
  const std::string path = dir.File("s.sqlite");
  auto store = OpenSqliteStore(path);
  const auto size = [](const std::string& file) {
    std::ifstream in(file, std::ios::binary | std::ios::ate);
    return in ? static_cast<long long>(in.tellg()) : 0LL;
  };
  // Uploaders that never pause, so that the writer's batches follow one another back to back, and a reader.
  constexpr int kUploaders = 32, kEach = 1500;
  std::vector<std::vector<Upload>> uploads(kUploaders);
  for (int c = 0; c < kUploaders; ++c)
    for (int i = 0; i < kEach; ++i)
      uploads[c].push_back(MakeUpload(std::to_string(c) + "-" + std::to_string(i), "", {{1 + (i * 7919 + c) % 1000}}));
  std::atomic<int> writing{kUploaders};
  std::atomic<long long> most{0};
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    std::mt19937 random(1);
    while (writing > 0) {
      store->Standings(1, 50, RankKey{static_cast<int>(random() % 1000), 0}, std::nullopt);
      most = std::max<long long>(most, size(path + "-wal"));
    }
  });
  for (int c = 0; c < kUploaders; ++c)
    threads.emplace_back([&, c] {
      for (const Upload& upload : uploads[c]) store->Submit(upload, "t");
      --writing;
    });
  for (std::thread& t : threads) t.join();
  EXPECT_LE(most, 64LL << 20);
  EXPECT_TRUE(vormika::testing::WaitFor([&] { return size(path + "-wal") == 0; })) << size(path + "-wal");
  EXPECT_EQ(store->Count(), kUploaders * kEach);
}

// Places count in memory on SQLite, checked against the file inside each write: a second store on the same file
// (another process) writing in between is counted all the same.
TEST(SqliteStore, PlacesCountUploadsThatAnotherStoreOnTheFileWrote) {
  vormika::testing::TempDir dir;
  auto a = OpenSqliteStore(dir.File("s.sqlite"));
  auto b = OpenSqliteStore(dir.File("s.sqlite"));
  EXPECT_EQ(a->Submit(MakeUpload("x", "", {{600}}), "t").places[0], 1);
  EXPECT_EQ(b->Submit(MakeUpload("y", "", {{700}}), "t").places[0], 1);
  EXPECT_EQ(a->Submit(MakeUpload("z", "", {{650}}), "t").places[0], 2);
  EXPECT_EQ(b->Submit(MakeUpload("x", "", {{800}}), "t").places[0], 1);  // x replaced: still one entry
  EXPECT_EQ(a->Submit(MakeUpload("w", "", {{660}}), "t").places[0], 3);
  EXPECT_EQ(a->Player("z")->places[0], 4);
  // Reads alone see the other store's writes too: a page after a key and a place, read by the store that did
  // not write them.
  const RankKey w = a->Player("w")->keys[0];
  EXPECT_EQ(b->Submit(MakeUpload("v", "", {{900}}), "t").places[0], 1);
  EXPECT_EQ(a->Player("z")->places[0], 5);
  const StandingsPage page = a->Standings(1, 10, w, std::nullopt);
  ASSERT_EQ(page.rows.size(), 1u);
  EXPECT_EQ(page.rows[0].name, "z");
  EXPECT_EQ(page.rows[0].place, 5);
}

// A page read while uploads land counts the entries before it at the same moment it read its rows: entries
// behind a key are moved ahead of it one at a time, and every page after the key, read meanwhile, still ends
// at the last place there is.
TEST(SqliteStore, APageReadWhileUploadsLandCountsAsOfItsOwnRows) {
  vormika::testing::TempDir dir;
  auto store = OpenSqliteStore(dir.File("s.sqlite"));
  constexpr int kMoved = 150, kAhead = 20;
  // By appends: GCC 12 warns falsely of an overlap on "x" + std::to_string(...).
  const auto named = [](const char* prefix, int i) {
    std::string name = prefix;
    name += std::to_string(i);
    return name;
  };
  std::vector<Upload> first;
  for (int i = 0; i < kAhead; ++i) first.push_back(MakeUpload(named("ahead", i), "", {{900}}));
  first.push_back(MakeUpload("key", "", {{500}}));
  for (int i = 0; i < kMoved; ++i) first.push_back(MakeUpload(named("x", i), "", {{100 + i % 90}}));
  store->SubmitAll(first, "t");
  const std::int64_t entries = kAhead + 1 + kMoved;
  const RankKey key = store->Player("key")->keys[0];
  std::atomic<bool> done{false};
  std::thread mover([&] {
    for (int i = 0; i < kMoved; ++i) store->Submit(MakeUpload(named("x", i), "", {{950}}), "t");
    done = true;
  });
  int pages = 0, wrong = 0;
  while (!done || pages == 0) {
    const StandingsPage page = store->Standings(1, kMoved + 10, key, std::nullopt);
    ++pages;
    if (page.rows.empty()) continue;
    wrong += page.rows.back().place != entries;
  }
  mover.join();
  EXPECT_EQ(wrong, 0) << "of " << pages << " pages";
  EXPECT_EQ(store->Player("key")->places[0], kAhead + kMoved + 1);
  EXPECT_TRUE(store->Standings(1, 10, key, std::nullopt).rows.empty());
}

// The mail is only compared, never shown: the database file holds no trace of the address itself.
TEST(SqliteStore, MailIsNotStoredInTheClear) {
  vormika::testing::TempDir dir;
  {
    auto store = OpenSqliteStore(dir.File("s.sqlite"));
    store->Submit(MakeUpload("m", "secret.address@example.jp", {{1}}), "t");
  }
  for (const char* file : {"s.sqlite", "s.sqlite-wal"}) {
    std::ifstream in(dir.File(file), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    EXPECT_EQ(bytes.str().find("secret.address"), std::string::npos) << file;
  }
}

}  // namespace
}  // namespace vormika::station
