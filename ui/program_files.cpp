// Reading the program's own files by the bytes of their path.
#include "ui/program_files.h"

#include <QFile>
#include <cstdio>
#include <mutex>
#include <set>
#include <unistd.h>

#include "text/regular_file.h"

namespace vormika {

std::optional<QByteArray> ReadProgramFile(const std::string& path) {
  const int fd = OpenRegularFile(std::filesystem::path(path));
  if (fd < 0) return std::nullopt;
  QFile file;
  // Once open succeeds, the QFile closes the descriptor on every return; until then it is ours to
  // close.
  if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
    ::close(fd);
    return std::nullopt;
  }
  QByteArray bytes = file.readAll();
  // readAll has no failure result of its own, so a partly read file is caught here and dropped. An
  // empty file yields an empty array, not nullopt.
  if (file.error() != QFileDevice::NoError) return std::nullopt;
  return bytes;
}

QPixmap ReadPicture(const std::string& path) {
  QPixmap picture;
  const std::optional<QByteArray> bytes = ReadProgramFile(path);
  // Bytes that do not decode as a picture are reported like a missing file.
  if (!bytes || !picture.loadFromData(*bytes)) ReportMissingFile(path);
  return picture;
}

void ReportIfUnreadable(const std::string& path) {
  if (!IsReadableRegularFile(std::filesystem::path(path))) ReportMissingFile(path);
}

void ReportMissingFile(const std::string& path) {
  static std::mutex lock;
  static std::set<std::string> reported;
  // Held through the print, so threads share the set safely.
  const std::lock_guard<std::mutex> hold(lock);
  if (!reported.insert(path).second) return;
  std::fprintf(stderr, "vormika: cannot read %s\n", path.c_str());
}

}  // namespace vormika
