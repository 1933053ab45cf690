// Writes the upload page the way the upload command does, for the browser test: a fixed set of scores and
// texts, the station host given on the command line, and a launcher that only notes the page path.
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <folder> <station host:port>\n", argv[0]);
    return 2;
  }
  vormika::HighScoreTable scores;
  scores.At(1, 1) = {1000, "2024-05-01", "01:02:03"};
  scores.At(1, 2) = {987, "2024-05-02", "04:05:06"};
  scores.At(1, 3) = {5, "2024-05-03", "07:08:09"};
  scores.At(2, 1) = {640, "2024-06-10", "10:11:12"};
  scores.At(4, 2) = {33, "2024-07-20", "13:14:15"};  // no first place: hidden from the table, still posted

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
