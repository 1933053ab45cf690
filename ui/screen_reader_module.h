// The accessibility bus's question lives in a module of its own, loaded after the first paint: linked into the
// game, QtDBus cost every start-up some 0.2 M instructions before the window painted, with or without a bus.
#pragma once

#include <functional>

class QObject;

namespace vormika {
inline constexpr const char* kScreenReaderModule = "libvormika_screen_reader.so";  // beside the program
inline constexpr const char* kScreenReaderAsk = "vormika_ask_screen_reader";
}  // namespace vormika

// Asks the session bus without waiting and calls `answer` on this thread with ScreenReaderEnabled, unless the
// accessibility bus is not there (nothing is started to answer) or `context` is gone first.
extern "C" void vormika_ask_screen_reader(QObject* context, const std::function<void(bool running)>& answer);
