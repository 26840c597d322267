#pragma once

#include <cstdint>

// Result code of every display operation. The game ignores these; tests do not.
enum class DisplayError : int32_t {
  None = 0,
  IllegalFunctionCall = 1,
  FileNotFound = 2,
  FileIoError = 3,
  OutOfMemory = 4,
};
