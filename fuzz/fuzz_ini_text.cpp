// Fuzz target: any file content must decode, read, edit and encode without fault, and a written key must read back.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "settings/ini_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  vormika::IniText file = vormika::DecodeIniFile(bytes);

  // The names asked for come from the input too, so odd names meet odd files.
  const std::string key = size > 0 ? std::string(bytes.substr(0, std::min<size_t>(size, 1 + data[0] % 8))) : "k";
  for (std::string_view section : {"VORMIKA", "", " s "}) {
    for (std::string_view name : {std::string_view(key), std::string_view("TOP")}) {
      if (auto value = vormika::IniFindValue(file.text, section, name)) vormika::IniParseInteger(*value);
    }
  }

  // Writing a valid key keeps the file readable, and the key then reads back exactly as written.
  const std::string value = "v" + key + "v";
  if (auto changed = vormika::IniSetValue(file.text, "VORMIKA", key, value)) {
    if (vormika::IniFindValue(*changed, "VORMIKA", key) != value) std::abort();
    file.text = std::move(*changed);
  }
  vormika::EncodeIniFile(file);
  return 0;
}
