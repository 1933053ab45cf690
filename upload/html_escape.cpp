// Escaping of text written into HTML.
#include "upload/html_escape.h"

#include <array>

namespace vormika {
namespace {

constexpr std::array<bool, 256> kEscaped = [] {
  std::array<bool, 256> escaped{};
  for (const unsigned char c : std::string_view("&<>\"'")) escaped[c] = true;
  return escaped;
}();

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  // Runs of plain text go in whole: most text has nothing to escape.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!kEscaped[static_cast<unsigned char>(text[i])]) continue;
    const char* reference = nullptr;
    switch (text[i]) {
      case '&': reference = "&amp;"; break;
      case '<': reference = "&lt;"; break;
      case '>': reference = "&gt;"; break;
      case '"': reference = "&quot;"; break;
      case '\'': reference = "&#39;"; break;
      default: continue;
    }
    out.append(text, start, i - start);
    out += reference;
    start = i + 1;
  }
  out.append(text, start, std::string_view::npos);
}

std::string HtmlEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  AppendHtmlEscaped(out, text);
  return out;
}

}  // namespace vormika
