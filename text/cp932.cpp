// Code page 932 conversion: iconv on POSIX systems, the Windows code page functions on Windows.
#include "text/cp932.h"

#include <cstdint>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <iconv.h>
#endif

namespace vormika {
namespace {

// Reads one code point at text[pos]; returns its length in bytes, 0 when the bytes are not UTF-8.
size_t DecodeUtf8(std::string_view text, size_t pos, char32_t& cp) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(pos);
  size_t length = 0;
  if (lead < 0x80) {
    cp = lead;
    return 1;
  } else if ((lead & 0xE0) == 0xC0) {
    length = 2;
    cp = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    cp = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    cp = lead & 0x07;
  } else {
    return 0;
  }
  if (pos + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(pos + i) & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (byte(pos + i) & 0x3F);
  }
  static constexpr char32_t kMinimum[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinimum[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

std::string CharacterReference(char32_t cp) { return "&#" + std::to_string(static_cast<uint32_t>(cp)) + ";"; }

#ifdef _WIN32

// One code point at a time to code page 932; Append is false when the code page lacks it.
class Encoder {
 public:
  bool Append(char32_t cp, std::string_view, std::string& out) {
    if (cp >= 0x10000) return false;  // code page 932 has nothing outside the basic plane
    const wchar_t wide = static_cast<wchar_t>(cp);
    char buffer[8];
    BOOL usedDefault = FALSE;
    const int n = WideCharToMultiByte(932, WC_NO_BEST_FIT_CHARS, &wide, 1, buffer, sizeof buffer, nullptr,
                                      &usedDefault);
    if (n <= 0 || usedDefault) return false;
    out.append(buffer, n);
    return true;
  }
};

#else

class Iconv {
 public:
  Iconv(const char* to, const char* from) : handle_(iconv_open(to, from)) {}
  ~Iconv() {
    if (handle_ != reinterpret_cast<iconv_t>(-1)) iconv_close(handle_);
  }
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;
  bool Ok() const { return handle_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of in; returns false (leaving out as far as it got) when a character cannot be converted.
  bool Convert(std::string_view in, std::string& out) {
    char* inPtr = const_cast<char*>(in.data());
    size_t inLeft = in.size();
    iconv(handle_, nullptr, nullptr, nullptr, nullptr);
    while (inLeft > 0) {
      char buffer[256];
      char* outPtr = buffer;
      size_t outLeft = sizeof buffer;
      const size_t r = iconv(handle_, &inPtr, &inLeft, &outPtr, &outLeft);
      out.append(buffer, outPtr - buffer);
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

 private:
  iconv_t handle_;
};

class Encoder {
 public:
  bool Append(char32_t, std::string_view utf8Char, std::string& out) {
    std::string chunk;
    if (!iconv_.Ok() || !iconv_.Convert(utf8Char, chunk)) return false;
    out += chunk;
    return true;
  }

 private:
  Iconv iconv_{"CP932", "UTF-8"};
};

#endif

}  // namespace

std::string EncodeCp932(std::string_view utf8) {
  Encoder encoder;
  std::string out;
  out.reserve(utf8.size());
  char32_t cp = 0;
  // One code point at a time, so that a refused one is replaced alone and the converter never sees broken UTF-8.
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t n = DecodeUtf8(utf8, pos, cp);
    if (n == 0) {
      out += CharacterReference(0xFFFD);
      ++pos;
    } else {
      if (cp < 0x80) {
        out += static_cast<char>(cp);  // the code page keeps ASCII as it is
      } else if (!encoder.Append(cp, utf8.substr(pos, n), out)) {
        out += CharacterReference(cp);
      }
      pos += n;
    }
  }
  return out;
}

#ifdef _WIN32

namespace {

bool DecodeWith(std::string_view cp932, DWORD flags, std::string& out) {
  out.clear();
  if (cp932.empty()) return true;
  const int wideLength = MultiByteToWideChar(932, flags, cp932.data(), static_cast<int>(cp932.size()), nullptr, 0);
  if (wideLength <= 0) return false;
  std::wstring wide(wideLength, L'\0');
  MultiByteToWideChar(932, flags, cp932.data(), static_cast<int>(cp932.size()), wide.data(), wideLength);
  const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, nullptr, 0, nullptr, nullptr);
  out.assign(length, '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wideLength, out.data(), length, nullptr, nullptr);
  return true;
}

}  // namespace

std::string DecodeCp932(std::string_view cp932) {
  std::string out;
  DecodeWith(cp932, 0, out);
  return out;
}

bool DecodeCp932Exact(std::string_view cp932, std::string& out) { return DecodeWith(cp932, MB_ERR_INVALID_CHARS, out); }

#else

namespace {

// One character at a time, so that an undefined one is found (and replaced, unless exact) alone.
bool DecodeCharacters(std::string_view cp932, bool exact, std::string& out) {
  // Opening a converter takes a lock shared by the whole process: each thread keeps its own.
  thread_local Iconv converter("UTF-8", "CP932");
  out.clear();
  size_t pos = 0;
  while (pos < cp932.size()) {
    // Lead bytes of two-byte characters: 0x81-0x9F and 0xE0-0xFC.
    const unsigned char lead = static_cast<unsigned char>(cp932[pos]);
    if (lead < 0x80) {  // the code page keeps ASCII as it is
      out += static_cast<char>(lead);
      ++pos;
      continue;
    }
    const size_t n = ((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) ? 2 : 1;
    std::string chunk;
    if (pos + n <= cp932.size() && converter.Ok() && converter.Convert(cp932.substr(pos, n), chunk)) {
      out += chunk;
    } else if (exact) {
      return false;
    } else {
      out += "\xEF\xBF\xBD";
    }
    pos += n;
  }
  return true;
}

}  // namespace

std::string DecodeCp932(std::string_view cp932) {
  std::string out;
  DecodeCharacters(cp932, false, out);
  return out;
}

bool DecodeCp932Exact(std::string_view cp932, std::string& out) { return DecodeCharacters(cp932, true, out); }

#endif

}  // namespace vormika
