// Upload form bodies as a browser posts them from the upload page: fields in the page's order, text in
// code page 932 percent-encoded, characters outside it as decimal character references.
#pragma once

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "text/cp932.h"

namespace vormika::station::testing {

using Fields = std::vector<std::pair<std::string, std::string>>;

// Scores of one level, best first; missing places are empty.
struct LevelScores {
  std::vector<int> scores;
};

inline std::string FormEscape(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '*' || c == '-' ||
        c == '.' || c == '_') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

inline std::string Four(int n) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d", n);
  return text;
}

// The 44 fields of an upload; scores[l] are the scores of level l + 1, each dated 2024-0(l+1)-(k+1).
inline Fields UploadFields(const std::string& name, const std::string& mail, const std::string& url,
                           const std::vector<std::vector<int>>& scores) {
  Fields f = {{"name1", name}, {"mail1", mail}, {"url1", url}, {"version", "1.10"}};
  for (int l = 1; l <= 4; ++l) {
    std::vector<int> s = l <= static_cast<int>(scores.size()) ? scores[l - 1] : std::vector<int>{};
    s.resize(3, 0);
    f.emplace_back("score" + std::to_string(l), Four(s[0] + s[1] + s[2]));
    for (int k = 1; k <= 3; ++k) {
      const std::string lk = std::to_string(l) + std::to_string(k);
      const int score = s[k - 1];
      char date[16], time[16];
      std::snprintf(date, sizeof date, "2024-%02d-%02d", l, k);
      std::snprintf(time, sizeof time, "%02d:%02d:%02d", k, l, k + l);
      f.emplace_back("score" + lk, Four(score));
      f.emplace_back("date" + lk, score ? date : "0000-00-00");
      f.emplace_back("time" + lk, score ? time : "00:00:00");
    }
  }
  return f;
}

inline std::string FormBody(const Fields& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += FormEscape(name) + "=" + FormEscape(EncodeCp932(value));
  }
  return body;
}

inline void SetField(Fields& fields, const std::string& name, const std::string& value) {
  for (auto& [n, v] : fields)
    if (n == name) v = value;
}

inline void RemoveField(Fields& fields, const std::string& name) {
  fields.erase(std::remove_if(fields.begin(), fields.end(), [&](const auto& f) { return f.first == name; }),
               fields.end());
}

}  // namespace vormika::station::testing
