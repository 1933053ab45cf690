// Writing every setting and high score at shutdown.
#include "settings/save_settings.h"

#include "settings/high_score_book.h"

namespace vormika {

IniSaveResult SaveSettings(const GameSettings& settings, const HighScoreTable& table, const UploadSettings& upload,
                           IniStore& store) {
  return store.Save([&](const IniSnapshot& onFile, IniEdits& edits) {
    edits.IniWrite("TOP", settings.windowTop);
    edits.IniWrite("LEFT", settings.windowLeft);
    SaveMergedHighScores(table, 0, 1, onFile, edits);
    edits.IniWrite("SOUND", settings.SoundMode);
    edits.IniWrite("MUSIC", settings.MusicMode);
    edits.IniWrite("FontName", settings.font.faceName);
    edits.IniWrite("FontSize", settings.font.size);
    edits.IniWrite("FontBold", settings.font.bold);
    edits.IniWrite("FontItalic", settings.font.italic);
    edits.IniWrite("Logo", settings.LogoMode);
    edits.IniWrite("BrouserLocation", upload.BrowserPaths[0]);
    edits.IniWrite("UploadName", upload.UploadName);
    edits.IniWrite("UploadMail", upload.UploadMail);
    edits.IniWrite("UploadURL", upload.UploadURL);
  });
}

}  // namespace vormika
