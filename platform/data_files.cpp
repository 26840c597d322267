#include "platform/data_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>

namespace {

// Beside the program's folder (its bin/), where an install puts the data.
constexpr const char* dataFolderBesideProgram = "/../share/tablo";
constexpr size_t longestProgramPath = 4096;

std::string programFolder() {
  std::array<char, longestProgramPath> path{};
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) {
    return "";
  }
  std::string program(path.data(), static_cast<size_t>(length));
  size_t slash = program.rfind('/');
  return slash == std::string::npos ? "" : program.substr(0, slash == 0 ? 1 : slash);
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::FILE* openRegularFile(const std::string& path) {
  int fd = -1;
  if (openRegularFileForReading(path, fd) != RegularFileOpen::Opened) {
    return nullptr;
  }
  std::FILE* stream = fdopen(fd, "rb");
  if (stream == nullptr) {
    close(fd);
  }
  return stream;
}

}  // namespace

RegularFileOpen openRegularFileForReading(const std::string& path, int& fd) {
  // Without waiting: a FIFO would otherwise hold the open until a writer came.
  fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return RegularFileOpen::Failed;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    fd = -1;
    return RegularFileOpen::NotRegular;
  }
  // Reads of a regular file never wait anyway; the flag is dropped so the file is plain.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  return RegularFileOpen::Opened;
}

DataFolders dataFolders() {
  return {.programFolder = programFolder(), .installedFolder = TABLO_DATA_DIR};
}

std::vector<std::string> dataFileCandidates(const std::string& name, const DataFolders& folders) {
  std::vector<std::string> candidates{name};
  if (name.empty() || name.find('/') != std::string::npos) {
    return candidates;
  }
  if (!folders.programFolder.empty()) {
    candidates.push_back(joined(folders.programFolder, name));
    candidates.push_back(joined(folders.programFolder + dataFolderBesideProgram, name));
  }
  if (!folders.installedFolder.empty()) {
    candidates.push_back(joined(folders.installedFolder, name));
  }
  return candidates;
}

std::FILE* openDataFile(const char* name, const DataFolders& folders) {
  if (name == nullptr || name[0] == '\0') {
    return nullptr;
  }
  for (const std::string& path : dataFileCandidates(name, folders)) {
    if (std::FILE* stream = openRegularFile(path)) {
      return stream;
    }
  }
  return nullptr;
}

std::FILE* openDataFile(const char* name) {
  static const DataFolders folders = dataFolders();
  return openDataFile(name, folders);
}
