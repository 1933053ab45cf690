// What one upload costs an SQLite file as the store lays it out, against one appended row holding the same
// fields: the store's own batch (its reads, its players and levels rows and every index on them) written through
// SubmitAll in batches as the writer forms them under load, new entries and replaced ones, beside a table keyed by
// upload number alone that takes one row an upload. Both on the same disk, WAL with synchronous=FULL; wall and
// CPU time an upload (the process's, the journal's copying thread included).
//
// usage: bench_sqlite_rows [--entries N] [--batch B] [--batches K]
#include <sqlite3.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "station/store.h"
#include "station/upload_form.h"
#include "support/station_forms.h"
#include "support/temp_dir.h"

using vormika::station::Upload;

namespace {

double Seconds(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

struct Cost {
  double wall = 0, cpu = 0;  // microseconds an upload
};

template <typename F>
Cost Measure(long uploads, F&& run) {
  const double wall = Seconds(CLOCK_MONOTONIC), cpu = Seconds(CLOCK_PROCESS_CPUTIME_ID);
  run();
  return {(Seconds(CLOCK_MONOTONIC) - wall) * 1e6 / static_cast<double>(uploads),
          (Seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu) * 1e6 / static_cast<double>(uploads)};
}

Upload RandomUpload(const std::string& name, std::mt19937& random) {
  std::vector<int> scores = {static_cast<int>(random() % 1000) + 1, static_cast<int>(random() % 1000) + 1,
                             static_cast<int>(random() % 1000) + 1};
  std::sort(scores.rbegin(), scores.rend());
  return std::get<Upload>(vormika::station::ParseUpload(vormika::station::testing::FormBody(
      vormika::station::testing::UploadFields(name, "", "", {scores}))));
}

// The fields an upload's row would hold, as text.
std::string RowText(const Upload& upload) {
  std::string text = upload.name + '\t' + upload.key + '\t' + upload.url + '\t' + upload.version;
  for (const auto& level : upload.levels) {
    text += '\t' + std::to_string(level.total);
    for (const auto& place : level.places) text += '\t' + std::to_string(place.score) + ' ' + place.date + ' ' + place.time;
  }
  return text;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "%s: %s\n", sql, error ? error : "?");
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int entries = 100000, batch = 32, batches = 1000;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--entries" && i + 1 < argc) entries = std::atoi(argv[++i]);
    else if (a == "--batch" && i + 1 < argc) batch = std::atoi(argv[++i]);
    else if (a == "--batches" && i + 1 < argc) batches = std::atoi(argv[++i]);
    else {
      std::fprintf(stderr, "usage: %s [--entries N] [--batch B] [--batches K]\n", argv[0]);
      return 2;
    }
  }
  vormika::testing::TempDir dir;
  std::mt19937 random(1);
  std::vector<Upload> all;
  for (int k = 0; k < entries + batch * batches; ++k) all.push_back(RandomUpload("player" + std::to_string(k), random));
  const long measured = static_cast<long>(batch) * batches;

  auto store = vormika::station::OpenSqliteStore(dir.File("store.sqlite"));
  for (int i = 0; i < entries; i += 5000)
    store->SubmitAll({all.begin() + i, all.begin() + std::min(entries, i + 5000)}, "2024-01-01 00:00:00");
  const auto inBatches = [&](int first) {
    return Measure(measured, [&] {
      for (int b = 0; b < batches; ++b) {
        const auto from = all.begin() + first + b * batch;
        store->SubmitAll({from, from + batch}, "2024-01-01 00:00:00");
      }
    });
  };
  const Cost added = inBatches(entries);
  // The same names again with other scores: every upload replaces its entry.
  for (int k = entries; k < entries + static_cast<int>(measured); ++k) {
    const std::string name = all[static_cast<std::size_t>(k)].name;
    all[static_cast<std::size_t>(k)] = RandomUpload(name, random);
  }
  const Cost replaced = inBatches(entries);
  store.reset();

  sqlite3* db = nullptr;
  if (sqlite3_open(dir.File("log.sqlite").c_str(), &db) != SQLITE_OK) return 1;
  Exec(db, "PRAGMA journal_mode = WAL");
  Exec(db, "PRAGMA synchronous = FULL");
  Exec(db, "CREATE TABLE uploads (seq INTEGER PRIMARY KEY, row TEXT NOT NULL)");
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "INSERT INTO uploads (seq, row) VALUES (?1, ?2)", -1, &insert, nullptr);
  std::int64_t seq = 0;
  const auto append = [&](int from, int count) {
    Exec(db, "BEGIN IMMEDIATE");
    for (int k = from; k < from + count; ++k) {
      const std::string row = RowText(all[static_cast<std::size_t>(k)]);
      sqlite3_bind_int64(insert, 1, ++seq);
      sqlite3_bind_text(insert, 2, row.data(), static_cast<int>(row.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    Exec(db, "COMMIT");
  };
  for (int i = 0; i < entries; i += 5000) append(i, std::min(5000, entries - i));
  const Cost logged = Measure(measured, [&] {
    for (int b = 0; b < batches; ++b) append(entries + b * batch, batch);
  });
  sqlite3_finalize(insert);
  sqlite3_close(db);

  std::printf("%d entries, %d batches of %d uploads; us an upload            wall      cpu\n", entries, batches, batch);
  std::printf("the store's rows, new entries                         %8.1f %8.1f\n", added.wall, added.cpu);
  std::printf("the store's rows, every upload replacing its entry    %8.1f %8.1f\n", replaced.wall, replaced.cpu);
  std::printf("one appended row an upload                            %8.1f %8.1f\n", logged.wall, logged.cpu);
  return 0;
}
