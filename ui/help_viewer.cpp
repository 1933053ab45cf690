// Our help viewer: shows the help document shipped beside the program, in a window of its own.
#include "ui/help_viewer.h"

#include <QFile>
#include <QWidget>

#include "ui/help_window.h"
#include "ui/screen_place.h"

namespace vormika {

HelpViewer::HelpViewer() = default;

HelpViewer::~HelpViewer() = default;

namespace {
// The smallest help worth reading beside the game: a few lines of a paragraph.
constexpr QSize kSmallestHelp(320, 200);
}  // namespace

void PlaceHelpWindow(QWidget& help, const QWidget* owner) {
  const QWidget* main = owner ? owner->window() : nullptr;
  const QRect area = AvailableAreaOf(main);
  const QMargins frame = WideFrameMargins(main);
  // As large as designed, but never larger than the screen.
  help.resize(help.size().boundedTo(area.size().shrunkBy(frame)));
  const QSize outer = help.size().grownBy(frame);
  if (!main) return MoveFrameTo(&help, CentredIn(outer, area));
  // Beside the window that asked, so the help does not cover the game: to its right, below it, to its left or
  // above it, whichever the screen holds first; else as near its right as the screen allows.
  const QRect game = main->frameGeometry();
  const QPoint places[] = {game.topRight() + QPoint(9, 0), game.bottomLeft() + QPoint(0, 9),
                           game.topLeft() - QPoint(outer.width() + 8, 0),
                           game.topLeft() - QPoint(0, outer.height() + 8)};
  for (const QPoint& at : places)
    if (area.contains(QRect(at, outer))) return MoveFrameTo(&help, at);
  // No side holds the help at its full size: it is made smaller to fit the roomiest side that holds a readable
  // help, rather than laid over the game.
  const QRect sides[] = {QRect(QPoint(game.right() + 10, area.top()), area.bottomRight()),
                         QRect(QPoint(area.left(), game.bottom() + 10), area.bottomRight()),
                         QRect(area.topLeft(), QPoint(game.left() - 9, area.bottom())),
                         QRect(area.topLeft(), QPoint(area.right(), game.top() - 9))};
  const QSize smallest = kSmallestHelp.grownBy(frame);
  QRect best;
  for (int i = 0; i < 4; ++i) {
    const QRect& side = sides[i];
    const QSize fits = outer.boundedTo(side.size());
    if (fits.width() < smallest.width() || fits.height() < smallest.height()) continue;
    if (fits.width() * fits.height() <= best.width() * best.height()) continue;
    // Level with the game along the side, and against it: right, below, left, above.
    QPoint at = InsideArea(QRect(game.topLeft(), fits), side);
    if (i == 0) at.setX(side.left());
    if (i == 1) at.setY(side.top());
    if (i == 2) at.setX(side.right() + 1 - fits.width());
    if (i == 3) at.setY(side.bottom() + 1 - fits.height());
    best = QRect(at, fits);
  }
  if (best.isValid()) {
    help.resize(best.size().shrunkBy(frame));
    return MoveFrameTo(&help, best.topLeft());
  }
  MoveFrameTo(&help, InsideArea(QRect(places[0], outer), area));
}

int HelpViewer::WinHelp(QWidget* owner, const QString& helpFile, int command, long data) {
  return WinHelp(owner, QFile::encodeName(helpFile).toStdString(), command, data);
}

int HelpViewer::WinHelp(QWidget* owner, const std::string& helpFile, int command, long /*data*/) {
  switch (command) {
    case HELP_CONTENTS:
      if (!window_) {
        window_ = std::make_unique<HelpWindow>();
        PlaceHelpWindow(*window_, owner);
      }
      window_->ShowDocument(helpFile);
      window_->show();
      window_->raise();
      window_->activateWindow();
      return 1;
    case HELP_QUIT:
      window_.reset();
      return 1;
    default:
      return 0;
  }
}

bool HelpViewer::IsOpen() const { return window_ && window_->isVisible(); }

QWidget* HelpViewer::window() const { return IsOpen() ? window_.get() : nullptr; }

}  // namespace vormika
