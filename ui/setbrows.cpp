// The dialog setbrows: drive, folder and file lists that build the browser path shown in Bname.
#include "ui/setbrows.h"

#include "ui/accessible_names.h"
#include "ui/twips.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStorageInfo>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>

namespace vormika {
namespace {

constexpr int kDeviceUnavailable = 68;
constexpr int kDiskNotReady = 71;
constexpr int kPathFileAccessError = 75;
constexpr int kPathNotFound = 76;

#ifdef _WIN32
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseInsensitive;
#else
constexpr Qt::CaseSensitivity kFileNameCase = Qt::CaseSensitive;
#endif

// Positions and sizes are laid out in twips; 15 twips are one pixel.

QString Native(const QString& path) { return QDir::toNativeSeparators(path); }

QString RootOf(const QString& path) { return QStorageInfo(path).rootPath(); }

// Program files of a folder: ".exe" files where programs are so named, else the executable files.
QStringList ProgramFiles(const QString& folder) {
#ifdef _WIN32
  return QDir(folder).entryList({"*.exe"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
#else
  return QDir(folder).entryList(QDir::Files | QDir::Executable, QDir::Name);
#endif
}

}  // namespace

SetBrows::SetBrows(UploadSettings& settings, MessagePort& messages, std::function<void()> beep,
                   const QString& ownProgramName, QWidget* parent)
    : QDialog(parent),
      settings_(settings),
      messages_(messages),
      beep_(std::move(beep)),
      ownProgramName_(ownProgramName) {
  setWindowTitle("Set Browser Location");
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                 Qt::MSWindowsFixedSizeDialogHint);
  const QRect client = Pixels(1095, 1575, 5640, 4065);
  setFixedSize(client.size());
  move(client.topLeft());

  Bname_ = new QLabel(this);
  Bname_->setObjectName("Bname");
  // A path from the settings file or a file name on disk: shown as it is, never taken for markup (an image named
  // in it would even be opened, and a FIFO there would hang the dialog).
  Bname_->setTextFormat(Qt::PlainText);
  Bname_->setGeometry(Pixels(120, 120, 5295, 375));
  Dir1_ = new QTreeWidget(this);
  Dir1_->setObjectName("Dir1");
  Dir1_->setHeaderHidden(true);
  Dir1_->setGeometry(Pixels(120, 1200, 2415, 2730));
  // A deep chain or a large scale cuts folder names short in this narrow list: each entry's tip holds its whole
  // path (RebuildDir1).
  Drive1_ = new QComboBox(this);
  Drive1_->setObjectName("Drive1");
  Drive1_->setGeometry(Pixels(120, 720, 2415, 390));
  File1_ = new QListWidget(this);
  File1_->setObjectName("File1");
  File1_->setGeometry(Pixels(2640, 720, 2895, 2730));
  bOK_ = new QPushButton("Ok", this);
  bOK_->setObjectName("bOK");
  bOK_->setDefault(true);
  bOK_->setGeometry(Pixels(2640, 3600, 1455, 375));
  bCancel_ = new QPushButton("Cancel", this);
  bCancel_->setObjectName("bCancel");
  bCancel_->setGeometry(Pixels(4200, 3600, 1335, 375));

  setTabOrder(Dir1_, Drive1_);
  setTabOrder(Drive1_, File1_);
  setTabOrder(File1_, bOK_);
  setTabOrder(bOK_, bCancel_);

  FillDrives();

  // Open: position the lists on entry 0 without touching the label.
  Bname_->setText(QString::fromStdString(settings_.BrowserPaths[0]));
  openedWith_ = Bname_->text();
  positioning_ = true;
  const QString current = QDir::currentPath();
  const QString chosen = QDir::fromNativeSeparators(Bname_->text());
  const int lastSeparator = chosen.lastIndexOf('/');
  if (!chosen.isEmpty() && lastSeparator >= 0) {
    const QString folder = chosen.left(lastSeparator + 1);
    ShowDriveOf(folder);
    // A folder that is gone leaves the lists on the current folder; the label still shows entry 0.
    if (MoveDir1(folder) != 0) {
      ShowDriveOf(current);
      MoveDir1(current);
    }
  } else {
    ShowDriveOf(current);
    MoveDir1(current);
  }
  positioning_ = false;

  connect(Drive1_, &QComboBox::currentIndexChanged, this, &SetBrows::Drive1_Change);
  // A file counts as clicked when it becomes selected (mouse or arrow keys). Tabbing into the list only puts
  // the focus mark on its first entry, which selects nothing.
  connect(File1_, &QListWidget::itemSelectionChanged, this, [this] {
    const QList<QListWidgetItem*> selected = File1_->selectedItems();
    if (!selected.isEmpty()) File1_Click(selected.first());
  });
  // Enter in the folder list opens the folder under the focus mark, once the mark was moved off the open one.
  Dir1_->installEventFilter(this);
  connect(Dir1_, &QTreeWidget::itemActivated, this, &SetBrows::Dir1_Activated);
  connect(bOK_, &QPushButton::clicked, this, [this] {
    // A label still showing what it opened with keeps the stored bytes, which need not be UTF-8.
    if (Bname_->text() != openedWith_) settings_.BrowserPaths[0] = Bname_->text().toStdString();
    accept();
  });
  connect(bCancel_, &QPushButton::clicked, this, &QDialog::reject);
  NameAccessibleElements(this);
}

void SetBrows::FillDrives() {
  QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
  std::sort(volumes.begin(), volumes.end(),
            [](const QStorageInfo& a, const QStorageInfo& b) { return a.rootPath() < b.rootPath(); });
  const QSignalBlocker block(Drive1_);
  for (const QStorageInfo& volume : volumes) {
    if (!volume.isValid()) continue;
    QString text = Native(volume.rootPath());
    if (!volume.name().isEmpty()) text += " [" + volume.name() + "]";
    Drive1_->addItem(text, volume.rootPath());
  }
}

void SetBrows::ShowDriveOf(const QString& path) {
  const QString root = RootOf(path);
  if (root.isEmpty()) return;
  const QSignalBlocker block(Drive1_);
  int index = Drive1_->findData(root);
  if (index < 0) {
    Drive1_->addItem(Native(root), root);
    index = Drive1_->count() - 1;
  }
  Drive1_->setCurrentIndex(index);
}

int SetBrows::MoveDir1(const QString& path) {
  const QFileInfo folder(path);
  if (!folder.isDir()) return kPathNotFound;
  if (!folder.isReadable()) return kPathFileAccessError;
  dir1Path_ = QDir::cleanPath(folder.absoluteFilePath());
  RebuildDir1();
  Dir1_Change();
  return 0;
}

void SetBrows::RebuildDir1() {
  Dir1_->clear();
  const QIcon closed = style()->standardIcon(QStyle::SP_DirClosedIcon);
  const QIcon open = style()->standardIcon(QStyle::SP_DirOpenIcon);
  // The chain from the drive's root down to the current folder, then the current folder's subfolders.
  const QString root = QDir::cleanPath(RootOf(dir1Path_));
  QStringList chain{dir1Path_};
  for (QDir up(dir1Path_); QDir::cleanPath(up.absolutePath()) != root && up.cdUp();)
    chain.prepend(QDir::cleanPath(up.absolutePath()));
  QTreeWidgetItem* parent = nullptr;
  for (const QString& folder : chain) {
    const QString name = parent ? QFileInfo(folder).fileName() : Native(folder);
    auto* item = parent ? new QTreeWidgetItem(parent, {name}) : new QTreeWidgetItem(Dir1_, {name});
    item->setData(0, Qt::UserRole, folder);
    item->setToolTip(0, Native(folder));
    item->setIcon(0, open);
    item->setExpanded(true);
    parent = item;
  }
  const QDir current(dir1Path_);
  for (const QString& sub : current.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase)) {
    auto* item = new QTreeWidgetItem(parent, {sub});
    item->setData(0, Qt::UserRole, QDir::cleanPath(current.filePath(sub)));
    item->setToolTip(0, Native(QDir::cleanPath(current.filePath(sub))));
    item->setIcon(0, closed);
  }
  Dir1_->setCurrentItem(parent);
}

void SetBrows::Dir1_Change() {
  {
    const QSignalBlocker block(File1_);
    File1_->clear();
    File1_->addItems(ProgramFiles(dir1Path_));
  }
  if (positioning_) return;
  Bname_->setText(Dir1PathWithSeparator());
}

void SetBrows::Drive1_Change(int index) {
  if (positioning_ || index < 0) return;
  const QString root = Drive1_->itemData(index).toString();
  const QStorageInfo volume(root);
  int error = 0;
  if (!volume.isValid() || !volume.isReady() || !QFileInfo(root).isDir()) {
    error = kDiskNotReady;
  } else {
    // The drive's current folder: where the program stands when that is on this drive, else its root.
    const QString current = QDir::currentPath();
    error = MoveDir1(RootOf(current) == volume.rootPath() ? current : root);
  }
  if (error != 0) ReportFailure(error);
  Bname_->setText(Dir1PathWithSeparator());
}

void SetBrows::Dir1_Activated(QTreeWidgetItem* item) {
  const QString folder = item->data(0, Qt::UserRole).toString();
  if (folder == dir1Path_) return;
  if (const int error = MoveDir1(folder)) ReportFailure(error);
}

bool SetBrows::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Dir1_ && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // On a folder the mark was moved to, Enter opens it; on the folder the lists stand on (as when the dialog
      // opens, with the focus here first) it is the dialog's Enter and presses the default button.
      QTreeWidgetItem* item = Dir1_->currentItem();
      if (item && item->data(0, Qt::UserRole).toString() != dir1Path_) {
        Dir1_Activated(item);
      } else {
        bOK_->click();
      }
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void SetBrows::File1_Click(QListWidgetItem* item) {
  if (!item) return;
  if (item->text().compare(ownProgramName_, kFileNameCase) == 0) {
    if (beep_) beep_();
    return;
  }
  Bname_->setText(Dir1PathWithSeparator() + item->text());
}

void SetBrows::ReportFailure(int error) {
  if (beep_) beep_();
  const std::string text = (error == kDeviceUnavailable || error == kDiskNotReady)
                               ? "フロッピー等を該当ドライブにセットしてください"
                               : "Error # " + std::to_string(error);
  messages_.ShowMessage(Message{"", {text}});
}

QString SetBrows::Dir1PathWithSeparator() const {
  const QString path = Native(dir1Path_);
  return path.endsWith(QDir::separator()) ? path : path + QDir::separator();
}

QLabel* SetBrows::Bname() const { return Bname_; }
QPushButton* SetBrows::bOK() const { return bOK_; }
QPushButton* SetBrows::bCancel() const { return bCancel_; }
QTreeWidget* SetBrows::Dir1() const { return Dir1_; }
QComboBox* SetBrows::Drive1() const { return Drive1_; }
QListWidget* SetBrows::File1() const { return File1_; }
QString SetBrows::Dir1Path() const { return dir1Path_; }

}  // namespace vormika
