// Writing every setting and high score at shutdown.
#include "settings/save_settings.h"

#include "settings/high_score_book.h"

namespace vormika {

void SaveSettings(const GameSettings& settings, const HighScoreTable& table, const UploadSettings& upload,
                  IniStore& store) {
  store.IniWrite("TOP", settings.windowTop);
  store.IniWrite("LEFT", settings.windowLeft);
  for (int level = 1; level <= kLevelCount; ++level) SaveHighScores(table, level, 1, store);
  store.IniWrite("SOUND", settings.SoundMode);
  store.IniWrite("MUSIC", settings.MusicMode);
  store.IniWrite("FontName", settings.font.faceName);
  store.IniWrite("FontSize", settings.font.size);
  store.IniWrite("FontBold", settings.font.bold);
  store.IniWrite("FontItalic", settings.font.italic);
  store.IniWrite("Logo", settings.LogoMode);
  store.IniWrite("BrouserLocation", upload.BrowserPaths[0]);
  store.IniWrite("UploadName", upload.UploadName);
  store.IniWrite("UploadMail", upload.UploadMail);
  store.IniWrite("UploadURL", upload.UploadURL);
}

}  // namespace vormika
