// Accessibility interfaces for the widgets whose stock ones do not tell a screen reader what the table names.
#pragma once

#include <QString>

class QWidget;

namespace vormika {

// A caption as a reader says it, without its mnemonic marks: "e&Xit" is "eXit", "&&" a plain "&".
QString WithoutMnemonic(const QString& caption);

// Installs, once per process, the interfaces for menu commands (a description from the command's status tip) and
// for combo boxes (the accessible name as name, the current text as value), and gives `window`'s combo boxes ours.
void InstallAccessibleInterfaces(QWidget* window);

}  // namespace vormika
