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

// Calls `prepare` for `window` once an accessibility client (a screen reader) is active: at once if one is,
// else when one becomes active, or when it asks for an interface of anything in the window first.
void PrepareForReaders(QWidget* window, std::function<void(QWidget*)> prepare);

}  // namespace vormika
