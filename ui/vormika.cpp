// The main window: its elements and menus, the start-up sequence, shutdown and the menu commands.
#include "ui/vormika.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QKeyEvent>
#include <QFontDialog>
#include <QFontInfo>
#include <QLayout>
#include <QMenuBar>
#include <QShortcut>
#include <cmath>

#include "game/sweep_keys.h"
#include "settings/logo_option.h"
#include "settings/save_settings.h"
#include "settings/settings_keys.h"
#include "ui/accessible_interfaces.h"
#include "ui/accessible_names.h"
#include "ui/font_choice.h"
#include "ui/program_files.h"
#include "ui/screen_place.h"
#include "ui/screen_reader.h"
#include "ui/sheet.h"
#include "ui/twips.h"
#include "ui/setbrows.h"
#include "ui/setname.h"
#include "ui/ver.h"
#include "ui/zelvar.h"

namespace vormika {

namespace {

QPixmap LoadPicture(const std::string& dir, const char* file, QSize size) {
  QPixmap picture = ReadPicture(dir + file);
  if (picture.isNull()) {  // a missing picture leaves a blank of the right size
    picture = QPixmap(size);
    picture.fill(Qt::transparent);
  }
  return picture;
}

QString Q(const std::string& s) { return QString::fromStdString(s); }

// The program's folder always ends in the platform's separator.
Form1Services WithFolderSeparator(Form1Services services) {
  // Either kind of slash counts as an ending, so "C:/Game/" stays as it is while "C:\Game" gains
  // the platform's separator.
  std::string& dir = services.ProgramDir;
  const std::string separator = QDir::toNativeSeparators(QStringLiteral("/")).toStdString();
  if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir += separator;
  return services;
}

}  // namespace

Form1::Form1(Form1Services services, QWidget* parent)
    : QMainWindow(parent),
      services_(WithFolderSeparator(std::move(services))),
      book_(table_, services_.ini, services_.clock, *this, &onFile_),
      sound_(settings_.SoundMode, settings_.MusicMode, services_.ProgramDir, services_.mci, services_.beep),
      game_(sound_, *this, book_, services_.random) {
  setObjectName(QStringLiteral("Form1"));
  xServerClock_ = QGuiApplication::platformName() == QLatin1String("xcb");
  // A resizable frame with a minimise box and no maximise box.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                 Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
  LoadPictures();
  setWindowIcon(QIcon(ReadPicture(services_.ProgramDir + "icon.png")));
  BuildElements();
  BuildMenus();
  Timer0_.setTimerType(Qt::PreciseTimer);
  Timer1_.setTimerType(Qt::PreciseTimer);
  connect(&Timer0_, &QTimer::timeout, this, [this] { Handle([this] { game_.StepPowerGauge(); }); });
  connect(&Timer1_, &QTimer::timeout, this, [this] { Handle([this] { game_.RunTick(); }); });
  setWindowTitle(Q(game_.state.form.caption));
  // Named once a reader comes; one that comes during a throw hears the power taken too.
  InstallAccessibleInterfaces(this);
  PrepareForReaders(this, [this](QWidget* window) {
    NameAccessibleElements(window);
    if (powerTaken_ >= 0) TellPowerTaken(powerTaken_);
  });
}

Form1::~Form1() = default;

void Form1::LoadPictures() {
  const auto& dir = services_.ProgramDir;
  // The stones of the other levels and the brooms are read when first shown (StoneBmp, broom).
  Arrow_ = LoadPicture(dir, "arrow.png", {32, 64});
  MatoPicture_ = LoadPicture(dir, "mato.png", {64, 32});
}

// i must be 0 to 3. The blank that stands in for a missing file is not a null pixmap, so a failed
// load is kept as well and the disk is tried once per picture.
const QPixmap& Form1::StoneBmp(int i) {
  static const char* const files[] = {"stonebmp0.png", "stonebmp1.png", "stonebmp2.png", "stonebmp3.png"};
  if (StoneBmp_[i].isNull()) StoneBmp_[i] = LoadPicture(services_.ProgramDir, files[i], {64, 32});
  return StoneBmp_[i];
}

// Loaded on first use and kept, as in StoneBmp; i is 0 or 1.
const QPixmap& Form1::broom(int i) {
  static const char* const files[] = {"broom0.png", "broom1.png"};
  if (broom_[i].isNull()) broom_[i] = LoadPicture(services_.ProgramDir, files[i], {32, 64});
  return broom_[i];
}

void Form1::BuildElements() {
  auto* client = new Sheet(this);
  sheet_ = client;
  client->setObjectName(QStringLiteral("client"));
  client->setFixedSize(layout::kClientWidth / kTwipsPerPixel, layout::kClientHeight / kTwipsPerPixel);
  setCentralWidget(client);

  // The ice first, so that everything else lies on top of it.
  Ice_ = new QWidget(client);
  Ice_->setObjectName(QStringLiteral("Ice"));
  Ice_->setGeometry(Pixels(layout::Ice));
  Ice_->setAutoFillBackground(true);
  QPalette icePalette = Ice_->palette();
  icePalette.setColor(QPalette::Window, QColor(192, 192, 192));
  Ice_->setPalette(icePalette);

  Mato_ = new QLabel(client);
  Mato_->setObjectName(QStringLiteral("Mato"));
  Mato_->setGeometry(Pixels(layout::Mato));
  Mato_->setPixmap(MatoPicture_);

  for (int i = 0; i < kPointCount; ++i) {
    G1_[i] = new Gauge(layout::kG1Max, QColor(255, 0, 0), QColor(0, 0, 255), client);
    G1_[i]->setObjectName(QStringLiteral("G1_%1").arg(i));
    G1_[i]->setGeometry(Pixels(layout::G1(i)));
    G1_[i]->setValue(50);
  }

  bGO_ = new QPushButton(QStringLiteral("GO!"), client);
  bGO_->setObjectName(QStringLiteral("bGO"));
  bGO_->setGeometry(Pixels(layout::bGO));
  bGO_->setAutoDefault(true);
  bGO_->installEventFilter(this);
  connect(bGO_, &QPushButton::clicked, this, [this] {
    Handle([this] {
      const bool throwing = StateOf(game_.state) == ThrowState::Ready;
      const int power = game_.state.form.G0;
      game_.ClickGo();
      if (throwing) TellPowerTaken(power);
    });
  });

  bRETRY_ = new QPushButton(QStringLiteral("RETRY!"), client);
  bRETRY_->setObjectName(QStringLiteral("bRETRY"));
  bRETRY_->setGeometry(Pixels(layout::bRETRY));
  // The cancel button: Esc presses it at once, and only while it is shown.
  auto* esc = new QShortcut(QKeySequence(Qt::Key_Escape), bRETRY_);
  esc->setContext(Qt::WindowShortcut);
  connect(esc, &QShortcut::activated, bRETRY_, [this] {
    if (bRETRY_->isVisible()) bRETRY_->click();
  });
  bRETRY_->setAutoDefault(true);  // with the focus, Enter presses it as Space does
  bRETRY_->installEventFilter(this);
  bRETRY_->hide();
  connect(bRETRY_, &QPushButton::clicked, this, [this] { Handle([this] { game_.AbandonThrow(); }); });

  // The buttons' captions start in the system font at 13.5 points, bold.
  QFont buttonFont = QApplication::font();
  buttonFont.setPointSizeF(13.5);
  buttonFont.setBold(true);
  buttonFont.setItalic(false);
  bGO_->setFont(buttonFont);
  bRETRY_->setFont(buttonFont);

  G0_ = new Gauge(layout::kG0Max, QColor(255, 255, 0), QColor(0, 0, 0), client);
  G0_->setObjectName(QStringLiteral("G0"));
  G0_->setGeometry(Pixels(layout::G0));
  G0_->setValue(50);

  Stone_ = new QLabel(client);
  Stone_->setObjectName(QStringLiteral("Stone"));
  Stone_->setGeometry(Pixels(layout::Stone));

  for (int i = 0; i < kPointCount; ++i) {
    ClickPoint_[i] = new ClickPoint(i, client);
    ClickPoint_[i]->setObjectName(QStringLiteral("ClickPoint_%1").arg(i));
    ClickPoint_[i]->setGeometry(Pixels(layout::ClickPoint(i)));
    connect(ClickPoint_[i], &ClickPoint::pressed, this, [this](int k) { Handle([this, k] { game_.SweepPress(k); }); });
    connect(ClickPoint_[i], &ClickPoint::released, this,
            [this](int k) { Handle([this, k] { game_.SweepRelease(k); }); });
  }
  bGO_->setFocus();
}

// Creates a menu item and files it in actions_ under its name, where action() and the functions
// that set the marks look it up. Names must be unique, since a second item of the same name would
// replace the first in the map. The command runs as given, so one that changes the game state has
// to wrap itself in Handle.
QAction* Form1::AddItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut,
                        std::function<void()> command) {
  QAction* item = menu->addAction(caption);
  item->setObjectName(name);
  if (!shortcut.isEmpty()) {
    item->setShortcut(shortcut);
    item->setShortcutContext(Qt::WindowShortcut);
  }
  connect(item, &QAction::triggered, this, [command = std::move(command)] { command(); });
  actions_[name] = item;
  return item;
}

