// The table of the settings keys, and the reading and writing that go through it.
#include "settings/settings_keys.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace vormika {
namespace {

// Each table entry pairs a key name with a captureless function that turns the two records into a
// pointer to one field, and the pointer type held in the variant decides how the key is read and
// written. ReadSettings walks the table to fill the caller's records in place, while
// SettingsKeyValues walks it over copies and returns the texts a save compares and writes. The
// logo key is the exception: its file value is returned, and it reaches the record only while that
// holds "N/A".
constexpr const char* kLogoKey = "Logo";

// SaveSettings splits the list made from this table by index: the first kKeysBeforeHighScores
// entries go before the high scores and the rest after, so an entry added ahead of "LEFT" would
// move that split.
const SettingsKey kKeys[] = {
    {"TOP", [](GameSettings& s, UploadSettings&) -> SettingsField { return &s.windowTop; }},
    {"LEFT", [](GameSettings& s, UploadSettings&) -> SettingsField { return &s.windowLeft; }},
    {"SOUND", [](GameSettings& s, UploadSettings&) -> SettingsField { return &s.SoundMode; }},
    {"MUSIC", [](GameSettings& s, UploadSettings&) -> SettingsField { return &s.MusicMode; }},
    {"FontName", [](GameSettings& s, UploadSettings&) -> SettingsField { return &s.font.faceName; }},
    {"FontSize", [](GameSettings& s, UploadSettings&) -> SettingsField { return &s.font.size; }},
    {"FontBold", [](GameSettings& s, UploadSettings&) -> SettingsField { return &s.font.bold; }},
    {"FontItalic", [](GameSettings& s, UploadSettings&) -> SettingsField { return &s.font.italic; }},
    // "N/A" in the record means that start-up has not decided yet; a file without the key shows the logo.
    {kLogoKey, [](GameSettings& s, UploadSettings&) -> SettingsField { return &s.LogoMode; }, "yes"},
    {"BrouserLocation", [](GameSettings&, UploadSettings& u) -> SettingsField { return &u.BrowserPaths[0]; }},
    {"UploadName", [](GameSettings&, UploadSettings& u) -> SettingsField { return &u.UploadName; }},
    {"UploadMail", [](GameSettings&, UploadSettings& u) -> SettingsField { return &u.UploadMail; }},
    {"UploadURL", [](GameSettings&, UploadSettings& u) -> SettingsField { return &u.UploadURL; }},
};

// Halves round away from zero, so 8.5 gives 9, and the cast wraps modulo 65536, so 40000 becomes
// -25536.
std::int16_t AsInt16(double value) {
  return static_cast<std::int16_t>(std::lround(value));
}

}  // namespace

std::span<const SettingsKey> SettingsKeys() { return kKeys; }

std::vector<IniEdit> SettingsKeyValues(const GameSettings& settings, const UploadSettings& upload) {
  // The field functions take non-const references, so they get copies here.
  GameSettings s = settings;
  UploadSettings u = upload;
  IniEdits edits;
  for (const SettingsKey& key : kKeys) std::visit([&](auto* value) { edits.IniWrite(key.name, *value); }, key.field(s, u));
  return edits.List();
}

std::string ReadSettings(const IniSnapshot& ini, GameSettings& settings, UploadSettings& upload) {
  std::string fileLogo;
  for (const SettingsKey& key : kKeys) {
    const SettingsField field = key.field(settings, upload);
    if (std::strcmp(key.name, kLogoKey) == 0) {
      fileLogo = ini.IniReadText(key.name, key.readDefault);
      if (settings.LogoMode == "N/A") settings.LogoMode = fileLogo;
      continue;
    }
    if (auto* number = std::get_if<int*>(&field)) {
      **number = ini.IniReadInt(key.name, AsInt16(**number));
    } else if (auto* size = std::get_if<double*>(&field)) {
      **size = ini.IniReadInt(key.name, AsInt16(**size));
    } else if (auto* flag = std::get_if<bool*>(&field)) {
      **flag = ini.IniReadInt(key.name, **flag ? -1 : 0) != 0;
    } else if (auto* text = std::get_if<std::string*>(&field)) {
      **text = ini.IniReadText(key.name, key.readDefault ? std::string(key.readDefault) : **text);
    }
  }
  return fileLogo;
}

}  // namespace vormika
