/*
 * Helpers for the configuration tests. They read golden files from the test data folder, write
 * exact bytes to a file after creating its parent folders, and list a folder's entry names in
 * sorted order. TempFolderTest gives each fixture test its own new folder: SetUp creates it and
 * TearDown removes it with everything inside, so a test may write anywhere below root().
 */
#pragma once
// Fixtures of the configuration tests: golden files and throw-away folders.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace ostrel::testing {

// OSTREL_TEST_DATA_DIR is not defined here, so it must be set at compile time.
inline std::filesystem::path config_data_dir() { return std::filesystem::path(OSTREL_TEST_DATA_DIR) / "config"; }

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  // Copies the whole file through its stream buffer. A file that cannot be opened gives an empty
  // string, not an error.
  out << in.rdbuf();
  return out.str();
}

inline std::string golden(const std::string& name) { return read_bytes(config_data_dir() / name); }

inline void write_bytes(const std::filesystem::path& path, const std::string& bytes) {
  // Creating the parents first lets a test write into a subfolder that does not exist yet.
  // Truncating means shorter content fully replaces the old file.
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The names in a folder, sorted.
inline std::vector<std::string> folder_entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // Passing the error code means a missing folder gives an empty list instead of throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A fresh folder below the temporary folder, removed afterwards.
class TempFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "ostrel-config-test-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in place, so the pattern then holds the real path. The ASSERT
    // stops the test if no folder could be made.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }
  void TearDown() override {
    std::error_code ec;
    // The error code keeps a failed removal from throwing out of TearDown.
    std::filesystem::remove_all(root_, ec);
  }
  const std::filesystem::path& root() const { return root_; }

 private:
  std::filesystem::path root_;
};

}  // namespace ostrel::testing
