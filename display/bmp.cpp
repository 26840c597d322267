#include <cstdio>

#include "display/image.h"
#include "display/screen.h"
#include "platform/data_files.h"

DisplayError loadBmp(const char* fileName, Image* image) {
  if (currentScreen() == nullptr || image == nullptr || !imageIsConsistent(*image)) {
    return DisplayError::IllegalFunctionCall;
  }
  std::FILE* file = openDataFile(fileName);
  if (file == nullptr) {
    return DisplayError::FileNotFound;
  }
  DisplayError result = readBmp(file, *image);
  std::fclose(file);
  return result;
}
