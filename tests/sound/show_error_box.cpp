// Shows the error box with a given text and caption, as the sound subsystem would, so that
// a test can compare the program's box with it pixel for pixel.
//
//   show_error_box TEXT CAPTION

#include "platform/desktop/message_box.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    return 2;
  }
  showErrorBox(nullptr, argv[1], argv[2]);
  return 0;
}
