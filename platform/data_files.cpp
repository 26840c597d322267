#include "platform/data_files.h"

#include "platform/system.h"

namespace {

// Beside the program's folder (its bin/), where an install puts the data.
constexpr const char* dataFolderBesideProgram = "/../share/tablo";

std::string joined(const std::string& folder, const std::string& name) {
  return folder.ends_with('/') ? folder + name : folder + "/" + name;
}

std::FILE* openRegularFile(const std::string& path) {
  SystemFile file;
  if (openFileForReading(path, file) != FileOpen::Opened) {
    return nullptr;
  }
  return readingStream(file);
}

}  // namespace

DataFolders dataFolders() {
  return {.programFolder = runningProgramFolder(), .installedFolder = TABLO_DATA_DIR};
}

std::vector<std::string> dataFileCandidates(const std::string& name, const DataFolders& folders) {
  std::vector<std::string> candidates{name};
  if (name.empty() || nameHasFolder(name)) {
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
