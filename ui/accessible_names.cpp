// The accessible names and descriptions of every window, in one table so they read alike.
#include "ui/accessible_names.h"

#include "ui/accessible_interfaces.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QSet>
#include <QString>
#include <QWidget>
#include <cstring>

namespace vormika {
namespace {

// Rows are matched by text against the running window and its children: `window` must equal the
// meta-object's class name in full, namespace included, and `element` is compared with object
// names. A renamed class or widget therefore loses its texts without a compile error, so change
// the row along with it.
struct AccessibleRow {
  const char* window;       // the window's class
  const char* element;      // object name; "" the window itself; ending in "_" an indexed array
  const char* name;         // nullptr keeps the name Qt takes from the caption; %1 is the array index from 1
  const char* description;  // %1 as in name
};

// A window's rows need not stand together, since the whole table is scanned for each window. If
// two rows fit the same widget, the later one overwrites the description, and the name too unless
// its own name is nullptr.
constexpr AccessibleRow kRows[] = {
    {"vormika::Form1", "", nullptr, "Curling target game: throw the stone and sweep it onto the target"},
    {"vormika::Form1", "client", "Curling sheet",
     "The ice with the stone, the sweeping points, the ice temperatures and the target"},
    {"vormika::Form1", "bGO", nullptr, "GO! throws the stone at the power gauge's value; SET! readies the next throw"},
    {"vormika::Form1", "bRETRY", nullptr, "Gives the running throw up (Esc)"},
    {"vormika::Form1", "G0", "Power gauge", "The stone's starting speed when GO! is pressed; it swings from 50 to 500"},
    {"vormika::Form1", "G1_", "Ice temperature %1",
     "Temperature of the ice under sweeping point %1, 0 to 100; warmer ice slows the stone less"},
    {"vormika::Form1", "Stone", "Stone", "The curling stone; it slides to the right"},
    {"vormika::Form1", "ClickPoint_", "Sweeping point %1",
     "Press and release a mouse button here to sweep the ice ahead of the stone"},
    {"vormika::Form1", "Mato", "Target", "The target's rings; a stone stopped on their centre scores 1000"},
    {"vormika::Form1", "Ice", "Ice sheet", "The ice; its right end is the back line, a foul for a moving stone"},

    {"vormika::Ver", "", "About VORMIKA", "The program's name and version"},
    {"vormika::Ver", "Image1", "Program icon", "A curling stone"},
    {"vormika::Ver", "Label1_0", nullptr, "Program name"},
    {"vormika::Ver", "Label1_2", nullptr, "Version"},
    {"vormika::Ver", "Label1_1", nullptr, "Notice"},
    {"vormika::Ver", "Command1", nullptr, "Closes the about box"},

    {"vormika::Zelvar", "", "VORMIKA logo", "Click to close the logo and start the game"},
    {"vormika::Zelvar", "Image1", "VORMIKA logo", "Click to close the logo"},

    {"vormika::SetName", "", nullptr, "The name, mail address and home page sent with the high scores"},
    {"vormika::SetName", "Label1_", nullptr, "Caption of the text box below"},
    {"vormika::SetName", "tName", "Your Name", "The name shown with your high scores"},
    {"vormika::SetName", "tMail", "Your Mail Address", "The mail address sent with your high scores"},
    {"vormika::SetName", "tURL", "Your HomePage URL", "The home page address sent with your high scores"},
    {"vormika::SetName", "bOK", nullptr, "Keeps the name, mail address and URL"},
    {"vormika::SetName", "bCansel", nullptr, "Closes without changing anything"},

    {"vormika::SetBrows", "", nullptr, "Choose the web browser program that opens the upload page"},
    {"vormika::SetBrows", "Bname", "Browser location", "The browser program chosen"},
    {"vormika::SetBrows", "Drive1", "Drive", "The drive whose folders are listed"},
    {"vormika::SetBrows", "Dir1", "Folders", "The folder whose programs are listed"},
    {"vormika::SetBrows", "File1", "Programs", "The programs in the chosen folder; click one to choose it"},
    {"vormika::SetBrows", "bOK", nullptr, "Keeps the chosen browser"},
    {"vormika::SetBrows", "bCancel", nullptr, "Closes without changing the browser"},

    {"vormika::HelpWindow", "", nullptr, "The game's help, in Japanese and in English"},
    {"vormika::HelpWindow", "HelpText", "Help text",
     "The help document; its links lead to its sections and to the other language"},
};

// What each menu command does, by the command's object name; its caption is its name. A submenu's popup takes the
// caption and description of the command that opens it. The status tip is what a screen reader gets as description.
struct MenuRow {
  const char* command;  // ending in "%1": the sound test's numbered commands
  const char* description;
};

// The first fitting row wins here. The number in "mWST%1" is passed on as it stands: "mWST3" is
// described as "Plays sound effect 3", with no shift by one as for the arrays in kRows.
constexpr MenuRow kMenuRows[] = {
    {"mGame", "Choose the level, see the high scores, upload them, or leave the game"},
    {"mEasy", "Plays level 1, Easy: the whole ice at temperature 50"},
    {"mColdDay", "Plays level 2, ColdDay: colder ice, one temperature drawn for the whole sheet"},
    {"mHard", "Plays level 3, Hard: cold ice as on ColdDay and a faster game"},
    {"mWild", "Plays level 4, Wild: temperatures that zigzag along the ice, the fastest game and power gauge"},
    {"mHighScore", "Shows the best three results of the current level"},
    {"mHighScoreUpload", "Send the high scores to the high-score station on the web"},
    {"mSetBrowser", "Chooses the web browser that opens the upload page"},
    {"mSetNameMailUrl", "Sets the name, mail address and home page sent with the high scores"},
    {"mUpload", "Writes the upload page with the high scores and opens it in the browser"},
    {"mExit", "Saves the settings and ends the game"},
    {"mOption", "Sound, music, logo, font and audible gauge settings"},
    {"mSound", "How the game's sound effects are played"},
    {"mWave", "Plays the sound effects as wave sounds"},
    {"mBeep", "Plays a beep in place of each sound effect"},
    {"mNoSound", "Plays no sound effects"},
    {"mSoundTest", "The seven sound effects; each command plays one, to try it"},
    {"mWST%1", "Plays sound effect %1"},
    {"mMusic", "Whether the game plays its music"},
    {"mMidi", "Plays the game's music"},
    {"mNoMusic", "Plays no music"},
    {"mLogo", "Whether the logo shows when the game starts"},
    {"mLogoYes", "Shows the logo when the game starts"},
    {"mLogoPause", "Shows the logo at the start until it is clicked"},
    {"mLogoNo", "Starts without the logo"},
    {"mFont", "Chooses the font of the buttons and the about box"},
    {"mAudibleGauge",
     "Plays the swinging power gauge as a tone that rises with the power, and a tick as the stone passes each "
     "sweeping point"},
    {"mHelp", "The help and the about box"},
    {"mContents", "Opens the game's help"},
    {"mAbout", "Shows the program's name and version"},
};

// Collects the commands into a set, so one reached through several menus is handled once, then
// gives each the description of its row. Commands without a row, such as unnamed separators, keep
// what they have.
void DescribeMenuCommands(QWidget* window) {
  // A popup's own command need not be the popup's child: gather the commands from the menus that show them.
  QSet<QAction*> commands;
  for (QMenuBar* bar : window->findChildren<QMenuBar*>())
    for (QAction* command : bar->actions()) commands << command;
  for (QMenu* menu : window->findChildren<QMenu*>())
    for (QAction* command : menu->actions()) commands << command;
  for (QAction* command : commands) {
    const QString name = command->objectName();
    for (const MenuRow& row : kMenuRows) {
      const QString pattern = QString::fromUtf8(row.command);
      QString description;
      // For a numbered row the marker is cut off and the rest of the object name must parse as a
      // whole number. "mWST" alone or "mWSTx" leaves isNumber false, so the description stays
      // empty and the search goes on.
      if (pattern.endsWith(QLatin1String("%1"))) {
        const QString prefix = pattern.chopped(2);
        bool isNumber = false;
        const int number = name.startsWith(prefix) ? name.mid(prefix.size()).toInt(&isNumber) : 0;
        if (isNumber) description = QString::fromUtf8(row.description).arg(number);
      } else if (name == pattern) {
        description = QString::fromUtf8(row.description);
      }
      // An empty description doubles as the sign that this row did not fit, so a row with an empty
      // text would never take effect.
      if (description.isEmpty()) continue;
      // AccessibleMenuCommand::text() reads the status tip first when asked for a description, and
      // the command's "what's this" text only if the tip is empty.
      command->setStatusTip(description);
      // The popup is a widget of its own and does not follow its command, so it gets copies. They
      // are taken from the caption as it is now; a caption changed later needs another call.
      if (QMenu* popup = command->menu()) {
        popup->setAccessibleName(WithoutMnemonic(command->text()));
        popup->setAccessibleDescription(description);
      }
      break;
    }
  }
}

// A number of 0 means "no index" and leaves the text untouched. The check for the marker matters
// because QString::arg() warns when there is nothing to replace. Filled("Sweeping point %1", 3)
// gives "Sweeping point 3".
QString Filled(const char* text, int number) {
  const QString s = QString::fromUtf8(text);
  return number > 0 && s.contains(QLatin1String("%1")) ? s.arg(number) : s;
}

void Apply(QWidget* widget, const AccessibleRow& row, int number) {
  if (row.name) widget->setAccessibleName(Filled(row.name, number));
  widget->setAccessibleDescription(Filled(row.description, number));
}

}  // namespace

// Fills in the names and descriptions of `window` and the children it has at this moment, so the
// widgets must exist and carry their object names before the call. Running it again is harmless:
// it sets the same texts, and the interfaces' factory is installed only once.
void NameAccessibleElements(QWidget* window) {
  InstallAccessibleInterfaces(window);
  const char* windowClass = window->metaObject()->className();
  for (const AccessibleRow& row : kRows) {
    // Compares the characters, as the two pointers come from different places and need not be
    // equal for equal names.
    if (std::strcmp(row.window, windowClass) != 0) continue;
    const QString element = QString::fromUtf8(row.element);
    if (element.isEmpty()) {
      Apply(window, row, 0);
    } else if (element.endsWith(QLatin1Char('_'))) {
      // The search goes through all levels below the window. With the row "G1_", a child "G1_4"
      // has index 4 and becomes "Ice temperature 5"; a child whose ending is not a number is
      // passed over.
      for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->objectName().startsWith(element)) continue;
        bool isIndex = false;
        const int index = child->objectName().mid(element.size()).toInt(&isIndex);
        // Object names count from 0 and the spoken texts from 1. The shift also keeps the first
        // element's number above 0, which Filled() would take for no index.
        if (isIndex) Apply(child, row, index + 1);
      }
    } else if (QWidget* child = window->findChild<QWidget*>(element)) {
      Apply(child, row, 0);
    }
  }
  // Only a menu bar directly under the window counts, and one that already has an accessible name
  // keeps both its name and its description.
  if (auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly); bar && bar->accessibleName().isEmpty()) {
    bar->setAccessibleName(QStringLiteral("Menu bar"));
    bar->setAccessibleDescription(QStringLiteral("The Game, Option and ? menus"));
  }
  // Runs whatever the window's class, because menu rows are found by command name alone; in a
  // window without menus it does nothing.
  DescribeMenuCommands(window);
}

// Puts off the naming until a client is there to hear it. The interfaces go in at once, since the
// factory they install is also what notices a client's first question about a waiting window and
// prepares that window before answering.
void NameAccessibleElementsWhenAsked(QWidget* window) {
  InstallAccessibleInterfaces(window);
  // If a client is already active, the naming happens inside this call, so call it only once the
  // window's widgets are built. Otherwise the window waits in a list that holds it weakly, and one
  // destroyed in the meantime is skipped.
  PrepareForReaders(window, NameAccessibleElements);
}

}  // namespace vormika
