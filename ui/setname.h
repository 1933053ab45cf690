// The dialog setname: edits the player's upload name, mail address and home page URL.
#pragma once

#include <QDialog>
#include <string>

#include "settings/upload_settings.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace vormika {

class SetName : public QDialog {
  Q_OBJECT
 public:
  // Fills the three boxes from settings; OK copies them back, Cancel leaves settings alone.
  SetName(UploadSettings& settings, QWidget* parent = nullptr);

  QLabel* Label1(int index) const;  // 0..2
  QLineEdit* tName() const;
  QLineEdit* tMail() const;
  QLineEdit* tURL() const;
  QPushButton* bOK() const;
  QPushButton* bCansel() const;

 private:
  void bOK_Click();
  static void KeepOrTake(QLineEdit* edit, std::string& value);

  UploadSettings& settings_;
  QLabel* label1_[3];
  QLineEdit* tName_;
  QLineEdit* tMail_;
  QLineEdit* tURL_;
  QPushButton* bOK_;
  QPushButton* bCansel_;
};

}  // namespace vormika
