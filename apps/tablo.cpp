// The older silent program: no sound, logo, title or text grid.

#include "apps/command_line.h"
#include "apps/editions.h"

int main(int argc, char** argv) {
  runProgram(tabloEdition, argc, argv);
}
