#include "input/input.h"

std::string intToText(int32_t value) {
  return std::to_string(value);
}