void Form1::BuildMenus() {
  QMenuBar* bar = menuBar();
  QMenu* mGame = bar->addMenu(QStringLiteral("&Game"));
  mGame->menuAction()->setObjectName(QStringLiteral("mGame"));
  const char* levelNames[] = {"mEasy", "mColdDay", "mHard", "mWild"};
  const char* levelCaptions[] = {"Level:&1 Easy", "Level:&2 ColdDay", "Level:&3 Hard", "Level:&4 Wild"};
  const QKeySequence levelKeys[] = {QKeySequence(Qt::CTRL | Qt::Key_F1), QKeySequence(Qt::CTRL | Qt::Key_F2),
                                    QKeySequence(Qt::CTRL | Qt::Key_F3), QKeySequence(Qt::CTRL | Qt::Key_F4)};
  for (int n = 1; n <= 4; ++n) {
    QAction* item = AddItem(mGame, QLatin1String(levelNames[n - 1]), QLatin1String(levelCaptions[n - 1]),
                            levelKeys[n - 1], [this, n] { Handle([this, n] { game_.SelectLevel(n); }); });
    item->setCheckable(true);
    levelItems_[n - 1] = item;
  }
  mGame->addSeparator()->setObjectName(QStringLiteral("mSeparate"));
  AddItem(mGame, QStringLiteral("mHighScore"), QStringLiteral("High&Score..."), QKeySequence(Qt::CTRL | Qt::Key_H),
          [this] { Handle([this] { book_.ShowHighScoreTable(game_.state.CurrentLevel); }); });
  QMenu* mHighScoreUpload = mGame->addMenu(QStringLiteral("HighScore&Upload"));
  mHighScoreUpload->menuAction()->setObjectName(QStringLiteral("mHighScoreUpload"));
  AddItem(mHighScoreUpload, QStringLiteral("mSetBrowser"), QStringLiteral("Set &Browser"), {}, [this] { SetBrowser(); });
  AddItem(mHighScoreUpload, QStringLiteral("mSetNameMailUrl"), QStringLiteral("Set &Name/Mail/URL"), {},
          [this] { SetNameMailUrl(); });
  AddItem(mHighScoreUpload, QStringLiteral("mUpload"), QStringLiteral("&Upload"), QKeySequence(Qt::CTRL | Qt::Key_U),
          [this] { Upload(); });
  AddItem(mGame, QStringLiteral("mExit"), QStringLiteral("e&Xit"), QKeySequence(Qt::Key_F9), [this] {
    ShutDown();
    services_.quit();  // ends the program; no close handling follows
  });

  QMenu* mOption = bar->addMenu(QStringLiteral("&Option"));
  mOption->menuAction()->setObjectName(QStringLiteral("mOption"));
  QMenu* mSound = mOption->addMenu(QStringLiteral("&Sound"));
  mSound->menuAction()->setObjectName(QStringLiteral("mSound"));
  AddItem(mSound, QStringLiteral("mWave"), QStringLiteral("&Wave"), {}, [this] { SetSoundMode("WAVE"); })
      ->setCheckable(true);
  AddItem(mSound, QStringLiteral("mBeep"), QStringLiteral("&Beep"), {}, [this] { SetSoundMode("BEEP"); })
      ->setCheckable(true);
  AddItem(mSound, QStringLiteral("mNoSound"), QStringLiteral("&NoSound"), {}, [this] { SetSoundMode("NO"); })
      ->setCheckable(true);
  mSound->addSeparator()->setObjectName(QStringLiteral("SoundSeparete"));
  mSoundTest_ = mSound->addMenu(QStringLiteral("WaveSound&Test"));
  mSoundTest_->menuAction()->setObjectName(QStringLiteral("mSoundTest"));
  actions_[QStringLiteral("mSoundTest")] = mSoundTest_->menuAction();
  for (int n = 1; n <= 7; ++n)
    AddItem(mSoundTest_, QStringLiteral("mWST%1").arg(n), QStringLiteral("&%1").arg(n), {},
            [this, n] { sound_.PlaySound(n); });
  QMenu* mMusic = mOption->addMenu(QStringLiteral("&Music"));
  mMusic->menuAction()->setObjectName(QStringLiteral("mMusic"));
  AddItem(mMusic, QStringLiteral("mMidi"), QStringLiteral("&Midi"), {}, [this] { SetMusicMode("MIDI"); })
      ->setCheckable(true);
  AddItem(mMusic, QStringLiteral("mNoMusic"), QStringLiteral("&NoMusic"), {}, [this] { SetMusicMode("NO"); })
      ->setCheckable(true);
  QMenu* mLogo = mOption->addMenu(QStringLiteral("&Logo"));
  mLogo->menuAction()->setObjectName(QStringLiteral("mLogo"));
  AddItem(mLogo, QStringLiteral("mLogoYes"), QStringLiteral("&Yes"), {}, [this] { SetLogoMode("yes"); })
      ->setCheckable(true);
  AddItem(mLogo, QStringLiteral("mLogoPause"), QStringLiteral("&Pause"), {}, [this] { SetLogoMode("pause"); })
      ->setCheckable(true);
  AddItem(mLogo, QStringLiteral("mLogoNo"), QStringLiteral("&No"), {}, [this] { SetLogoMode("no"); })
      ->setCheckable(true);
  AddItem(mOption, QStringLiteral("mFont"), QStringLiteral("&Font..."), {}, [this] { ChooseFont(); });
  // Beyond the original's menus: the power gauge and the stone heard, for a player who cannot see them.
  AddItem(mOption, QStringLiteral("mAudibleGauge"), QStringLiteral("&Audible gauge"), {}, [this] {
    audibleGaugeChosen_ = true;
    SetAudibleGauge(actions_[QStringLiteral("mAudibleGauge")]->isChecked());
  })->setCheckable(true);

  QMenu* mHelp = bar->addMenu(QStringLiteral("&?"));
  mHelp->menuAction()->setObjectName(QStringLiteral("mHelp"));
  AddItem(mHelp, QStringLiteral("mContents"), QStringLiteral("&Contents"), QKeySequence(Qt::Key_F1), [this] {
    services_.help.WinHelp(this, helpFile_, HelpViewer::HELP_CONTENTS, 0);
  });
  AddItem(mHelp, QStringLiteral("mAbout"), QStringLiteral("&About..."), QKeySequence(Qt::SHIFT | Qt::Key_F1),
          [this] { About(); });

  // The marks and enabled items the window is created with; start-up replaces them from the settings.
  actions_[QStringLiteral("mWave")]->setChecked(true);
  actions_[QStringLiteral("mNoMusic")]->setChecked(true);
}

