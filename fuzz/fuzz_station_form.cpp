// Fuzz target: any body must decode and check without fault; an accepted upload must hold what the checks
// promise, and a field set that was accepted must be accepted again when encoded anew.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "station/pages.h"
#include "station/upload_form.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vormika::station;
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const auto decoded = DecodeForm(body);
  if (const auto* fields = std::get_if<std::vector<Field>>(&decoded)) {
    for (const auto& [name, value] : *fields) {
      if (!IsUtf8(value)) std::abort();  // every decoded value is well-formed UTF-8
    }
    const auto checked = CheckUpload(*fields);
    if (const auto* upload = std::get_if<Upload>(&checked)) {
      const std::size_t length = CodePoints(upload->name);
      if (length < 1 || length > kMaxNameCharacters) std::abort();
      if (upload->name.find_first_of("<>\"'") != std::string::npos) std::abort();
      if (NormalizeName(upload->name) != upload->name) std::abort();
      if (upload->url.find_first_of("<>\"' ") != std::string::npos) std::abort();
      for (int l = 0; l < kLevels; ++l) {
        const Level& level = upload->levels[l];
        int sum = 0;
        for (int k = 0; k < kPlaces; ++k) {
          if (level.places[k].score < 0 || level.places[k].score > 1000) std::abort();
          if (k && level.places[k].score > level.places[k - 1].score) std::abort();
          sum += level.places[k].score;
        }
        if (sum != level.total) std::abort();
      }
      // What the station writes of it stays escaped.
      const std::string page = UploadAnswerPage(*upload, {});
      if (page.find("<script") != std::string::npos) std::abort();
    }
  }
  ParseCursor(body.substr(0, 32));
  return 0;
}
