// Keeping windows where the player can see and reach them.
#include "ui/screen_place.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <climits>
#include <cstdlib>

namespace vormika {

namespace {

// value within low..high; low when the range is empty (a window wider than the screen).
int ClampInto(int value, int low, int high) { return high < low ? low : std::clamp(value, low, high); }

}  // namespace

QPoint ReachableFramePosition(QPoint at, QSize frameSize, int titleHeight, const QList<QRect>& screens) {
  const int width = std::max(frameSize.width(), 1);
  const int grip = std::min(kTitleGrip, width);
  const int title = std::max(titleHeight, 1);
  QPoint best = at;
  long bestDistance = LONG_MAX;
  for (const QRect& s : screens) {
    if (s.isEmpty()) continue;
    // The title bar's top may run from the screen's top to where the bar just fits above its bottom; its left
    // from where `grip` of it still shows at the screen's left edge to where `grip` shows at the right edge.
    const int y = ClampInto(at.y(), s.top(), s.bottom() + 1 - title);
    const int x = ClampInto(at.x(), s.left() - width + grip, s.right() + 1 - grip);
    const long distance = std::labs(long(x) - at.x()) + std::labs(long(y) - at.y());
    if (distance == 0) return at;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = {x, y};
    }
  }
  return best;
}

QPoint InsideArea(const QRect& frame, const QRect& area) {
  const int x = std::max(std::min(frame.x(), area.right() + 1 - frame.width()), area.left());
  const int y = std::max(std::min(frame.y(), area.bottom() + 1 - frame.height()), area.top());
  return {x, y};
}

QPoint CentredIn(QSize frameSize, const QRect& area) {
  return {area.x() + (area.width() - frameSize.width()) / 2, area.y() + (area.height() - frameSize.height()) / 2};
}

QList<QRect> AvailableScreenAreas() {
  QList<QRect> areas;
  for (const QScreen* screen : QGuiApplication::screens()) areas << screen->availableGeometry();
  return areas;
}

QRect AvailableAreaOf(const QWidget* window) {
  const QScreen* screen = window ? window->screen() : nullptr;
  if (!screen) screen = QGuiApplication::primaryScreen();
  return screen ? screen->availableGeometry() : QRect(0, 0, 800, 600);
}

QMargins ExpectedFrameMargins(const QWidget* shown) {
  if (shown && shown->isVisible()) {
    const QRect outer = shown->frameGeometry();
    const QRect inner = shown->geometry();
    if (outer != inner)
      return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
              outer.bottom() - inner.bottom()};
  }
  // The sides are taken thin: a frame guessed too wide would leave too little of a title bar on the screen.
  return {1, 28, 1, 4};
}

QMargins WideFrameMargins(const QWidget* shown) {
  const QMargins m = ExpectedFrameMargins(shown);
  return {std::max(m.left(), 8), m.top(), std::max(m.right(), 8), std::max(m.bottom(), 8)};
}

void MoveFrameTo(QWidget* window, QPoint frameTopLeft) {
  // Once the native window exists, Qt's move() places the client area until the frame is known; the window's own
  // frame position is what the window manager is asked for.
  if (QWindow* handle = window->windowHandle(); handle && window->testAttribute(Qt::WA_WState_Created))
    handle->setFramePosition(frameTopLeft);
  else
    window->move(frameTopLeft);
}

}  // namespace vormika
