// Scratch disks for the unit tests: a fresh temporary folder removed at the
// end, a scope that makes a folder the working directory, and whole-file
// reads and writes.
#ifndef MAKEPROJECT_TESTS_UNIT_SUPPORT_H_
#define MAKEPROJECT_TESTS_UNIT_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

// A fresh temporary folder, removed with everything in it at the end.
class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (fs::temp_directory_path() / "makeproject-unit-XXXXXX").string();
    if (mkdtemp(pattern.data()) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code error;
    if (!path_.empty()) fs::remove_all(path_, error);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// Makes a folder the working directory until the end of the scope, also
// when a test fails half-way.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : saved_(fs::current_path()) {
    std::error_code error;
    fs::current_path(folder, error);
    EXPECT_FALSE(error) << "cannot enter " << folder;
  }
  ~InFolder() {
    std::error_code error;
    fs::current_path(saved_, error);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path saved_;
};

// Writes the bytes, making the folders on the way.
inline void write_file(const fs::path& path, const std::string& bytes) {
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

#endif  // MAKEPROJECT_TESTS_UNIT_SUPPORT_H_
