// The dialog setbrows: picks the web browser program from drive, folder and file lists.
#pragma once

#include <QDialog>
#include <functional>

#include "game/ports.h"
#include "settings/upload_settings.h"

class QComboBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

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
  // The folder tree from the drive's root down to Dir1Path; each item holds its folder in Qt::UserRole.
  QTreeWidget* Dir1() const;
  // The volumes; each item holds its root folder in Qt::UserRole.
  QComboBox* Drive1() const;
  QListWidget* File1() const;
  // The folder the folder list is on, with '/' separators and no trailing one (except a root).
  QString Dir1Path() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FillDrives();
  void ShowDriveOf(const QString& path);
  // Moves the folder list; 0 on success, else the error number to report.
  int MoveDir1(const QString& path);
  void RebuildDir1();
  void Dir1_Change();
  void Drive1_Change(int index);
  void File1_Click(QListWidgetItem* item);
  void Dir1_Activated(QTreeWidgetItem* item);
  void ReportFailure(int error);
  QString Dir1PathWithSeparator() const;

  UploadSettings& settings_;
  MessagePort& messages_;
  std::function<void()> beep_;
  QString ownProgramName_;
  // Set while the dialog positions its lists on opening: the change reactions leave the label alone.
  bool positioning_ = false;
  QString dir1Path_;
  QString openedWith_;  // the label's text as the dialog opened

  QLabel* Bname_;
  QTreeWidget* Dir1_;
  QComboBox* Drive1_;
  QListWidget* File1_;
  QPushButton* bOK_;
  QPushButton* bCancel_;
};

}  // namespace vormika
