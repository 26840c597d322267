#pragma once

// What the shared code asks of the operating system, in one portable form: the running
// program's name and folder, and files by their names. File names are UTF-8 on every system.
// Each system gives these their meaning in a source of its own: system_posix.cpp for Linux
// (and the browser's POSIX-like library), platform/windows/ for Windows.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// The name the program was started by, without its folder (and on Windows without ".exe"):
// what its messages on standard error begin with.
const char* runningProgramName();

// The folder of the running program's file, or "" when it cannot be told.
std::string runningProgramFolder();

// True for a name that holds a folder separator of this system, so that it names a place of
// its own rather than a file to be looked for.
bool nameHasFolder(const std::string& name);

// An open file: its descriptor on POSIX, its handle on Windows; -1 when none is open.
struct SystemFile {
  intptr_t handle = -1;
};

enum class FileOpen { Opened, Failed, NotRegular };

// Opens a file for reading, never waiting on it (a FIFO would otherwise hold the open until a
// writer came), and only if it is a regular file: a FIFO, a device or a folder is NotRegular.
// After Failed, lastFileProblem() tells why.
FileOpen openFileForReading(const std::string& path, SystemFile& file);

// Opens a regular file for writing from its start without changing it, creating it when it is
// missing (`created` then says so); never waits, as above.
FileOpen openFileForWriting(const std::string& path, SystemFile& file, bool& created);

// Reads up to `count` bytes at the file's position: the bytes read, 0 at the end, -1 after a
// failure.
int64_t readFile(SystemFile file, uint8_t* destination, size_t count);

// Writes all `count` bytes at the file's position; false when the file took fewer.
bool writeFile(SystemFile file, const uint8_t* bytes, size_t count);

// Cuts the file to `size` bytes and places its position there.
bool cutFile(SystemFile file, uint64_t size);

void closeFile(SystemFile& file);

// Removes the named file; false when it could not be removed.
bool removeFile(const std::string& path);

// Hands an open file over to a stream for reading: the stream then owns it, and closing the
// stream closes the file. nullptr (and the file closed) when no stream can be made.
std::FILE* readingStream(SystemFile& file);

// Why the last of these calls that failed on this thread failed, in words.
std::string lastFileProblem();