// Uses find because operator[] would insert an empty entry for an unknown name; such a name gives
// nullptr.
QAction* Form1::action(const QString& name) const {
  auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

// Searches all descendants by object name, which is why each element is named when it is built;
// nullptr if there is none.
QWidget* Form1::element(const QString& name) const { return findChild<QWidget*>(name); }

// The path for calls into the game: the operation changes game_.state, then Sync carries the
// changes to the widgets. A game call made outside it would stay unseen until the next Sync.
void Form1::Handle(const std::function<void()>& operation) {
  operation();
  Sync();
}

void Form1::Sync() {
  // Compares plain members with what the widgets were last given; a tick that moves one gauge touches one gauge.
  auto& f = game_.state.form;
  Form1View& s = shown_;
  const bool all = !shownValid_;
  shownValid_ = true;
  if (all || f.caption != s.caption) {
    setWindowTitle(Q(f.caption));
    s.caption = f.caption;
  }
  if (all || f.bGOCaption != s.bGOCaption) {
    bGO_->setText(Q(f.bGOCaption));
    s.bGOCaption = f.bGOCaption;
  }
  // The button coming into view is shown and given the focus before the other is hidden: a hidden button that
  // kept the focus would still take Space and Enter.
  const bool goChanged = all || f.bGOVisible != s.bGOVisible;
  const bool retryChanged = all || f.bRETRYVisible != s.bRETRYVisible;
  if (goChanged && f.bGOVisible) bGO_->setVisible(s.bGOVisible = true);
  if (retryChanged && f.bRETRYVisible) bRETRY_->setVisible(s.bRETRYVisible = true);
  if (f.focusRequest != FocusRequest::None) {
    QPushButton* target = f.focusRequest == FocusRequest::bGO ? bGO_ : bRETRY_;
    f.focusRequest = FocusRequest::None;
    target->setFocus();
  }
  if (goChanged && !f.bGOVisible) bGO_->setVisible(s.bGOVisible = false);
  if (retryChanged && !f.bRETRYVisible) bRETRY_->setVisible(s.bRETRYVisible = false);
  G0_->setValue(f.G0);  // the gauges compare and repaint themselves
  for (int i = 0; i < kPointCount; ++i) G1_[i]->setValue(f.G1[i]);
  if (all || f.stoneLeft != s.stoneLeft) {
    Stone_->move(f.stoneLeft / kTwipsPerPixel, TwipsToPixels(layout::Stone.top));
    sheet_->setStoneOffset(static_cast<int>(std::lround(StoneOffsetFromTarget(f))));
    s.stoneLeft = f.stoneLeft;
  }
  if (f.stonePicture >= 0 && f.stonePicture < 4 && (all || f.stonePicture != s.stonePicture)) {
    Stone_->setPixmap(StoneBmp(f.stonePicture));
    s.stonePicture = f.stonePicture;
  }
  for (int i = 0; i < kPointCount; ++i) {
    const ClickPointView& v = f.clickPoints[i];
    ClickPointView& shown = s.clickPoints[i];
    if (all || v.visible != shown.visible) ClickPoint_[i]->setVisible(shown.visible = v.visible);
    if (all || v.picture != shown.picture) {
      switch (v.picture) {
        case PointPicture::None: ClickPoint_[i]->clear(); break;
        case PointPicture::Arrow: ClickPoint_[i]->setPixmap(Arrow_); break;
        case PointPicture::Broom0: ClickPoint_[i]->setPixmap(broom(0)); break;
        case PointPicture::Broom1: ClickPoint_[i]->setPixmap(broom(1)); break;
      }
      shown.picture = v.picture;
    }
  }
  // Against the items themselves: choosing a checkable item flips its mark before the command runs.
  for (int i = 0; i < 4; ++i) {
    QAction* item = levelItems_[i];
    if (item->isEnabled() != f.levelItems[i].enabled) item->setEnabled(f.levelItems[i].enabled);
    if (item->isChecked() != f.levelItems[i].checked) item->setChecked(f.levelItems[i].checked);
  }
  auto syncTimer = [](QTimer& timer, const TimerView& v, bool held) {
    if (timer.interval() != v.interval) timer.setInterval(v.interval);
    const bool run = v.running && !held;
    if (run && !timer.isActive()) timer.start();
    if (!run && timer.isActive()) timer.stop();
  };
  syncTimer(Timer0_, f.Timer0, false);
  syncTimer(Timer1_, f.Timer1, runHolds_ > 0);
  audibleGauge_.Follow(f);
}

void Form1::HoldingTheRun(const std::function<void()>& whileHeld) {
  ++runHolds_;
  Sync();  // the run timer stops; what shows is the sheet as it stands, e.g. the stone against the back line
  whileHeld();
  --runHolds_;
  Sync();  // and starts again if the game still runs
}

void Form1::ShowMessage(const Message& message) {
  HoldingTheRun([&] { services_.presenter.ShowMessage(message); });
}

// ---- Start-up and shutdown ----

void Form1::Load() {
  settings_.LogoMode = ParseLogoOption(services_.commandLine);
  const std::string& dir = services_.ProgramDir;
  helpFile_ = dir + "vormika.hlp";
  UploadPagePath_ = vormika::UploadPagePath(dir);
  game_.InitGame();
  // A missing sound plays as silence; whoever started the program is told which file it is.
  for (int n = 1; n <= SoundSystem::kEffectCount; ++n) ReportIfUnreadable(sound_.WaveFile(n));
  for (int n = 1; n <= SoundSystem::kPieceCount; ++n) ReportIfUnreadable(sound_.MidiFile(n));
  const IniSnapshot ini = services_.ini.Load();  // one read; every key below comes from this copy
  book_.Problems().LoadFinished(ini.State());
  services_.ini.RemoveLeftoversAtStart();
  // The keys other than the high scores, each missing one keeping what the window was created with.
  const QFont created = bGO_->font();
  settings_.font = {created.family().toStdString(), created.pointSizeF(), created.bold(), created.italic()};
  const std::string fileLogo = ReadSettings(ini, settings_, upload_);
  PlaceWindow();
  ReadHighScoreScores(table_, ini);
  game_.ApplyUnlockedLevels();
  ReadHighScoreDates(table_, ini);
  ReadHighScoreTimes(table_, ini);
  SetSoundMarks();
  SetMusicMarks();
  ApplyFont();
  const auto candidates = DefaultBrowserCandidates();
  for (int i = 0; i < 4; ++i) upload_.BrowserPaths[i + 1] = candidates[i];
  game_.SetUpIceTemperatures();
  onFile_ = SettingsAsRead(ini, settings_, fileLogo, table_, upload_);
  SetLogoMarks();
  Sync();
  // On by default while a screen reader runs; asked after the first paint, and answered without waiting for it.
  AskWhetherAScreenReaderRuns(this, services_.ProgramDir, [this](bool running) {
    if (!audibleGaugeChosen_) SetAudibleGauge(running);
  });
  if (settings_.LogoMode != "no") {
    sound_.PlaySound(6);
    ShowLogo();
  }
}

void Form1::PlaceWindow() {
  // TOP and LEFT are the frame's outer corner. Qt asks the window manager for the frame's corner only when the
  // window's size is settled before it is moved; otherwise X11 gets the client area's corner and the window creeps.
  if (layout()) layout()->activate();
  adjustSize();
  // size() covers the window without its frame, so the expected margins are added to get the outer
  // size for the placing. The top margin is passed separately as well.
  const QMargins frame = ExpectedFrameMargins(nullptr);
  const QPoint saved(TwipsToPixels(settings_.windowLeft), TwipsToPixels(settings_.windowTop));
  MoveFrameTo(this, ReachableFramePosition(saved, size().grownBy(frame), frame.top(), AvailableScreenAreas()));
}

void Form1::ShowLogo() {
  Zelvar logo(Q(settings_.LogoMode), services_.ProgramDir + "logo.png");
  logo.exec();
}

void Form1::ShutDown() {
  if (shutDownDone_) return;
  shutDownDone_ = true;
  // The frame's outer corner, the same point the start-up places.
  settings_.windowTop = frameGeometry().top() * kTwipsPerPixel;
  settings_.windowLeft = frameGeometry().left() * kTwipsPerPixel;
  book_.Problems().SaveFinished(SaveSettings(settings_, table_, upload_, services_.ini, onFile_), SaveOccasion::ShutDown);
  services_.help.WinHelp(this, helpFile_, HelpViewer::HELP_QUIT, 0);
  sound_.CloseDevices();
}

void Form1::setVisible(bool visible) {
  if (!visible || shownOnce_) return QMainWindow::setVisible(visible);
  shownOnce_ = true;
  // Qt applies a -qwindowgeometry size to the first window shown, within its smallest and largest size: for that
  // moment the largest is the window's own size (the smallest already is), so a huge request changes nothing.
  // The border stays free to drag afterwards.
  if (layout()) layout()->activate();
  adjustSize();
  const QSize largest = maximumSize();
  setMaximumSize(size());
  QMainWindow::setVisible(true);
  setMaximumSize(largest);
}

void Form1::closeEvent(QCloseEvent* event) {
  ShutDown();
  event->accept();
}

namespace {

// The sweeping point of a digit key from the main row or the keypad, -1 for any other key. A key the system
// repeats while it is held is no new press.
int SweepPointOf(const QKeyEvent* event) {
  if (event->isAutoRepeat()) return -1;
  // Keypad digits carry KeypadModifier, so that one is ignored. With any other modifier the key is
  // not a sweep, so Ctrl+1, for example, goes on to the normal handling.
  if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return -1;
  const int key = event->key();
  // Qt's digit key codes equal the ASCII characters, so the cast turns Key_5 into '5'.
  return key >= Qt::Key_0 && key <= Qt::Key_9 ? SweepPointOfKey(static_cast<char>(key)) : -1;
}

}  // namespace

// A sweeping key ends here and other keys go to the base class.
void Form1::keyPressEvent(QKeyEvent* event) {
  if (const int k = SweepPointOf(event); k >= 0) return Handle([this, k] { game_.SweepKeyPress(k); });
  QMainWindow::keyPressEvent(event);
}

// A held key can also send repeated releases. SweepPointOf turns those down, so the sweep ends
// only when the key is really let go.
void Form1::keyReleaseEvent(QKeyEvent* event) {
  if (const int k = SweepPointOf(event); k >= 0) return Handle([this, k] { game_.SweepKeyRelease(k); });
  QMainWindow::keyReleaseEvent(event);
}

bool Form1::eventFilter(QObject* watched, QEvent* event) {
  // Qt's buttons act on Space and Enter whenever they hold the focus, shown or not; a hidden or disabled button
  // takes no key.
  if ((watched == bGO_ || watched == bRETRY_) &&
      (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
    auto* button = static_cast<QWidget*>(watched);
    if (!button->isVisible() || !button->isEnabled()) return true;
    // A held Enter presses a Qt button again at every repeat: GO! would pass the repeats on to the RETRY! it
    // has just focused, and SET! to GO!. A key held down presses these buttons once. The X server repeats a key
    // as a release and a press at the same instant of its clock; on a busy machine Qt may take the pair for a
    // real one, so there the instant tells a repeat too.
    const auto* key = static_cast<QKeyEvent*>(event);
    if (event->type() == QEvent::KeyRelease) {
      lastRelease_ = {key->key(), key->timestamp()};
    } else if (key->isAutoRepeat() ||
               (xServerClock_ && key->key() == lastRelease_.key && key->timestamp() == lastRelease_.time)) {
      return true;
    }
  }
  return QMainWindow::eventFilter(watched, event);
}

void Form1::changeEvent(QEvent* event) {
  // There is no maximise box; a window manager that maximises anyway is undone.
  if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMaximized))
    setWindowState(windowState() & ~Qt::WindowMaximized);
  QMainWindow::changeEvent(event);
}

