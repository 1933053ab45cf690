// Writes the upload page the way the upload command does, for the browser test: one of three fixed sets of
// scores, fixed texts, the station host given on the command line, and a launcher that only notes the page path.
//   edge    the default: a Wild score without a first place, hidden from the table, still posted
//   first   Easy with three scores, Cold Day with one
//   second  Easy, Cold Day with three scores each, Hard with one
#include <cstdio>
#include <string>

#include "upload/upload_command.h"

namespace {

class NoteLauncher : public vormika::Launcher {
 public:
  bool Start(const std::string&, const std::string& argument) override {
    page = argument;
    return true;
  }
  std::string page;
};

class PrintMessages : public vormika::MessagePort {
 public:
  void ShowMessage(const vormika::Message& message) override { std::fprintf(stderr, "%s\n", message.Text().c_str()); }
};

}  // namespace

int main(int argc, char** argv) {
  const std::string set = argc == 4 ? argv[3] : "edge";
  if ((argc != 3 && argc != 4) || (set != "edge" && set != "first" && set != "second")) {
    std::fprintf(stderr, "usage: %s <folder> <station host:port> [edge|first|second]\n", argv[0]);
    return 2;
  }
  vormika::HighScoreTable scores;
  if (set == "second") {
    scores.At(1, 1) = {1000, "2024-08-01", "08:00:01"};
    scores.At(1, 2) = {1000, "2024-08-02", "08:00:02"};
    scores.At(1, 3) = {990, "2024-08-03", "08:00:03"};
    scores.At(2, 1) = {700, "2024-08-04", "08:00:04"};
    scores.At(2, 2) = {600, "2024-08-05", "08:00:05"};
    scores.At(2, 3) = {500, "2024-08-06", "08:00:06"};
    scores.At(3, 1) = {300, "2024-08-07", "08:00:07"};
  } else {
    scores.At(1, 1) = {1000, "2024-05-01", "01:02:03"};
    scores.At(1, 2) = {987, "2024-05-02", "04:05:06"};
    scores.At(1, 3) = {5, "2024-05-03", "07:08:09"};
    scores.At(2, 1) = {640, "2024-06-10", "10:11:12"};
    if (set == "edge") scores.At(4, 2) = {33, "2024-07-20", "13:14:15"};
  }

  vormika::UploadSettings settings;
  settings.UploadName = "emanon";
  settings.UploadMail = "taro<t@example.jp>";
  settings.UploadURL = "http://example.jp/?a=1&b=\"2\"'";
  settings.BrowserPaths[0] = argv[0];  // any existing file: the launcher starts nothing

  NoteLauncher launcher;
  PrintMessages messages;
  const std::string page = vormika::UploadPagePath(std::string(argv[1]) + "/");
  if (vormika::RunUpload(scores, settings, page, launcher, messages, argv[2]) != vormika::UploadResult::BrowserStarted)
    return 1;
  std::printf("%s\n", launcher.page.c_str());
  return 0;
}
