// The accessible names and descriptions of every window, in one table so they read alike.
#include "ui/accessible_names.h"

#include <QMenuBar>
#include <QString>
#include <QWidget>
#include <cstring>

namespace vormika {
namespace {

struct AccessibleRow {
  const char* window;       // the window's class
  const char* element;      // object name; "" the window itself; ending in "_" an indexed array
  const char* name;         // nullptr keeps the name Qt takes from the caption; %1 is the array index from 1
  const char* description;  // %1 as in name
};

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

QString Filled(const char* text, int number) {
  const QString s = QString::fromUtf8(text);
  return number > 0 && s.contains(QLatin1String("%1")) ? s.arg(number) : s;
}

void Apply(QWidget* widget, const AccessibleRow& row, int number) {
  if (row.name) widget->setAccessibleName(Filled(row.name, number));
  widget->setAccessibleDescription(Filled(row.description, number));
}

}  // namespace

void NameAccessibleElements(QWidget* window) {
  const char* windowClass = window->metaObject()->className();
  for (const AccessibleRow& row : kRows) {
    if (std::strcmp(row.window, windowClass) != 0) continue;
    const QString element = QString::fromUtf8(row.element);
    if (element.isEmpty()) {
      Apply(window, row, 0);
    } else if (element.endsWith(QLatin1Char('_'))) {
      for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->objectName().startsWith(element)) continue;
        bool isIndex = false;
        const int index = child->objectName().mid(element.size()).toInt(&isIndex);
        if (isIndex) Apply(child, row, index + 1);
      }
    } else if (QWidget* child = window->findChild<QWidget*>(element)) {
      Apply(child, row, 0);
    }
  }
  if (auto* bar = window->findChild<QMenuBar*>(QString(), Qt::FindDirectChildrenOnly); bar && bar->accessibleName().isEmpty()) {
    bar->setAccessibleName(QStringLiteral("Menu bar"));
    bar->setAccessibleDescription(QStringLiteral("The Game, Option and ? menus"));
  }
}

}  // namespace vormika
