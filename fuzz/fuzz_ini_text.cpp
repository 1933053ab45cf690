// Fuzz target: any file content must read and take edits without fault; edits read back, a second identical save
// changes nothing, and the byte-order mark stays.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "settings/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  // The names asked for come from the input too, so odd names meet odd files.
  const std::string key = size > 0 ? std::string(bytes.substr(0, std::min<size_t>(size, 1 + data[0] % 8))) : "k";
  for (std::string_view section : {"VORMIKA", "", " s "}) {
    const vormika::IniSection read = vormika::IniReadSection(bytes, section);
    for (std::string_view name : {std::string_view(key), std::string_view("TOP")}) {
      if (auto value = read.Find(name)) vormika::IniParseInteger(*value);
    }
  }
  const vormika::IniText decoded = vormika::DecodeIniFile(bytes);
  if (auto value = vormika::IniFindValue(decoded.text, "VORMIKA", key)) vormika::IniParseInteger(*value);

  // A batch of edits, the input's own key last: each valid key then reads back exactly as written.
  const std::string value = "v" + key + "v";
  const std::vector<vormika::IniEdit> edits = {{"TOP", "300"}, {"HIGH SCORE 1", ""}, {key, value}};
  const std::optional<std::string> changed = vormika::IniApplyEdits(bytes, "VORMIKA", edits);
  if (!changed) return 0;
  const vormika::IniSection after = vormika::IniReadSection(*changed, "VORMIKA");
  // A UTF-16 file holds only text: bytes that are not UTF-8 cannot come back from it as they went in.
  const bool utf16 = bytes.starts_with("\xFF\xFE") || bytes.starts_with("\xFE\xFF");
  const bool ascii = std::all_of(key.begin(), key.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  const bool roundTrips = ascii || !utf16;
  const bool keyValid = vormika::IsValidIniKeyName(key) && roundTrips;
  if (keyValid && after.Find(key) != value) std::abort();
  const std::optional<std::string> top = after.Find("TOP");
  if (top != "300" && !(keyValid && top == value)) std::abort();
  if (roundTrips && vormika::IniApplyEdits(*changed, "VORMIKA", edits)) std::abort();  // a second save: no change
  // The byte-order mark stays, and so the encoding.
  const size_t mark = bytes.starts_with("\xEF\xBB\xBF") ? 3 : utf16 ? 2 : 0;
  if (changed->compare(0, mark, bytes.substr(0, mark)) != 0) std::abort();
  return 0;
}
