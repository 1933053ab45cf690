// The settings record kept between runs: window position, modes and the buttons' font.
#pragma once

#include <string>

namespace vormika {

// Font of bGO and bRETRY (and the about box labels). Size in points; may carry a fraction.
struct FontChoice {
  std::string faceName;
  double size = 13.5;
  bool bold = true;
  bool italic = false;
};

struct GameSettings {
  int windowTop = 300;   // twips
  int windowLeft = 750;  // twips
  std::string SoundMode = "WAVE";  // "WAVE", "BEEP", "NO" (anything else plays waves)
  std::string MusicMode = "NO";    // "MIDI", "NO"
  FontChoice font;
  std::string LogoMode = "N/A";    // "yes", "pause", "no", or what the command line gave
};

}  // namespace vormika
