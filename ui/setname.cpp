// The dialog setname: three text boxes over the upload settings, copied back only on OK.
#include "ui/setname.h"

#include "ui/accessible_names.h"
#include "ui/twips.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace vormika {
// Settings are held by reference, so they must outlive the dialog. Until OK they are only read, so
// closing the dialog in another way has nothing to undo.
SetName::SetName(UploadSettings& settings, QWidget* parent) : QDialog(parent), settings_(settings) {
  setWindowTitle("Set Name/Mail/URL");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  // In pixels the window opens at (73, 105) and is 400 x 258, each twip figure being divided by
  // 15.
  const QRect client = Pixels(1095, 1575, 6000, 3870);
  setFixedSize(client.size());
  move(client.topLeft());

  const char* captions[3] = {"Your Name", "Your Mail Address", "Your HomePage URL"};
  const int labelTops[3] = {120, 1200, 2280};
  // Each caption stands 480 twips (32 pixels) above its box, e.g. 1200 against 1680 for the mail
  // address, so a moved caption needs its box moved too.
  for (int i = 0; i < 3; ++i) {
    label1_[i] = new QLabel(captions[i], this);
    label1_[i]->setObjectName(QString("Label1_%1").arg(i));
    label1_[i]->setGeometry(Pixels(120, labelTops[i], 5655, 375));
  }
  // The boxes are children of the dialog, so Qt deletes them with it.
  const auto box = [this](const char* name, int top) {
    auto* edit = new QLineEdit(this);
    edit->setObjectName(name);
    edit->setGeometry(Pixels(120, top, 5655, 405));
    return edit;
  };
  tName_ = box("tName", 600);
  tMail_ = box("tMail", 1680);
  tURL_ = box("tURL", 2760);

  bOK_ = new QPushButton("Ok", this);
  bOK_->setObjectName("bOK");
  bOK_->setGeometry(Pixels(1200, 3360, 1455, 375));
  bOK_->setDefault(true);
  bCansel_ = new QPushButton("Cansel", this);
  bCansel_->setObjectName("bCansel");
  bCansel_->setGeometry(Pixels(3120, 3360, 1455, 375));

  // The chain gives Tab the order boxes, Ok, Cansel. Each call links one pair, so a new field must
  // be spliced in between two of them.
  setTabOrder(tName_, tMail_);
  setTabOrder(tMail_, tURL_);
  setTabOrder(tURL_, bOK_);
  setTabOrder(bOK_, bCansel_);

  tName_->setText(QString::fromStdString(settings_.UploadName));
  tMail_->setText(QString::fromStdString(settings_.UploadMail));
  tURL_->setText(QString::fromStdString(settings_.UploadURL));
  tName_->setFocus();

  connect(bOK_, &QPushButton::clicked, this, &SetName::bOK_Click);
  // Esc and the title bar's close button reject as well.
  connect(bCansel_, &QPushButton::clicked, this, &QDialog::reject);
  NameAccessibleElements(this);
}

// The text is stored unchecked, so an emptied box stores an empty string. The settings are written
// before accept() so that they are current when exec() returns to the caller.
void SetName::bOK_Click() {
  settings_.UploadName = tName_->text().toStdString();
  settings_.UploadMail = tMail_->text().toStdString();
  settings_.UploadURL = tURL_->text().toStdString();
  accept();
}

QLabel* SetName::Label1(int index) const { return label1_[index]; }
QLineEdit* SetName::tName() const { return tName_; }
QLineEdit* SetName::tMail() const { return tMail_; }
QLineEdit* SetName::tURL() const { return tURL_; }
QPushButton* SetName::bOK() const { return bOK_; }
QPushButton* SetName::bCansel() const { return bCansel_; }

}  // namespace vormika
