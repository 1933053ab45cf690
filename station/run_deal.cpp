// Dealing runs: the ice drawn by the core's rule from the system's random source, the token MACed with the key.
#include "station/run_deal.h"

#include <QCryptographicHash>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <vector>

#include "game/ice_rules.h"
#include "game/ports.h"

namespace vormika::station {
namespace {

constexpr int kTokenVersion = 1;
constexpr std::size_t kIdBytes = 16;
// Token layout: version at 0, id at 1 to 16, level at 17, ice from 18 with one byte a point, then
// eight bytes of time; 26 + kPointCount in all. Deal and Open both rely on it, so a change here
// needs both changed and a new kTokenVersion.
constexpr std::size_t kBodyBytes = 1 + kIdBytes + 1 + kPointCount + 8;
constexpr std::size_t kMacBytes = 32;

class SystemSource : public UniformSource {
 public:
  // Dividing a 32-bit number by 2^32 gives 0 up to but not including 1: the largest, 4294967295,
  // stays just below 1.
  double Next() override { return static_cast<double>(QRandomGenerator::system()->generate()) / 4294967296.0; }
};

// In one read of the system's source: a read for each byte cost most of a deal.
std::string RandomBytes(std::size_t n) {
  // Rounds up to whole 32-bit words: 5 bytes take 2 words, of which the last 3 bytes are dropped.
  std::vector<quint32> words((n + 3) / 4);
  QRandomGenerator::system()->fillRange(words.data(), static_cast<qsizetype>(words.size()));
  return std::string(reinterpret_cast<const char*>(words.data()), n);
}

std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (const char c : bytes) {
    // Without the cast a byte from 0x80 up could be negative as char and index before the table.
    // 0xAF gives "af".
    out += kDigits[static_cast<unsigned char>(c) >> 4];
    out += kDigits[static_cast<unsigned char>(c) & 15];
  }
  return out;
}

bool SameBytes(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;  // every byte compared, so the time says nothing of where they differ
  for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

RunDealer::RunDealer(std::string key) : key_(std::move(key)) {
  if (key_.size() != kRunKeyBytes) throw std::invalid_argument("a run key is " + std::to_string(kRunKeyBytes) + " bytes");
}

std::string RunDealer::Mac(std::string_view bytes) const {
  return QMessageAuthenticationCode::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                          QByteArray(key_.data(), static_cast<qsizetype>(key_.size())),
                                          QCryptographicHash::Sha256)
      .toStdString();
}

Run RunDealer::Deal(int level, std::int64_t nowMs) const {
  Run run;
  run.level = level;
  SystemSource random;
  const auto sheet = DrawIceTemperatures(level, random);
  // Rounded to whole numbers because the token holds each as one byte and VerifyRuns compares the
  // ice exactly; a value outside 0 to 255 would not come back from Open unchanged.
  for (int i = 0; i < kPointCount; ++i) run.ice[i] = static_cast<int>(std::lround(sheet[i]));
  run.dealtMs = nowMs;
  const std::string id = RandomBytes(kIdBytes);
  run.id = Hex(id);
  std::string body;
  body += static_cast<char>(kTokenVersion);
  body += id;
  body += static_cast<char>(level);
  for (const int t : run.ice) body += static_cast<char>(t);
  // Highest byte first, whatever the machine's own order, the way Open reads it back.
  for (int shift = 56; shift >= 0; shift -= 8) body += static_cast<char>((static_cast<std::uint64_t>(nowMs) >> shift) & 0xFF);
  run.token = replay::ToText(body + Mac(body));
  return run;
}

// Says only that the token was made with this key and is intact. Age, matching level and earlier
// use are left to VerifyRuns.
std::optional<Run> RunDealer::Open(std::string_view token) const {
  std::string bytes;
  if (!replay::FromText(token, kBodyBytes + kMacBytes, bytes) || bytes.size() != kBodyBytes + kMacBytes)
    return std::nullopt;
  const std::string_view body = std::string_view(bytes).substr(0, kBodyBytes);
  // The MAC comes before any field is read, so nothing below works on bytes this key did not seal.
  if (!SameBytes(Mac(body), std::string_view(bytes).substr(kBodyBytes))) return std::nullopt;
  if (body[0] != kTokenVersion) return std::nullopt;
  Run run;
  run.id = Hex(body.substr(1, kIdBytes));
  run.level = static_cast<unsigned char>(body[1 + kIdBytes]);
  for (int i = 0; i < kPointCount; ++i) run.ice[i] = static_cast<unsigned char>(body[2 + kIdBytes + i]);
  std::uint64_t ms = 0;
  for (std::size_t i = 2 + kIdBytes + kPointCount; i < kBodyBytes; ++i) ms = ms << 8 | static_cast<unsigned char>(body[i]);
  run.dealtMs = static_cast<std::int64_t>(ms);
  run.token = std::string(token);
  return run;
}

std::string NewRunKey() { return RandomBytes(kRunKeyBytes); }

std::string LoadRunKey(const std::string& path) {
  const auto fail = [&](const std::string& why) { return std::runtime_error("run key " + path + ": " + why); };
  // O_NOFOLLOW makes a symbolic link at the path fail with an error other than ENOENT, so it is
  // reported below and no key is made in its place.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0 && errno == ENOENT) {
    // Written whole under a temporary name and linked into place, so a station starting at the same moment
    // reads either no key or the whole one; the one that loses the race reads the winner's.
    if (const auto folder = std::filesystem::path(path).parent_path(); !folder.empty())
      std::filesystem::create_directories(folder);
    const std::string temporary = path + ".new." + std::to_string(::getpid());
    const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) throw fail(std::string("cannot be made: ") + std::strerror(errno));
    const std::string key = NewRunKey();
    // The fsync comes before the link, so the final name does not appear for a key whose bytes are
    // not yet on disk.
    const bool written = ::write(out, key.data(), key.size()) == static_cast<ssize_t>(key.size()) && ::fsync(out) == 0;
    ::close(out);
    // link refuses to replace an existing file, where a rename would overwrite the other station's
    // key. EEXIST therefore counts as success, and the open below reads the key already there.
    if (!written || (::link(temporary.c_str(), path.c_str()) != 0 && errno != EEXIST)) {
      ::unlink(temporary.c_str());
      throw fail("cannot be written");
    }
    ::unlink(temporary.c_str());
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  }
  if (fd < 0) throw fail(std::string("cannot be read: ") + std::strerror(errno));
  struct stat st {};
  // Asked of the open descriptor and not of the path, so the answers hold for the very file that
  // is read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    throw fail("is not a regular file");
  }
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    ::close(fd);
    throw fail("others may read it (chmod 600 it)");
  }
  // One byte more than a key, so a longer file shows: a 33-byte file reads 33 and is refused, as
  // is one of 31.
  std::string key(kRunKeyBytes + 1, '\0');
  const ssize_t n = ::read(fd, key.data(), key.size());
  ::close(fd);
  if (n != static_cast<ssize_t>(kRunKeyBytes)) throw fail("is not " + std::to_string(kRunKeyBytes) + " bytes long");
  key.resize(kRunKeyBytes);
  return key;
}

