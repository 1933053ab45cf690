// The store's tables: created in a new database, or an older one brought up to this station's version.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "station/sql_session.h"

namespace vormika::station {

inline constexpr int kSchemaVersion = 7;

// Inside the migration's own transaction (BeginMigration), committed here; stations starting together take turns.
void Migrate(SqlSession& s);

// An entry stored under a key: its name and upload order.
struct KeyedEntry {
  std::string name;
  std::int64_t seq = 0;
};

// Which of the entries under one key a name belongs to. There is more than one only where names stored before
// keys existed now share one: the entry of exactly that name, else the one uploaded last.
std::size_t ChooseEntry(const std::vector<KeyedEntry>& entries, const std::string& name);

}  // namespace vormika::station
