#include "platform/system.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// The operating system's calls as the shared code makes them; the same cases hold on every
// system, so they run in each build.

namespace fs = std::filesystem;

namespace {

#ifdef _WIN32
constexpr const char* programSuffix = ".exe";
#else
constexpr const char* programSuffix = "";
#endif

fs::path utf8Path(const std::string& name) {
  return fs::path(std::u8string(name.begin(), name.end()));
}

class SystemFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    root = fs::temp_directory_path() / (std::string("tablo-system-") + test->name());
    fs::remove_all(root);
    fs::create_directories(root);
  }
  void TearDown() override { fs::remove_all(root); }

  // A name in the scratch folder as the shared code gives it: UTF-8.
  std::string name(const std::string& leaf) const {
    const std::u8string path = (root / utf8Path(leaf)).u8string();
    return std::string(path.begin(), path.end());
  }

  static std::string contents(const std::string& path) {
    SystemFile file;
    if (openFileForReading(path, file) != FileOpen::Opened) {
      return "(not opened)";
    }
    std::string text;
    std::vector<uint8_t> chunk(3);  // several reads for every file of the tests
    for (;;) {
      int64_t got = readFile(file, chunk.data(), chunk.size());
      if (got <= 0) {
        break;
      }
      text.append(chunk.begin(), chunk.begin() + got);
    }
    closeFile(file);
    return text;
  }

  static bool write(SystemFile file, const std::string& text) {
    return writeFile(file, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  }

  fs::path root;
};

TEST_F(SystemFilesTest, WritingKeepsAnOldFileUntilWrittenAndCutsWhereAsked) {
  const std::string path = name("run.tablo");
  std::ofstream(utf8Path(path), std::ios::binary) << "old bytes";
  SystemFile file;
  bool created = true;
  ASSERT_EQ(openFileForWriting(path, file, created), FileOpen::Opened);
  EXPECT_FALSE(created);
  EXPECT_EQ(contents(path), "old bytes");  // opening alone changes nothing
  ASSERT_TRUE(cutFile(file, 0));
  ASSERT_TRUE(write(file, "header+frames"));
  ASSERT_TRUE(cutFile(file, 6));  // back to a whole record: what follows goes there
  ASSERT_TRUE(write(file, "|end"));
  closeFile(file);
  EXPECT_EQ(file.handle, -1);
  EXPECT_EQ(contents(path), "header|end");
}

TEST_F(SystemFilesTest, ANewFileIsCreatedAndRemovedByItsUtf8Name) {
  const std::string path = name("Aufnahme \xc3\xa4\xc3\xb6\xc3\xbc \xe2\x82\xac.tablo");
  SystemFile file;
  bool created = false;
  ASSERT_EQ(openFileForWriting(path, file, created), FileOpen::Opened);
  EXPECT_TRUE(created);
  ASSERT_TRUE(write(file, "bytes"));
  closeFile(file);
  // The file system holds it under that very name.
  EXPECT_TRUE(fs::is_regular_file(utf8Path(path)));
  EXPECT_EQ(contents(path), "bytes");
  EXPECT_TRUE(removeFile(path));
  EXPECT_FALSE(fs::exists(utf8Path(path)));
  EXPECT_FALSE(removeFile(path));
}

TEST_F(SystemFilesTest, WhatIsNoRegularFileIsNotOpened) {
  SystemFile file;
  bool created = false;
  EXPECT_EQ(openFileForReading(name("missing"), file), FileOpen::Failed);
  EXPECT_EQ(file.handle, -1);
  EXPECT_FALSE(lastFileProblem().empty());
  EXPECT_EQ(openFileForWriting(name("no folder/run.tablo"), file, created), FileOpen::Failed);
  EXPECT_FALSE(lastFileProblem().empty());
  fs::create_directory(root / "folder");
  EXPECT_EQ(openFileForReading(name("folder"), file), FileOpen::NotRegular);
  EXPECT_NE(openFileForWriting(name("folder"), file, created), FileOpen::Opened);
  EXPECT_EQ(file.handle, -1);
  EXPECT_TRUE(fs::is_directory(root / "folder"));
}

TEST_F(SystemFilesTest, AnOpenFileReadsOnAsAStream) {
  const std::string path = name("tblogo.bmp");
  const std::string bytesInFile("BM\x00\x01rest", 8);
  std::ofstream(utf8Path(path), std::ios::binary) << bytesInFile;
  SystemFile file;
  ASSERT_EQ(openFileForReading(path, file), FileOpen::Opened);
  std::FILE* stream = readingStream(file);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(file.handle, -1);  // the stream owns it now
  std::vector<char> bytes(16);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), stream));
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), bytesInFile);
  std::fclose(stream);
}

TEST(SystemProgramTest, TheProgramIsNamedAndFoundByItsFile) {
  const std::string program = runningProgramName();
  EXPECT_EQ(program, "system_tests");
  const std::string folder = runningProgramFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_TRUE(fs::is_regular_file(utf8Path(folder) / (program + programSuffix)));
}

TEST(SystemProgramTest, ANameWithAFolderSeparatorNamesAPlace) {
  EXPECT_TRUE(nameHasFolder("recordings/run.tablo"));
  EXPECT_TRUE(nameHasFolder("/tmp/run.tablo"));
  EXPECT_FALSE(nameHasFolder("tblogo.bmp"));
  EXPECT_FALSE(nameHasFolder(""));
#ifdef _WIN32
  EXPECT_TRUE(nameHasFolder("recordings\\run.tablo"));
  EXPECT_TRUE(nameHasFolder("C:run.tablo"));
#endif
}

}  // namespace
