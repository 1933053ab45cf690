// The help window: a browser over the help document, or a short note when the document is missing.
#include "ui/help_window.h"

#include "ui/accessible_names.h"
#include "ui/program_files.h"

#include <QFile>
#include <QFileInfo>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace vormika {

HelpWindow::HelpWindow() : QWidget(nullptr, Qt::Window) {
  setObjectName(QStringLiteral("HelpWindow"));
  setWindowTitle(QStringLiteral("VORMIKA Help"));
  browser_ = new QTextBrowser(this);
  browser_->setObjectName(QStringLiteral("HelpText"));
  browser_->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(640, 520);
  NameAccessibleElements(this);
}

void HelpWindow::ShowDocument(const QString& helpFile) { ShowDocument(QFile::encodeName(helpFile).toStdString()); }

void HelpWindow::ShowDocument(const std::string& helpFile) {
  document_ = QFile::decodeName(QByteArray::fromStdString(helpFile));
  const std::optional<QByteArray> text = ReadProgramFile(helpFile);
  found_ = text.has_value();
  if (!found_) {
    browser_->setPlainText(QStringLiteral("ヘルプファイルが見つかりません。\n%1").arg(QFileInfo(document_).absoluteFilePath()));
    return;
  }
  // The document is HTML in UTF-8; links to pictures resolve against its own folder.
  browser_->setSearchPaths({QFileInfo(document_).absolutePath()});
  browser_->setHtml(QString::fromUtf8(*text));
}

}  // namespace vormika