// ---- Option and help menus ----

void Form1::ApplyFont() {
  // Each button's current font is passed along as the base for the choice. The about box is not
  // updated here, since it takes settings_.font each time it opens.
  const FontChoice& choice = settings_.font;
  for (QPushButton* button : {bGO_, bRETRY_}) button->setFont(FontOf(choice, button->font()));
}

// A mode without a set of marks leaves the menu as it is. The sound test submenu is shown or
// hidden along with the marks.
void Form1::SetSoundMarks() {
  if (auto marks = SoundMenuMarksFor(settings_.SoundMode)) {
    actions_[QStringLiteral("mWave")]->setChecked(marks->mWave);
    actions_[QStringLiteral("mBeep")]->setChecked(marks->mBeep);
    actions_[QStringLiteral("mNoSound")]->setChecked(marks->mNoSound);
    mSoundTest_->menuAction()->setVisible(marks->mSoundTestVisible);
  }
}

void Form1::SetMusicMarks() {
  if (auto marks = MusicMenuMarksFor(settings_.MusicMode)) {
    actions_[QStringLiteral("mMidi")]->setChecked(marks->mMidi);
    actions_[QStringLiteral("mNoMusic")]->setChecked(marks->mNoMusic);
  }
}

void Form1::SetLogoMarks() {
  const std::string& mode = settings_.LogoMode;
  if (mode != "yes" && mode != "pause" && mode != "no") return;  // an unknown mode changes no mark
  const std::pair<const char*, const char*> items[] = {{"mLogoYes", "yes"}, {"mLogoPause", "pause"}, {"mLogoNo", "no"}};
  // Exactly one of the three compares equal, so the other two lose their marks.
  for (auto [name, itemMode] : items) actions_[QLatin1String(name)]->setChecked(mode == itemMode);
}

