#include <windows.h>

#include <mmsystem.h>

#include <new>
#include <string>

#include "platform/data_files.h"
#include "sound/riff_file.h"

// The RIFF reader of sound/riff_file.h walked with the Windows multimedia file functions:
// mmioOpen, mmioDescend, mmioRead, mmioAscend and mmioClose. It keeps the reader's contract
// (its result codes, a search that stays inside the parent, and where a failed search leaves
// the position), so that the same cases hold for it as for the portable reader
// (riff_file.cpp). A memory file is mmio's own (FOURCC_MEM).

struct RiffFile {
  HMMIO handle = nullptr;
  bool empty = false;  // a memory file of no bytes, which mmio does not take: one unread byte
  // Left for a place past the end, which a file's position may be and mmio's memory file's
  // may not: reads find nothing there.
  bool pastEnd = false;
};

namespace {

std::wstring wide(const std::string& utf8) {
  const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, nullptr, 0);
  std::wstring text(size_t(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, text.data(), length);
  return text;
}

MMCKINFO chunkInfo(const RiffChunk& chunk) {
  MMCKINFO info{};
  info.ckid = chunk.id;
  info.cksize = chunk.size;
  info.fccType = chunk.formType;
  info.dwDataOffset = DWORD(chunk.dataOffset);
  return info;
}

RiffFile* wrap(HMMIO handle, bool empty = false) {
  if (handle == nullptr) {
    return nullptr;
  }
  auto* file = new (std::nothrow) RiffFile{handle, empty};
  if (file == nullptr) {
    mmioClose(handle, 0);
  }
  return file;
}

// A bare ASCII name is opened as the program names it; a path found among the data folders
// (which may hold any character) by its wide name.
HMMIO openByName(const std::string& path) {
  MMIOINFO info{};
  for (unsigned char c : path) {
    if (c >= 0x80) {
      std::wstring name = wide(path);
      return mmioOpenW(name.data(), &info, MMIO_READ | MMIO_DENYWRITE);
    }
  }
  std::string name = path;
  return mmioOpenA(name.data(), &info, MMIO_READ | MMIO_DENYWRITE);
}

}  // namespace

RiffFile* openRiffFile(const char* fileName) {
  if (fileName == nullptr || fileName[0] == '\0') {
    return nullptr;
  }
  for (const std::string& path : dataFileCandidates(fileName, dataFolders())) {
    if (HMMIO handle = openByName(path); handle != nullptr) {
      return wrap(handle);
    }
  }
  return nullptr;
}

RiffFile* openRiffMemory(const uint8_t* bytes, size_t size) {
  if (bytes == nullptr && size > 0) {
    return nullptr;
  }
  // mmio reads a memory file in place; it takes no empty one, so such a file is one byte long
  // and reads as nothing from its end.
  static const char emptyFile = 0;
  MMIOINFO info{};
  info.fccIOProc = FOURCC_MEM;
  info.pchBuffer = size > 0 ? reinterpret_cast<HPSTR>(const_cast<uint8_t*>(bytes))
                            : const_cast<HPSTR>(&emptyFile);
  info.cchBuffer = LONG(size > 0 ? size : 1);
  return wrap(mmioOpenA(nullptr, &info, MMIO_READ), size == 0);
}

void closeRiffFile(RiffFile* file) {
  if (file == nullptr) {
    return;
  }
  mmioClose(file->handle, 0);
  delete file;
}

int32_t descendIntoChunk(RiffFile* file, RiffChunk& chunk, const RiffChunk* parent,
                         RiffSearch search) {
  if (file == nullptr) {
    return riffChunkNotFound;
  }
  MMCKINFO info = chunkInfo(chunk);
  MMCKINFO parentInfo{};
  if (parent != nullptr) {
    parentInfo = chunkInfo(*parent);
  }
  const UINT flags = search == RiffSearch::Form ? MMIO_FINDRIFF : MMIO_FINDCHUNK;
  file->pastEnd = false;  // the search starts where the position is, or at the file's end
  const uint64_t parentEnd = parent != nullptr ? parent->dataOffset + parent->size : 0;
  const bool found =
      !file->empty &&
      mmioDescend(file->handle, &info, parent != nullptr ? &parentInfo : nullptr,
                  flags) == MMSYSERR_NOERROR &&
      (parent == nullptr || uint64_t(info.dwDataOffset) <= parentEnd);  // its header inside
  if (!found) {
    // The search went through the parent, or the whole file: it stopped at its end.
    const LONG fileEnd = file->empty ? 0 : mmioSeek(file->handle, 0, SEEK_END);
    LONG stoppedAt = fileEnd;
    if (parent != nullptr && parentEnd < uint64_t(fileEnd)) {
      stoppedAt = LONG(parentEnd);
    }
    mmioSeek(file->handle, stoppedAt, SEEK_SET);
    chunk.size = 0;
    chunk.dataOffset = uint64_t(stoppedAt);
    return riffChunkNotFound;
  }
  chunk.id = info.ckid;
  chunk.size = info.cksize;
  chunk.formType = search == RiffSearch::Form ? info.fccType : 0;
  chunk.dataOffset = info.dwDataOffset;
  return riffOk;
}

int32_t readRiff(RiffFile* file, void* destination, int32_t count) {
  if (file == nullptr || file->empty || file->pastEnd || destination == nullptr || count <= 0) {
    return 0;
  }
  const LONG got = mmioRead(file->handle, static_cast<HPSTR>(destination), count);
  return got > 0 ? int32_t(got) : 0;
}

int32_t ascendFromChunk(RiffFile* file, const RiffChunk& chunk) {
  if (file == nullptr) {
    return riffCannotSeek;
  }
  MMCKINFO info = chunkInfo(chunk);
  if (mmioAscend(file->handle, &info, 0) != MMSYSERR_NOERROR) {
    return riffCannotSeek;
  }
  const uint64_t end = chunk.dataOffset + chunk.size + (chunk.size & 1u);
  const LONG at = mmioSeek(file->handle, 0, SEEK_CUR);
  file->pastEnd = file->empty || end > uint64_t(mmioSeek(file->handle, 0, SEEK_END));
  mmioSeek(file->handle, at, SEEK_SET);
  return riffOk;
}
