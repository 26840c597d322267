#pragma once

// Writing a generated file in one go, as the data generators do with everything they make.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes the bytes to `path`, replacing what was there; false unless all of them were
// written and the file was closed cleanly.
bool writeWholeFile(const std::string& path, const void* data, size_t size);
bool writeWholeFile(const std::string& path, const std::vector<uint8_t>& bytes);
