// Escaping of text written into HTML.
#include "text/html_escape.h"

#include <array>

namespace vormika {
namespace {

// The reference each byte is written as, where it needs one.
constexpr std::array<const char*, 256> kReferences = [] {
  std::array<const char*, 256> references{};
  references['&'] = "&amp;";
  references['<'] = "&lt;";
  references['>'] = "&gt;";
  references['"'] = "&quot;";
  references['\''] = "&#39;";
  return references;
}();

}  // namespace

void AppendHtmlEscaped(std::string& out, std::string_view text) {
  // Runs of plain text go in whole: most text has nothing to escape.
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char* reference = kReferences[static_cast<unsigned char>(text[i])];
    if (!reference) continue;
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
