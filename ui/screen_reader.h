// Whether a screen reader runs, as the desktop's accessibility bus says (AT-SPI's ScreenReaderEnabled).
#pragma once

#include <functional>

class QObject;

namespace vormika {

// Asks the session bus without waiting; `answer` is called later on this thread with what the bus said, and not
// at all where there is no session bus or no accessibility bus on it (nothing is started to answer), or once
// `context` is gone.
void AskWhetherAScreenReaderRuns(QObject* context, std::function<void(bool running)> answer);

}  // namespace vormika