std::string RunJson(const Run& run) {
  std::string json = "{\"run\":\"" + run.token + "\",\"level\":" + std::to_string(run.level) + ",\"ice\":[";
  for (int i = 0; i < kPointCount; ++i) {
    if (i) json += ',';
    json += std::to_string(run.ice[i]);
  }
  // A dealtMs of 1234567 splits into 1234 seconds and 567 ms and prints as
  // 1970-01-01T00:20:34.567Z.
  const std::time_t seconds = static_cast<std::time_t>(run.dealtMs / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  char millis[8];
  std::snprintf(millis, sizeof millis, ".%03dZ", static_cast<int>(run.dealtMs % 1000));
  json += "],\"dealt\":\"";
  json += text;
  json += millis;
  return json += "\"}\n";
}

std::string ThrowDigest(const replay::Replay& replay) {
  replay::Replay canonical = replay;
  // goTick 27 and 17 both become 7, and the claimed end is cleared below, so changing either
  // cannot make an old throw look new.
  canonical.goTick %= 10;
  canonical.score = 0;
  canonical.stopLeft = 0;
  canonical.foul = false;
  const std::string bytes = replay::Encode(canonical);
  return QCryptographicHash::hash(QByteArray(bytes.data(), static_cast<qsizetype>(bytes.size())),
                                  QCryptographicHash::Sha256)
      .toHex()
      .toStdString();
}

}  // namespace vormika::station
