#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/system.h"

namespace {

constexpr size_t longestProgramPath = 4096;
constexpr mode_t newFilePermissions = 0644;

int descriptor(SystemFile file) {
  return static_cast<int>(file.handle);
}

// Keeps `fd` only if it names a regular file; reads and writes of one never wait, so the
// flag that kept the open from waiting is dropped again.
FileOpen keepIfRegular(int fd, SystemFile& file) {
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return FileOpen::NotRegular;
  }
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  file.handle = fd;
  return FileOpen::Opened;
}

}  // namespace

const char* runningProgramName() {
  return program_invocation_short_name;
}

std::string runningProgramFolder() {
  std::array<char, longestProgramPath> path{};
  ssize_t length = readlink("/proc/self/exe", path.data(), path.size() - 1);
  if (length <= 0) {
    return "";
  }
  std::string program(path.data(), static_cast<size_t>(length));
  size_t slash = program.rfind('/');
  return slash == std::string::npos ? "" : program.substr(0, slash == 0 ? 1 : slash);
}

bool nameHasFolder(const std::string& name) {
  return name.find('/') != std::string::npos;
}

FileOpen openFileForReading(const std::string& path, SystemFile& file) {
  file = {};
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  return fd < 0 ? FileOpen::Failed : keepIfRegular(fd, file);
}

FileOpen openFileForWriting(const std::string& path, SystemFile& file, bool& created) {
  file = {};
  constexpr int flags = O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
  int fd = open(path.c_str(), flags | O_CREAT | O_EXCL, newFilePermissions);
  created = fd >= 0;
  if (fd < 0 && errno == EEXIST) {
    fd = open(path.c_str(), flags);
  }
  return fd < 0 ? FileOpen::Failed : keepIfRegular(fd, file);
}

int64_t readFile(SystemFile file, uint8_t* destination, size_t count) {
  for (;;) {
    ssize_t got = read(descriptor(file), destination, count);
    if (got >= 0 || errno != EINTR) {
      return got;
    }
  }
}

bool writeFile(SystemFile file, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    ssize_t written = write(descriptor(file), bytes + done, count - done);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    if (written <= 0) {
      if (written == 0) {
        errno = ENOSPC;
      }
      return false;
    }
    done += static_cast<size_t>(written);
  }
  return true;
}

bool cutFile(SystemFile file, uint64_t size) {
  const auto end = static_cast<off_t>(size);
  return ftruncate(descriptor(file), end) == 0 && lseek(descriptor(file), end, SEEK_SET) == end;
}

void closeFile(SystemFile& file) {
  if (file.handle >= 0) {
    close(descriptor(file));
  }
  file = {};
}

bool removeFile(const std::string& path) {
  return unlink(path.c_str()) == 0;
}

std::FILE* readingStream(SystemFile& file) {
  std::FILE* stream = fdopen(descriptor(file), "rb");
  if (stream == nullptr) {
    closeFile(file);
  }
  file = {};
  return stream;
}

std::string lastFileProblem() {
  return std::strerror(errno);
}
