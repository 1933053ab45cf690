// Talking to the X display the way a player and a window manager do: xdotool keys and activation, xprop, xwininfo.
#pragma once

#include <QString>
#include <QStringList>

namespace vormika::testing {

using WindowId = quint32;

// A program's standard output, once it has ended; the bound only keeps a hung tool from stopping the test.
QString Output(const QString& program, const QStringList& args, int timeoutMs = 60000);

// Real key presses through the X server, to whichever window has the input focus: "space", "ctrl+F2 Escape".
void Keys(const QString& keys);

// Asks the window manager to activate the window and waits until it has.
void ActivateWindow(WindowId window);

}  // namespace vormika::testing
