// Escaping of text written into HTML, shared by the upload page and the station's pages.
#pragma once

#include <string>
#include <string_view>

namespace vormika {

// Text made safe inside an attribute value or element: & < > " ' as character references.
std::string HtmlEscape(std::string_view text);

// The same, appended to out.
void AppendHtmlEscaped(std::string& out, std::string_view text);

}  // namespace vormika
