// The about box VER: icon, three lines of text and an OK button, opened at the main window's corner.
#include "ui/ver.h"

#include "ui/accessible_names.h"
#include "ui/font_choice.h"
#include "ui/twips.h"

#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>


namespace vormika {

// The position arrives in twips, but the sizes and places inside the box are plain pixels. The
// window flags go to the base constructor, so the frame is settled before the box is sized and
// moved.
Ver::Ver(QPoint positionTwips, const FontChoice& font, const QString& iconPath, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("about"));
  setFixedSize(470, 142);
  setSizeGripEnabled(false);

  image1_ = new QLabel(this);
  image1_->setObjectName(QStringLiteral("Image1"));
  image1_->setGeometry(8, 0, 32, 32);
  image1_->setPixmap(QPixmap(iconPath));

  // The labels start in the window's default face at 13.5 points, bold, and then take the player's font.
  QFont initial = this->font();
  // A fractional size needs setPointSizeF, as setPointSize takes whole points only.
  initial.setPointSizeF(13.5);
  initial.setBold(true);
  const QFont chosen = FontOf(font, initial);

  // The index is the label's number, not its row: label 2 is the middle line at top 40 and label 1
  // the bottom one at 72.
  struct Line {
    int index;
    int top;
    const char* text;
  };
  const Line lines[] = {
      {0, 8, "Zelvom Deformed Sports -VORMIKA-"},
      {2, 40, "ver." VORMIKA_VERSION " for Internet HiScore Upload"},
      {1, 72, "Made by the Vormika team. Free to play."},
  };
  for (const Line& line : lines) {
    auto* label = new QLabel(QString::fromUtf8(line.text), this);
    label->setObjectName(QStringLiteral("Label1_%1").arg(line.index));
    label->setGeometry(48, line.top, 409, 25);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Plain text keeps Qt from reading a line as rich text if it ever holds markup characters.
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setFont(initial);
    label->setFont(chosen);
    label1_[line.index] = label;
  }

  command1_ = new QPushButton(QStringLiteral("OK"), this);
  command1_->setObjectName(QStringLiteral("Command1"));
  // The button's right edge, 392 + 65 = 457, lines up with that of the labels, 48 + 409.
  command1_->setGeometry(392, 112, 65, 25);
  command1_->setDefault(true);
  command1_->setFocus();
  connect(command1_, &QPushButton::clicked, this, &QDialog::accept);

  PlaceAboutBox(positionTwips);
  NameAccessibleElements(this);
}

// 750 twips from the left become 50 pixels, for example.
void Ver::PlaceAboutBox(QPoint positionTwips) {
  move(TwipsToPixels(positionTwips.x()), TwipsToPixels(positionTwips.y()));
}

QLabel* Ver::label(int index) const { return index >= 0 && index < 3 ? label1_[index] : nullptr; }

QPushButton* Ver::command1() const { return command1_; }

QLabel* Ver::image1() const { return image1_; }

// QDialog's own handler would reject the dialog on Esc, so the key is taken here first. Other keys
// go on to it, which is how Enter reaches the default button.
void Ver::keyPressEvent(QKeyEvent* event) {
  // No cancel button: Esc leaves the box open.
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

}  // namespace vormika
