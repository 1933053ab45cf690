// Fuzz target: any bytes must decode without fault within the bounds; a decoded replay has one encoding (its
// bytes), and replaying it ends within the tick bound. Text input is held to the same through base64url.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "replay/replay.h"
#include "replay/replay_check.h"

namespace {

void CheckDecoded(const vormika::replay::Replay& r) {
  using namespace vormika::replay;
  if (r.events.size() > kMaxEvents || r.goTick > kMaxGoTick || r.level < 1 || r.level > 4) std::abort();
  for (std::size_t i = 0; i < r.events.size(); ++i) {
    if (r.events[i].tick > kMaxRunTicks || r.events[i].point < 0 || r.events[i].point >= kPoints) std::abort();
    if (i && r.events[i].tick < r.events[i - 1].tick) std::abort();
  }
  CheckReplay(r);
  if (!PlayReplay(r, kMaxRunTicks).ended) std::abort();  // every run ends long before the bound
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vormika::replay;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto decoded = Decode(bytes);
  if (const auto* r = std::get_if<Replay>(&decoded)) {
    if (Encode(*r) != bytes) std::abort();
    CheckDecoded(*r);
  }
  std::string fromText;
  if (FromText(bytes, kMaxBytes, fromText) && ToText(fromText) != bytes) std::abort();
  const auto fromTextDecoded = DecodeText(bytes);
  if (const auto* r = std::get_if<Replay>(&fromTextDecoded)) CheckDecoded(*r);
  return 0;
}