// These marks are not part of the game state, so they are set directly and need no Sync. The
// setting is handed over for saving in ShutDown.
void Form1::SetSoundMode(const char* mode) {
  settings_.SoundMode = mode;
  SetSoundMarks();
}

void Form1::SetMusicMode(const char* mode) {
  settings_.MusicMode = mode;
  SetMusicMarks();
}

// The logo is shown only from Load, so a new choice makes no difference to the window already
// open.
void Form1::SetLogoMode(const char* mode) {
  settings_.LogoMode = mode;
  SetLogoMarks();
}

// The focus goes from GO! to RETRY!, and a reader reads out what RETRY! says: first of it, the power taken.
void Form1::TellPowerTaken(int power) {
  powerTaken_ = power;
  static const QString kTaken = QStringLiteral(" taken. ");
  QString about = bRETRY_->accessibleDescription();
  if (about.startsWith(QLatin1String("Power ")) && about.contains(kTaken)) about = about.mid(about.indexOf(kTaken) + kTaken.size());
  bRETRY_->setAccessibleDescription(QStringLiteral("Power %1%2%3").arg(power).arg(kTaken, about).trimmed());
}

void Form1::SetAudibleGauge(bool on) {
  actions_[QStringLiteral("mAudibleGauge")]->setChecked(on);
  audibleGauge_.SetOn(on);
  audibleGauge_.Follow(game_.state.form);
}

