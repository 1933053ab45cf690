// Keeping windows where the player can see and reach them: on a screen, with a title bar to grab.
#pragma once

#include <QList>
#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace vormika {

// How much of a title bar must lie on a screen for the player to grab it with the mouse.
inline constexpr int kTitleGrip = 100;

// The frame's corner, moved just far enough that its title bar (titleHeight tall) lies on one of the screens:
// its whole height and at least kTitleGrip of its width (all of it when narrower). Kept as it is when it already does.
QPoint ReachableFramePosition(QPoint frameTopLeft, QSize frameSize, int titleHeight, const QList<QRect>& screens);

// The frame moved just far enough to lie wholly inside area; a frame larger than the area keeps its top-left inside.
QPoint InsideArea(const QRect& frame, const QRect& area);

// The frame centred in area.
QPoint CentredIn(QSize frameSize, const QRect& area);

// The usable area of every screen, in the coordinates Qt places windows by.
QList<QRect> AvailableScreenAreas();

// The usable area of the screen a window stands on (the primary screen without a window).
QRect AvailableAreaOf(const QWidget* window);

// The frame the window manager puts around our windows: that of `shown` when it is on screen with a frame,
// else a title bar and border as most window managers draw them.
QMargins ExpectedFrameMargins(const QWidget* shown);

// The same, with borders taken wide: for keeping a whole window inside the screen.
QMargins WideFrameMargins(const QWidget* shown);

// Places a top-level window's outer frame corner at `frameTopLeft`, before or after it is first shown.
void MoveFrameTo(QWidget* window, QPoint frameTopLeft);

}  // namespace vormika
