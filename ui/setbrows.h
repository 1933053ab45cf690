// The dialog setbrows: picks the web browser program from drive, folder and file lists.
#pragma once

#include <QDialog>
#include <functional>

#include "game/ports.h"
#include "upload/upload_settings.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;
class QTreeView;

namespace vormika {

class SetBrows : public QDialog {
  Q_OBJECT
 public:
  // ownProgramName: the game's own program file name, which may not be chosen (a beep).
  // OK stores the label's text as BrowserPaths entry 0; Cancel leaves it alone.
  SetBrows(UploadSettings& settings, MessagePort& messages, std::function<void()> beep,
           const QString& ownProgramName, QWidget* parent = nullptr);

  QLabel* Bname() const;
  QPushButton* bOK() const;
  QPushButton* bCancel() const;
};

}  // namespace vormika