void Form1::About() {
  // A throw in progress does not advance behind the box.
  HoldingTheRun([this] {
    const QPoint position(pos().x() * kTwipsPerPixel, pos().y() * kTwipsPerPixel);
    Ver box(position, settings_.font, services_.ProgramDir + "icon.png", this);
    box.exec();
  });
}

void Form1::ChooseFont() {
  // The dialog opens on the buttons' font, named by the face actually drawn: a generic name such as "Sans Serif"
  // is not in the dialog's list, and the dialog would open on another face in its regular weight.
  QFont initial = FontOf(settings_.font, bGO_->font());
  initial.setFamily(QFontInfo(initial).family());
  QFontDialog dialog(this);
  dialog.setObjectName(QStringLiteral("CMDialog1"));
  dialog.setCurrentFont(initial);
  if (dialog.exec() != QDialog::Accepted) return;  // cancel changes nothing
  const QFont chosen = dialog.selectedFont();
  // Sizes are fractional, so they count as equal within a hundredth of a point rather than by an
  // exact comparison.
  if (chosen.family() == initial.family() && std::abs(chosen.pointSizeF() - initial.pointSizeF()) < 0.01 &&
      chosen.bold() == initial.bold() && chosen.italic() == initial.italic())
    return;  // OK without a change keeps the choice as it was, face name included
  QApplication::setOverrideCursor(Qt::WaitCursor);
  settings_.font.faceName = chosen.family().toStdString();
  // A larger size is cut down: 96 points are stored as 72.
  settings_.font.size = std::min(chosen.pointSizeF(), 72.0);  // the largest size offered
  settings_.font.bold = chosen.bold();
  settings_.font.italic = chosen.italic();
  ApplyFont();
  QApplication::restoreOverrideCursor();
}

// UploadPagePath_ is set in Load, so Load must have run before this command is used.
void Form1::Upload() { RunUpload(table_, upload_, UploadPagePath_, services_.launcher, *this); }

void Form1::SetBrowser() {
  // The window passes itself as the message port, so the dialog's messages go through ShowMessage
  // and hold the run while they are up.
  SetBrows dialog(upload_, *this, services_.beep, Q(services_.programFileName), this);
  dialog.exec();
}

void Form1::SetNameMailUrl() {
  // The result of exec() is not needed: the dialog writes to upload_ itself, and only on OK.
  SetName dialog(upload_, this);
  dialog.exec();
}

}  // namespace vormika
