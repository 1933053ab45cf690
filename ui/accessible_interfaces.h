// Accessibility interfaces for the widgets whose stock ones do not tell a screen reader what the table names.
#pragma once

#include <QString>

#include <functional>

class QWidget;

namespace vormika {

// A caption as a reader says it, without its mnemonic marks: "e&Xit" is "eXit", "&&" a plain "&".
QString WithoutMnemonic(const QString& caption);

// Installs, once per process, the interfaces for menu commands (a description from the command's status tip) and
// for combo boxes (the accessible name as name, the current text as value), and gives `window`'s combo boxes ours.
void InstallAccessibleInterfaces(QWidget* window);

// Calls `prepare` for `window` once, the first time an interface of the window or of anything in it is asked for
// (a screen reader walking the tree, or a test), instead of while the window is built.
void PrepareWhenFirstAsked(QWidget* window, std::function<void(QWidget*)> prepare);

}  // namespace vormika
