// Our help viewer: shows the help document shipped beside the program, in a window of its own.
#pragma once

#include <QString>
#include <memory>
#include <string>

class QWidget;

namespace vormika {

class HelpWindow;

class HelpViewer {
 public:
  enum Command { HELP_QUIT = 2, HELP_CONTENTS = 3 };
  HelpViewer();
  ~HelpViewer();
  // HELP_CONTENTS opens (or raises) the window on the document; HELP_QUIT closes it. Returns 1.
  // helpFile: the bytes of its path.
  int WinHelp(QWidget* owner, const std::string& helpFile, int command, long data);
  int WinHelp(QWidget* owner, const QString& helpFile, int command, long data);
  bool IsOpen() const;
  QWidget* window() const;  // the open help window, or nullptr

 private:
  std::unique_ptr<HelpWindow> window_;
};

// Sizes and places the help window wholly on the screen of `owner`, beside it where there is room.
void PlaceHelpWindow(QWidget& help, const QWidget* owner);

}  // namespace vormika
