// The command line of vormika-station.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "station/http_server.h"

namespace vormika::station {

struct StationOptions {
  ServerOptions server;
  std::string db;  // empty: the default file in the user's data folder
  std::string run_key;  // the file of the runs' key; empty: run.key in the user's data folder
  std::string read_db;        // PostgreSQL for pages (standbys); empty: pages from db
  int db_timeout_ms = 5000;   // how long one call may wait on a database server
  int uploads = 10;           // per client address and window; 0: no limit
  int upload_window = 60;     // seconds
  bool help = false;
};

// Parses argv[1...]; on a fault, nullopt with error set.
std::optional<StationOptions> ParseOptions(const std::vector<std::string>& args, std::string& error);

std::string HelpText();

// $XDG_DATA_HOME/vormika-station/station.sqlite, else ~/.local/share/..., ~ from $HOME or the user database.
std::string DefaultDatabasePath();

}  // namespace vormika::station
