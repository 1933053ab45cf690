// Defers the accessibility bus's question past the first paint and asks it through its module, so that neither
// QtDBus nor a connection to the session bus comes before the window is on screen.
#include "ui/screen_reader.h"

#include <dlfcn.h>

#include <QEvent>
#include <QFileInfo>
#include <QMainWindow>
#include <QObject>
#include <QTimer>
#include <QWidget>
#include <QtGlobal>
#include <utility>

#include "ui/program_files.h"
#include "ui/screen_reader_module.h"

namespace vormika {
namespace {

// Only a bus that is there is asked: with none named, the bus library would start one of its own (autolaunch).
bool SessionBusNamed() {
  if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) return true;
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  return !runtime.isEmpty() && QFileInfo(runtime + QStringLiteral("/bus")).exists();
}

class AfterFirstPaint : public QObject {
 public:
  AfterFirstPaint(QWidget* window, std::string modulePath, std::function<void(bool)> answer)
      : QObject(window), window_(window), modulePath_(std::move(modulePath)), answer_(std::move(answer)) {}

  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Paint || painted_) return false;
    painted_ = true;
    QTimer::singleShot(0, this, [this] { Ask(); });  // once this paint is done
    return false;
  }

 private:
  void Ask() {
    // Kept loaded: the reply's handler lives in it.
    void* module = dlopen(modulePath_.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto* ask = module ? reinterpret_cast<decltype(&vormika_ask_screen_reader)>(dlsym(module, kScreenReaderAsk))
                       : nullptr;
    if (!ask) {
      ReportMissingFile(modulePath_);
    } else {
      ask(window_, answer_);
      window_->setProperty("screenReaderAsked", true);
    }
    deleteLater();
  }

  QWidget* window_;
  std::string modulePath_;
  std::function<void(bool)> answer_;
  bool painted_ = false;
};

}  // namespace

void AskWhetherAScreenReaderRuns(QWidget* window, const std::string& programDir,
                                 std::function<void(bool running)> answer) {
  if (!SessionBusNamed()) return;
  auto* asker = new AfterFirstPaint(window, programDir + kScreenReaderModule, std::move(answer));
  window->installEventFilter(asker);
  // A main window's own area is all its central widget's: the first paint arrives there.
  if (auto* main = qobject_cast<QMainWindow*>(window); main && main->centralWidget())
    main->centralWidget()->installEventFilter(asker);
}

}  // namespace vormika
