// The help window: a browser over the help document, or a short note when the document is missing.
#pragma once

#include <QString>
#include <QWidget>
#include <string>

class QTextBrowser;

namespace vormika {

class HelpWindow : public QWidget {
  Q_OBJECT
 public:
  HelpWindow();

  // Loads the document anew; a file that cannot be read shows a note in the window instead. The path is the
  // bytes of its name (a folder whose name is not UTF-8 cannot pass through a QString).
  void ShowDocument(const std::string& helpFile);
  void ShowDocument(const QString& helpFile);
  QString document() const { return document_; }
  bool documentFound() const { return found_; }
  QTextBrowser* browser() const { return browser_; }

 private:
  QTextBrowser* browser_ = nullptr;
  QString document_;
  bool found_ = false;
};

}  // namespace vormika
