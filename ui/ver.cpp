// The about box VER: icon, three lines of text and an OK button, opened at the main window's corner.
#include "ui/ver.h"

#include "ui/accessible_names.h"
#include "ui/font_choice.h"
#include "ui/program_files.h"
#include "ui/screen_place.h"
#include "ui/twips.h"

#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <algorithm>


namespace vormika {

Ver::Ver(QPoint positionTwips, const FontChoice& font, const QString& iconPath, QWidget* parent)
    : Ver(positionTwips, font, QFile::encodeName(iconPath).toStdString(), parent) {}

Ver::Ver(QPoint positionTwips, const FontChoice& font, const std::string& iconPath, QWidget* parent)
    : QDialog(parent,
              Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowCloseButtonHint) {
  setWindowTitle(QStringLiteral("about"));
  setFixedSize(470, 142);
  setSizeGripEnabled(false);

  image1_ = new QLabel(this);
  image1_->setObjectName(QStringLiteral("Image1"));
  image1_->setGeometry(8, 0, 32, 32);
  image1_->setPixmap(ReadPicture(iconPath));

  // The labels start in the window's default face at 13.5 points, bold, and then take the player's font.
  QFont initial = this->font();
  initial.setPointSizeF(13.5);
  initial.setBold(true);
  const QFont chosen = FontOf(font, initial);

  struct Line {
    int index;
    int top;
    const char* text;
  };
  const Line lines[] = {
      {0, 8, "Zelvom Deformed Sports -VORMIKA-"},
      {2, 40, "ver." VORMIKA_VERSION " for Internet HiScore Upload"},
      {1, 72, "By the Vormika team. Free to play."},
  };
  for (const Line& line : lines) {
    auto* label = new QLabel(QString::fromUtf8(line.text), this);
    label->setObjectName(QStringLiteral("Label1_%1").arg(line.index));
    label->setGeometry(48, line.top, 409, 25);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label->setTextFormat(Qt::PlainText);
    label->setFocusPolicy(Qt::NoFocus);
    label->setFont(initial);
    label->setFont(chosen);
    label1_[line.index] = label;
  }

  command1_ = new QPushButton(QStringLiteral("OK"), this);
  command1_->setObjectName(QStringLiteral("Command1"));
  command1_->setGeometry(392, 112, 65, 25);
  command1_->setDefault(true);
  command1_->setFocus();
  connect(command1_, &QPushButton::clicked, this, &QDialog::accept);

  FitLines();
  PlaceAboutBox(positionTwips);
  NameAccessibleElements(this);
}

void Ver::FitLines() {
  // The design's rectangles hold the lines at the design's font. A larger font widens the lines (and, where the
  // screen ends, wraps them) and moves what lies below, so that no line is cut; the box grows to hold them.
  constexpr int kLeft = 48, kWidth = 409, kHeight = 25, kGap = 7;
  const QRect area = AvailableAreaOf(parentWidget());
  const QMargins frame = ExpectedFrameMargins(parentWidget() ? parentWidget()->window() : nullptr);
  // Room is left for side borders wider than the guess.
  const int widest = std::max(kWidth, area.width() - std::max(frame.left() + frame.right(), 32) - kLeft - 13);
  int lineWidth = kWidth;
  for (QLabel* label : label1_)
    lineWidth = std::max(lineWidth, label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() + 4);
  lineWidth = std::min(lineWidth, widest);
  int bottom = 0;
  for (int index : {0, 2, 1}) {  // top to bottom
    QLabel* label = label1_[index];
    const bool fits = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() + 4 <= lineWidth;
    label->setWordWrap(!fits);
    const int height = std::max(kHeight, fits ? label->sizeHint().height() : label->heightForWidth(lineWidth));
    const int top = std::max(label->y(), bottom + kGap);
    label->setGeometry(kLeft, top, lineWidth, height);
    bottom = top + height;
  }
  const int buttonTop = std::max(command1_->y(), bottom + 15);
  command1_->move(kLeft + lineWidth - command1_->width(), buttonTop);
  setFixedSize(std::max(width(), kLeft + lineWidth + 13), std::max(height(), buttonTop + command1_->height() + 5));
}

void Ver::PlaceAboutBox(QPoint positionTwips) {
  // At the main window's corner; a box grown by a large font is kept on the screen.
  const QPoint corner(TwipsToPixels(positionTwips.x()), TwipsToPixels(positionTwips.y()));
  const QMargins frame = WideFrameMargins(parentWidget() ? parentWidget()->window() : nullptr);
  const QRect outer(corner, size().grownBy(frame));
  const QRect area = AvailableAreaOf(parentWidget());
  move(area.contains(outer) ? corner : InsideArea(outer, area));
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
