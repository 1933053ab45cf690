// The main window Form1: the sheet, the stone, the gauges, the buttons and the menus; it owns the program's state.
#pragma once

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QPixmap>
#include <QPushButton>
#include <QTimer>
#include <array>
#include <functional>
#include <map>

#include "game/game.h"
#include "settings/clock.h"
#include "settings/game_settings.h"
#include "settings/high_score_book.h"
#include "settings/ini_store.h"
#include "settings/upload_settings.h"
#include "sound/audible_gauge.h"
#include "sound/sound_system.h"
#include "ui/click_point.h"
#include "ui/gauge.h"
#include "ui/help_viewer.h"
#include "upload/upload_command.h"

namespace vormika {

class Sheet;

// What the window is given from outside: the world it talks to.
struct Form1Services {
  IniStore& ini;
  const Clock& clock;
  UniformSource& random;
  MciCommandSink mci;  // multimedia command strings
  BeepSink beep;       // the system beep
  Launcher& launcher;
  MessagePort& presenter;  // shows message boxes
  HelpViewer& help;
  std::string ProgramDir;  // ends in the platform's separator
  std::string commandLine;
  std::string programFileName;  // the game's own program file, which the browser dialog refuses
  std::function<void()> quit;   // ends the program at once (Exit)
};

class Form1 : public QMainWindow, public MessagePort {
  Q_OBJECT
 public:
  explicit Form1(Form1Services services, QWidget* parent = nullptr);
  ~Form1() override;

  // The start-up sequence; the window is shown after it.
  void Load();
  // Saves everything, tells the help viewer to quit, closes the devices. Runs once.
  void ShutDown();

  // Messages of the game: the run is held while a box is open.
  void ShowMessage(const Message& message) override;

  // Brings every widget in line with the state after a handler has run.
  void Sync();

  Game& game() { return game_; }
  GameSettings& settings() { return settings_; }
  HighScoreTable& highScores() { return table_; }
  UploadSettings& upload() { return upload_; }
  const std::string& UploadPagePath() const { return UploadPagePath_; }
  QAction* action(const QString& name) const;
  QTimer* timer0() { return &Timer0_; }
  QTimer* timer1() { return &Timer1_; }
  // Where the audible gauge plays; until given, it is silent.
  void SetGaugeSound(GaugeSoundPort* port) { audibleGauge_.SetPort(port); }
  const AudibleGauge& audibleGauge() const { return audibleGauge_; }
  // Element names as in the layout: "bGO", "bRETRY", "G0", "G1_3", "Stone", "ClickPoint_7", "Mato", "Ice".
  QWidget* element(const QString& name) const;

 protected:
  // The first show keeps the window's own size whatever a -qwindowgeometry option asked.
  void setVisible(bool visible) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The digit keys sweep the ten points (kSweepKeys).
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;

 private:
  void BuildElements();
  void BuildMenus();
  QAction* AddItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut,
                   std::function<void()> command);
  void LoadPictures();
  const QPixmap& StoneBmp(int i);
  const QPixmap& broom(int i);
  void ApplyFont();
  void SetSoundMarks();
  void SetMusicMarks();
  void SetLogoMarks();
  void ShowLogo();
  // Puts the frame at the saved TOP/LEFT, or just far enough onto a screen for its title bar to be reached.
  void PlaceWindow();
  // Handlers of the option and help menus.
  void About();
  void ChooseFont();
  void SetSoundMode(const char* mode);
  void SetMusicMode(const char* mode);
  void SetLogoMode(const char* mode);
  void SetAudibleGauge(bool on);
  void TellPowerTaken(int power);
  void Upload();
  void SetBrowser();
  void SetNameMailUrl();
  // Runs one game operation, then shows its result.
  void Handle(const std::function<void()>& operation);
  // Runs `whileHeld` (a modal box) with the run timer stopped; it starts again afterwards if the game still runs.
  void HoldingTheRun(const std::function<void()>& whileHeld);

  Form1Services services_;
  GameSettings settings_;
  HighScoreTable table_;
  UploadSettings upload_;
  SettingsOnFile onFile_;  // what the settings file held as last read or saved
  HighScoreBook book_;
  SoundSystem sound_;
  Game game_;
  std::string helpFile_;
  std::string UploadPagePath_;
  bool shutDownDone_ = false;
  bool shownOnce_ = false;
  struct KeyRelease {
    int key = 0;
    quint64 time = 0;
  } lastRelease_;  // the last key released on bGO or bRETRY, to tell a repeat
  bool xServerClock_ = false;  // key events carry the X server's time (elsewhere it may be a test's counter)
  int runHolds_ = 0;  // open boxes during which no run tick may come (HoldingTheRun)
  AudibleGauge audibleGauge_;
  bool audibleGaugeChosen_ = false;
  int powerTaken_ = -1;  // G0 when GO! last threw  // by the menu: a screen reader found later does not change it

  Sheet* sheet_ = nullptr;  // the client area
  QPushButton* bGO_ = nullptr;
  QPushButton* bRETRY_ = nullptr;
  Gauge* G0_ = nullptr;
  std::array<Gauge*, kPointCount> G1_{};
  QLabel* Stone_ = nullptr;
  std::array<ClickPoint*, kPointCount> ClickPoint_{};
  QLabel* Mato_ = nullptr;
  QWidget* Ice_ = nullptr;
  QTimer Timer0_, Timer1_;
  std::map<QString, QAction*> actions_;
  std::array<QAction*, 4> levelItems_{};  // mEasy .. mWild
  // What the widgets were last given, so Sync sets only what changed; invalid until the first Sync.
  Form1View shown_;
  bool shownValid_ = false;
  QMenu* mSoundTest_ = nullptr;

  // The picture stores: never shown, only copied into Stone and the sweeping points.
  std::array<QPixmap, 4> StoneBmp_;
  QPixmap Arrow_;
  std::array<QPixmap, 2> broom_;
  QPixmap MatoPicture_;
};

}  // namespace vormika
