// Small file helpers for the settings tests: whole-file bytes in and out, and a temporary folder.
#pragma once

#include <QTemporaryDir>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

namespace vormika::testing {

inline std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A folder that is removed with everything in it when the test ends.
class TempFolder {
 public:
  std::filesystem::path Path() const { return dir_.path().toStdString(); }
  std::filesystem::path File(std::string_view name) const { return Path() / name; }

 private:
  QTemporaryDir dir_;
};

}  // namespace vormika::testing
