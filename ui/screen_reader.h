// Whether a screen reader runs, as the desktop's accessibility bus says (AT-SPI's ScreenReaderEnabled).
#pragma once

#include <functional>
#include <string>

class QWidget;

namespace vormika {

// Asks the session bus after `window`'s first paint, without waiting; `answer` is called later on this thread with
// what the bus said, and not at all where there is no session bus or no accessibility bus on it (nothing is
// started to answer), or once `window` is gone. The question goes through the module in `programDir`; when it is
// sent, `window`'s property "screenReaderAsked" turns true.
void AskWhetherAScreenReaderRuns(QWidget* window, const std::string& programDir,
                                 std::function<void(bool running)> answer);

}  // namespace vormika
