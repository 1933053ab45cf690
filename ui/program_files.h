// The files beside the program (pictures, the help document), named by the bytes of their path: a folder whose
// name is not UTF-8 cannot pass through a QString, which Qt's own file classes need.
#pragma once

#include <QByteArray>
#include <QPixmap>
#include <optional>
#include <string>

namespace vormika {

// The whole file; nothing when it is missing, not a regular file or cannot be read.
std::optional<QByteArray> ReadProgramFile(const std::string& path);

// The picture in the file; a null pixmap when it cannot be read or holds no picture. Either way is said once on
// the standard error, naming the file: the program goes on without it.
QPixmap ReadPicture(const std::string& path);

// "vormika: cannot read PATH" on the standard error, once for each path.
void ReportMissingFile(const std::string& path);

// Says so when the file cannot be read, for files read elsewhere (the sounds, read by the audio thread).
void ReportIfUnreadable(const std::string& path);

}  // namespace vormika
