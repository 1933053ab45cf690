// The floor for the settings benchmark: one plain read of a file, and one atomic rewrite of it, in POSIX calls.
#pragma once

#include <string>

namespace floor_io {

// The whole file's bytes; empty when it cannot be read.
std::string ReadAll(const std::string& path);
// Reads the file once, writes its bytes to a temporary file beside it, syncs it and renames it over the file.
bool RewriteOnce(const std::string& path);

}  // namespace floor_io
