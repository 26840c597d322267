#include "tools/output_file.h"

#include <cstdio>

bool writeWholeFile(const std::string& path, const void* data, size_t size) {
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    return false;
  }
  bool written = std::fwrite(data, 1, size, out) == size;
  return std::fclose(out) == 0 && written;
}

bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
  return writeWholeFile(path, bytes.data(), bytes.size());
}
