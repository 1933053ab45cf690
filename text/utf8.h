// Unicode code points written as UTF-8.
#pragma once

#include <string>

namespace vormika {

// Appends the UTF-8 bytes of one code point (at most U+10FFFF; the caller has refused surrogates).
void AppendUtf8(std::string& out, char32_t cp);

}  // namespace vormika
