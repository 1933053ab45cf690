// The standings store: one interface, an engine for SQLite (embedded) and one for PostgreSQL (shared by stations).
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "station/upload_form.h"

namespace vormika::station {

// Ranking order at a level: the higher total first, ties to the earlier upload. seq grows with every upload.
struct RankKey {
  int total = 0;
  std::int64_t seq = 0;
  bool operator==(const RankKey&) const = default;
};

// One player's line at one level.
struct Standing {
  std::int64_t place = 0;
  std::string name;
  std::string url;
  Level level;
  RankKey key;
};

struct StandingsPage {
  std::vector<Standing> rows;
  bool more_after = false;   // a next page exists
  bool more_before = false;  // a previous page exists
};

// A player's entry: the places it holds at each level (0 where the level has no score).
struct PlayerEntry {
  std::string name;
  std::string url;
  std::string uploaded_at;
  std::array<Level, kLevels> levels;
  std::array<std::int64_t, kLevels> places{};
  std::array<RankKey, kLevels> keys{};
};

// ThrowTaken: a throw of a dealt level is spent by another entry (or its run on another throw).
enum class SubmitOutcome { Stored, MailMismatch, ThrowTaken };

struct SubmitResult {
  SubmitOutcome outcome = SubmitOutcome::Stored;
  std::array<std::int64_t, kLevels> places{};  // 0 where the level has no score
  std::string replaced;  // the entry's name before, when it was stored under a name that only looks alike
  int sharing = 0;       // other entries (stored before keys existed) whose names still share the key
  std::string takenBy;   // ThrowTaken: the name of the entry that spent the throw
  int takenLevel = 0, takenPlace = 0;
};

// A run (or a replayed throw from before runs were dealt) spent by an entry.
struct SpentRun {
  std::string run;
  std::string throwDigest;
  std::string key;   // the entry's NameKey
  std::string name;  // the name it was spent under
  std::string acceptedAt;  // the station's time when it was first taken, "YYYY-MM-DD HH:MM:SS"
};

class StoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// An upload's answer: its result, or (error set) why it was not stored. Called once, from the store's writer
// thread (or, on a local database with no load, the thread that submitted it, before SubmitAsync returns): it
// should only hand the answer on, since the next batch waits for it.
using SubmitDone = std::function<void(const SubmitResult& result, std::exception_ptr error)>;

// Runs a batch's answers (each of its uploads' done, in order) on another thread; called by the writer once a
// batch of more than one.
using HandOff = std::function<void(std::function<void()> answers)>;

// Thread-safe: each call takes a connection of its own. Every upload is one transaction, committed before
// it is answered. Throws StoreError when the database fails.
class Store {
 public:
  virtual ~Store() = default;

  // Replaces the entry upload.key belongs to, or creates it; the entry then shows upload.name. An entry stored
  // with a mail is replaced only by an upload carrying the same mail, compared without case. uploaded_at is
  // shown as the entry's upload time.
  virtual SubmitResult Submit(const Upload& upload, const std::string& uploaded_at) = 0;

  // Submit without waiting: the upload is queued for the writer, which writes what has queued up together in
  // one transaction and calls done for each once it committed (or failed).
  virtual void SubmitAsync(Upload upload, std::string uploaded_at, SubmitDone done) = 0;

  // Where the writer hands each batch's answers from now on (a batch of one it answers itself); without one (or
  // given an empty one), it calls them itself. Returns once no batch is being handed to the one before.
  virtual void SetHandOff(HandOff handOff) = 0;

  // Several uploads written in order in one transaction (unless the database refuses one of them, which is then
  // written apart), each answered as Submit would have answered it alone.
  virtual std::vector<SubmitResult> SubmitAll(const std::vector<Upload>& uploads, const std::string& uploaded_at) = 0;

  // Up to limit rows of a level after (or, when before is set, before) a key; from the top without either.
  virtual StandingsPage Standings(int level, int limit, std::optional<RankKey> after,
                                  std::optional<RankKey> before) = 0;

  // The same, over the entries whose level a verified upload stored alone; places count only those.
  virtual StandingsPage VerifiedStandings(int level, int limit, std::optional<RankKey> after,
                                          std::optional<RankKey> before) = 0;

  // The spent runs with any of these run ids or throw digests.
  virtual std::vector<SpentRun> SpentRuns(const std::vector<std::string>& runs,
                                          const std::vector<std::string>& throwDigests) = 0;

  // The entry an NFC name belongs to (by its NameKey).
  virtual std::optional<PlayerEntry> Player(const std::string& name) = 0;

  // The number of entries.
  virtual std::int64_t Count() = 0;

  // A number that grows with every stored upload, of this station or another on the same database: pages
  // built at one version are still right while it stays the same.
  virtual std::int64_t Version() = 0;

  // Whether each call waits on a round trip to a database server (rather than reading a local file).
  virtual bool RoundTrips() const = 0;

  // Throws StoreError unless the database answers.
  virtual void Ping() = 0;

  // Why the last write failed, while no write has succeeded since; nullopt when writes work (or none failed).
  // While one has failed, each call tries a small write of its own, whose success clears the failure.
  virtual std::optional<std::string> WriteFailure() = 0;
};

// How long a call may wait on a database server, and how often a database found away is tried again.
struct DatabaseLimits {
  std::chrono::milliseconds deadline{5000};     // a call not answered by then fails (the request gets 503)
  std::chrono::milliseconds first_retry{100};   // after a failed connection or a call that timed out,
  std::chrono::milliseconds last_retry{2000};   // doubling up to this, while the database stays away
};

// "postgresql://..." or "postgres://..." opens PostgreSQL; a path opens an SQLite file; any other "scheme://"
// is refused with StoreError (rather than taken for a file name). The schema is created or migrated on opening.
std::unique_ptr<Store> OpenStore(const std::string& db, const DatabaseLimits& limits = {});

inline constexpr std::string_view kDatabaseSchemes = "postgresql://..., postgres://... or an SQLite file path";

// The "scheme://" that db begins with when it is none that OpenStore accepts; empty otherwise.
std::string UnknownDatabaseScheme(const std::string& db);

std::unique_ptr<Store> OpenSqliteStore(const std::string& path);
// Writes go to the server that takes them: of several hosts (a libpq URI or conninfo), the read-write one, found
// again after a failover (target_session_attrs=read-write unless the string sets its own).
std::unique_ptr<Store> OpenPostgresStore(const std::string& conninfo, const DatabaseLimits& limits = {});
// A store for pages only, on a standby where there is one (target_session_attrs=prefer-standby unless set).
std::unique_ptr<Store> OpenPostgresReadStore(const std::string& conninfo, const DatabaseLimits& limits = {});

}  // namespace vormika::station
