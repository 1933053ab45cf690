// Conversion between UTF-8 text and the Japanese Windows code page 932 (Shift_JIS) that the upload page uses.
#pragma once

#include <string>
#include <string_view>

namespace vormika {

// UTF-8 to code page 932. A character the code page lacks becomes the character reference "&#N;",
// so a browser still shows it; an ill-formed UTF-8 byte becomes "&#65533;".
std::string EncodeCp932(std::string_view utf8);

// Code page 932 to UTF-8; a byte sequence the code page does not define becomes U+FFFD.
std::string DecodeCp932(std::string_view cp932);

// Code page 932 to UTF-8 when every byte sequence is defined; false (out unspecified) at the first one that is not.
bool DecodeCp932Exact(std::string_view cp932, std::string& out);

}  // namespace vormika
