#include <windows.h>

#include <io.h>

#include <fcntl.h>

#include <string>

#include "platform/system.h"

// The operating system's calls of platform/system.h in their Windows meaning: file names are
// UTF-8 in the program and wide at every call, files are handles of CreateFileW.

namespace {

thread_local DWORD lastError = ERROR_SUCCESS;

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) {
    return {};
  }
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
  std::wstring text(size_t(length), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), text.data(), length);
  return text;
}

std::string utf8(const std::wstring& text) {
  if (text.empty()) {
    return {};
  }
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(size_t(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), int(text.size()), bytes.data(), length, nullptr,
                      nullptr);
  return bytes;
}

HANDLE handleOf(SystemFile file) {
  return reinterpret_cast<HANDLE>(file.handle);
}

bool failed() {
  lastError = GetLastError();
  return false;
}

// The path of this program's file.
std::wstring programPath() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    if (length == 0) {
      return {};
    }
    if (length < path.size()) {
      path.resize(length);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

std::string nameWithoutFolder() {
  std::wstring path = programPath();
  const size_t slash = path.find_last_of(L"\\/");
  std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
  const size_t dot = name.rfind(L'.');
  if (dot != std::wstring::npos && dot > 0) {
    name.resize(dot);
  }
  return utf8(name);
}

// Only a file on a disk is a regular file: a pipe, a console or a device is not, and neither
// is a folder (which opens only with backup semantics, asked for below so that it is told).
FileOpen keepIfRegular(HANDLE handle, SystemFile& file) {
  BY_HANDLE_FILE_INFORMATION information{};
  if (GetFileType(handle) != FILE_TYPE_DISK || !GetFileInformationByHandle(handle, &information) ||
      (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    CloseHandle(handle);
    return FileOpen::NotRegular;
  }
  file.handle = reinterpret_cast<intptr_t>(handle);
  return FileOpen::Opened;
}

}  // namespace

const char* runningProgramName() {
  static const std::string name = nameWithoutFolder();
  return name.c_str();
}

std::string runningProgramFolder() {
  std::wstring path = programPath();
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? "" : utf8(path.substr(0, slash));
}

bool nameHasFolder(const std::string& name) {
  return name.find_first_of("/\\:") != std::string::npos;
}

FileOpen openFileForReading(const std::string& path, SystemFile& file) {
  file = {};
  HANDLE handle =
      CreateFileW(wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    failed();
    return FileOpen::Failed;
  }
  return keepIfRegular(handle, file);
}

FileOpen openFileForWriting(const std::string& path, SystemFile& file, bool& created) {
  file = {};
  const std::wstring name = wide(path);
  HANDLE handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
  created = handle != INVALID_HANDLE_VALUE;
  if (!created && GetLastError() == ERROR_FILE_EXISTS) {
    handle = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) {
    failed();
    return FileOpen::Failed;
  }
  return keepIfRegular(handle, file);
}

int64_t readFile(SystemFile file, uint8_t* destination, size_t count) {
  DWORD got = 0;
  const DWORD asked = count > MAXDWORD ? MAXDWORD : DWORD(count);
  if (!ReadFile(handleOf(file), destination, asked, &got, nullptr)) {
    failed();
    return -1;
  }
  return got;
}

bool writeFile(SystemFile file, const uint8_t* bytes, size_t count) {
  size_t done = 0;
  while (done < count) {
    DWORD written = 0;
    const size_t left = count - done;
    const DWORD asked = left > MAXDWORD ? MAXDWORD : DWORD(left);
    if (!WriteFile(handleOf(file), bytes + done, asked, &written, nullptr)) {
      return failed();
    }
    if (written == 0) {
      lastError = ERROR_DISK_FULL;
      return false;
    }
    done += written;
  }
  return true;
}

bool cutFile(SystemFile file, uint64_t size) {
  LARGE_INTEGER position{};
  position.QuadPart = LONGLONG(size);
  if (!SetFilePointerEx(handleOf(file), position, nullptr, FILE_BEGIN) ||
      !SetEndOfFile(handleOf(file))) {
    return failed();
  }
  return true;
}

void closeFile(SystemFile& file) {
  if (file.handle != -1) {
    CloseHandle(handleOf(file));
  }
  file = {};
}

bool removeFile(const std::string& path) {
  return DeleteFileW(wide(path).c_str()) != 0 || failed();
}

std::FILE* readingStream(SystemFile& file) {
  const int descriptor = _open_osfhandle(file.handle, _O_RDONLY | _O_BINARY);
  if (descriptor == -1) {
    closeFile(file);
    return nullptr;
  }
  file = {};
  std::FILE* stream = _fdopen(descriptor, "rb");
  if (stream == nullptr) {
    _close(descriptor);
  }
  return stream;
}

std::string lastFileProblem() {
  char* text = nullptr;
  const DWORD length = FormatMessageA(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, lastError, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
      reinterpret_cast<char*>(&text), 0, nullptr);
  std::string problem = length > 0 ? std::string(text, length) : "";
  LocalFree(text);
  while (!problem.empty() && (problem.back() == '\n' || problem.back() == '\r' ||
                              problem.back() == ' ' || problem.back() == '.')) {
    problem.pop_back();
  }
  return problem.empty() ? "error " + std::to_string(lastError) : problem;
}
