// Our help viewer: shows the help document shipped beside the program, in a window of its own.
#include "ui/help_viewer.h"

#include <QWidget>

#include "ui/help_window.h"
#include "ui/screen_place.h"

namespace vormika {

HelpViewer::HelpViewer() = default;

HelpViewer::~HelpViewer() = default;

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
  MoveFrameTo(&help, InsideArea(QRect(places[0], outer), area));
}

int HelpViewer::WinHelp(QWidget* owner, const QString& helpFile, int command, long /*data*/) {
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
