// Our help viewer: shows the help document shipped beside the program, in a window of its own.
#include "ui/help_viewer.h"

#include <QWidget>

#include "ui/help_window.h"

namespace vormika {

HelpViewer::HelpViewer() = default;

HelpViewer::~HelpViewer() = default;

int HelpViewer::WinHelp(QWidget* owner, const QString& helpFile, int command, long /*data*/) {
  switch (command) {
    case HELP_CONTENTS:
      if (!window_) {
        window_ = std::make_unique<HelpWindow>();
        // Open beside the window that asked, so the help does not cover the game.
        if (owner) window_->move(owner->frameGeometry().topRight() + QPoint(8, 0));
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
