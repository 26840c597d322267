#include "display/font.h"

const uint8_t* fontForCellHeight(int32_t cellHeight) {
  switch (cellHeight) {
    case 8:
      return font8x8;
    case 14:
      return font8x14;
    case 16:
      return font8x16;
    default:
      return nullptr;
  }
}
