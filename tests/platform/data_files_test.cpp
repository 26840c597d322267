#include "platform/data_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr const char* dataName = "tblogo.bmp";

// The places a bare name is looked for, in their order.
enum Place { Working, Program, BesideProgram, Installed, placeCount };
constexpr std::array<const char*, placeCount> placeNames = {"working", "program", "beside",
                                                            "installed"};

// A scratch tree with a working directory, a program folder bin/ with share/tablo beside it,
// and an installed data folder; the test runs in the working directory.
class DataFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root = fs::temp_directory_path() / ("tablo-data-files-" + std::to_string(getpid()));
    fs::remove_all(root);
    for (int32_t place = 0; place < placeCount; ++place) {
      fs::create_directories(folder(Place(place)));
    }
    previous = fs::current_path();
    fs::current_path(folder(Working));
    folders = {.programFolder = folder(Program).string(),
               .installedFolder = folder(Installed).string()};
  }

  void TearDown() override {
    fs::current_path(previous);
    fs::remove_all(root);
  }

  // Takes every file out of every place; the working directory stays the same folder.
  void emptyPlaces() {
    for (int32_t place = 0; place < placeCount; ++place) {
      for (const fs::directory_entry& entry : fs::directory_iterator(folder(Place(place)))) {
        fs::remove_all(entry.path());
      }
    }
  }

  fs::path folder(Place place) const {
    switch (place) {
      case Working:
        return root / "work";
      case Program:
        return root / "prefix" / "bin";
      case BesideProgram:
        return root / "prefix" / "share" / "tablo";
      default:
        return root / "installed";
    }
  }

  // A data file whose text says where it lies.
  void put(Place place, const std::string& name = dataName) {
    std::ofstream(folder(place) / name) << placeNames[place];
  }

  // The text of the file that was opened, or nothing when none was.
  std::optional<std::string> opened(const char* name = dataName) {
    std::FILE* file = openDataFile(name, folders);
    if (file == nullptr) {
      return std::nullopt;
    }
    std::array<char, 64> text{};
    size_t length = std::fread(text.data(), 1, text.size(), file);
    std::fclose(file);
    return std::string(text.data(), length);
  }

  fs::path root;
  fs::path previous;
  DataFolders folders;
};

TEST_F(DataFilesTest, EachPlaceWinsOverThoseAfterIt) {
  struct Case {
    std::array<bool, placeCount> holds;  // which places hold the file
    std::optional<std::string> found;
  };
  const Case cases[] = {
      {{true, true, true, true}, "working"},        {{true, false, false, true}, "working"},
      {{false, true, true, true}, "program"},       {{false, true, false, false}, "program"},
      {{false, false, true, true}, "beside"},       {{false, false, false, true}, "installed"},
      {{false, false, false, false}, std::nullopt},
  };
  for (const Case& c : cases) {
    emptyPlaces();
    std::string held;
    for (int32_t place = 0; place < placeCount; ++place) {
      if (c.holds[size_t(place)]) {
        put(Place(place));
        held += std::string(placeNames[size_t(place)]) + " ";
      }
    }
    EXPECT_EQ(opened(), c.found) << "file in: " << held;
  }
}

TEST_F(DataFilesTest, WhatIsNotARegularFileCountsAsMissingAndNeverWaits) {
  // A FIFO without a writer would hold a plain open for good.
  ASSERT_EQ(mkfifo((folder(Working) / dataName).c_str(), 0600), 0);
  put(Installed);
  EXPECT_EQ(opened(), "installed");
  // A folder under the name, and a FIFO everywhere: nothing is found.
  fs::create_directory(folder(Program) / dataName);
  ASSERT_EQ(mkfifo((folder(BesideProgram) / dataName).c_str(), 0600), 0);
  fs::remove(folder(Installed) / dataName);
  ASSERT_EQ(mkfifo((folder(Installed) / dataName).c_str(), 0600), 0);
  EXPECT_EQ(opened(), std::nullopt);
}

TEST_F(DataFilesTest, ANameWithAFolderIsTakenAsItIs) {
  put(Program);
  put(Installed);
  std::string inProgram = (folder(Program) / dataName).string();
  EXPECT_EQ(opened(inProgram.c_str()), "program");
  // Only the working directory is searched for a relative path with a folder.
  EXPECT_EQ(opened("./tblogo.bmp"), std::nullopt);
  put(Working);
  EXPECT_EQ(opened("./tblogo.bmp"), "working");
  // A device is not a data file, even when named in full.
  EXPECT_EQ(opened("/dev/zero"), std::nullopt);
  EXPECT_EQ(opened(""), std::nullopt);
  EXPECT_EQ(opened(nullptr), std::nullopt);
}

TEST_F(DataFilesTest, CandidatesFollowTheSearchOrder) {
  DataFolders these = {.programFolder = "/opt/tablo/bin", .installedFolder = "/usr/share/tablo"};
  EXPECT_EQ(dataFileCandidates("bande.wav", these),
            (std::vector<std::string>{"bande.wav", "/opt/tablo/bin/bande.wav",
                                      "/opt/tablo/bin/../share/tablo/bande.wav",
                                      "/usr/share/tablo/bande.wav"}));
  // Unknown folders are left out.
  EXPECT_EQ(dataFileCandidates("bande.wav", {}), (std::vector<std::string>{"bande.wav"}));
}

TEST_F(DataFilesTest, ThisProgramsFolderIsWhereItsFileLies) {
  DataFolders mine = dataFolders();
  char path[4096] = {};
  ASSERT_GT(readlink("/proc/self/exe", path, sizeof(path) - 1), 0);
  EXPECT_EQ(fs::path(mine.programFolder), fs::path(path).parent_path());
  EXPECT_EQ(mine.installedFolder, TABLO_DATA_DIR);
}

}  // namespace
