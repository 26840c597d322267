#pragma once

// Finding and opening the programs' data files: the logo and the sound effects. The game
// names them bare ("tblogo.bmp"); such a name is looked for in the working directory first,
// then beside the program, then in the data folder beside the program's folder
// (../share/tablo, so that an installed or unpacked tree works wherever it lies), and last in
// the data folder the build was made to be installed in. A name with a slash is taken as it
// is. Only regular files count: a FIFO, a device or a folder under the name is passed over as
// missing, and the open never waits, so that no file can stall the game.

#include <cstdio>
#include <string>
#include <vector>

struct DataFolders {
  std::string programFolder;    // the folder of the running program; empty if unknown
  std::string installedFolder;  // the data folder compiled in; empty for none
};

// The folders of this program: its own and the compiled-in one.
DataFolders dataFolders();

// Every path tried for `name`, in the order they are tried.
std::vector<std::string> dataFileCandidates(const std::string& name, const DataFolders& folders);

// The first candidate that is a regular file open for reading, or nullptr when there is none.
std::FILE* openDataFile(const char* name, const DataFolders& folders);
// The same with this program's folders.
std::FILE* openDataFile(const char* name);
