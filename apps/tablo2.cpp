// The program with logo, window title and sound.

#include "apps/command_line.h"
#include "apps/editions.h"

int main(int argc, char** argv) {
  runProgram(tablo2Edition, argc, argv);
}
