// The POSIX host's own MD, COPY and XCOPY, run on a real scratch disk:
// what each prints on standard output and standard error, what it asks and
// how the answers (read from standard input) are taken, its status, and
// what ends up on disk. Also the mapping of Windows paths onto the file
// system, matching existing names without regard to letter case.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "core/generation.h"
#include "platform/posix_host.h"
#include "test_support.h"

namespace {

// Every entry below the working directory, '/'-separated: a file with its
// bytes, a folder as "name/".
std::map<std::string, std::string> tree() {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    std::string name = entry.path().lexically_relative(".").generic_string();
    if (entry.is_directory())
      entries[name + "/"] = "";
    else
      entries[name] = read_file(entry.path());
  }
  return entries;
}

struct Outcome {
  int status;
  std::string out;
  std::string err;
  std::string unread;  // what the command left of its input
};

const std::string kCopied = "        1 file(s) copied.\n";
const std::string kNotCopied = "        0 file(s) copied.\n";

class InterpreterTest : public ::testing::Test {
 protected:
  // Runs one command line with `input` as the whole of standard input.
  Outcome run(const std::string& line, const std::string& input = "") {
    fs::path file = inputs_.path() / ("in" + std::to_string(++runs_));
    std::ofstream(file, std::ios::binary) << input;
    Outcome result{-1, "", "", ""};
    if (std::freopen(file.c_str(), "rb", stdin) == nullptr) {
      ADD_FAILURE() << "cannot reopen standard input";
      return result;
    }
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    result.status = interpret_command(line);
    result.err = testing::internal::GetCapturedStderr();
    result.out = testing::internal::GetCapturedStdout();
    for (int c = std::getchar(); c != EOF; c = std::getchar())
      result.unread.push_back(static_cast<char>(c));
    return result;
  }

  fs::path at(const std::string& relative) const { return work_.path() / relative; }

  ScratchFolder work_;    // the working directory
  ScratchFolder inputs_;  // standard input of each run, kept out of the way
  InFolder in_{work_.path()};
  int runs_ = 0;
};

// --- MD ---------------------------------------------------------------------

TEST_F(InterpreterTest, MdMakesEveryMissingFolder) {
  Outcome made = run("MD new\\nested\\folder");
  EXPECT_EQ(made.status, 0);
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");
  EXPECT_TRUE(fs::is_directory(at("new/nested/folder")));

  Outcome again = run("md NEW\\Nested\\folder");
  EXPECT_EQ(again.status, 1);
  EXPECT_EQ(again.out, "");
  EXPECT_EQ(again.err, "A subdirectory or file NEW\\Nested\\folder already exists.\n");

  Outcome quoted = run("MD \"my dir\\a b\"");
  EXPECT_EQ(quoted.status, 0);
  EXPECT_TRUE(fs::is_directory(at("my dir/a b")));
}

TEST_F(InterpreterTest, MdOverAFileFails) {
  write_file(at("file"), "x");
  Outcome existing = run("MD file");
  EXPECT_EQ(existing.status, 1);
  EXPECT_EQ(existing.err, "A subdirectory or file file already exists.\n");

  Outcome below = run("MD file\\sub");
  EXPECT_EQ(below.status, 1);
  EXPECT_EQ(below.out, "");
  EXPECT_EQ(below.err, "The system cannot find the path specified.\n");
  EXPECT_EQ(read_file(at("file")), "x");
}

TEST_F(InterpreterTest, MdTakesAPosixAbsolutePath) {
  std::string absolute = (work_.path() / "abs" / "made").string();
  Outcome made = run("MD " + quote_argument(absolute));
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(fs::is_directory(at("abs/made")));
}

// --- COPY -------------------------------------------------------------------

TEST_F(InterpreterTest, CopyIntoAFolderAndToAFilePath) {
  write_file(at("src.txt"), "bytes\r\n\x1a");
  fs::create_directory(at("Dest"));

  Outcome into = run("COPY src.txt dest /-Y");
  EXPECT_EQ(into.status, 0);
  EXPECT_EQ(into.out, kCopied);
  EXPECT_EQ(into.err, "");
  EXPECT_EQ(read_file(at("Dest/src.txt")), "bytes\r\n\x1a");

  Outcome to_file = run("COPY SRC.TXT dest\\renamed.txt");
  EXPECT_EQ(to_file.status, 0);
  EXPECT_EQ(to_file.out, kCopied);
  EXPECT_EQ(read_file(at("Dest/renamed.txt")), "bytes\r\n\x1a");

  // A POSIX absolute path is an argument, not a switch.
  std::string absolute = (work_.path() / "Dest" / "abs.txt").string();
  Outcome posix = run("COPY src.txt " + quote_argument(absolute) + " /Y");
  EXPECT_EQ(posix.status, 0) << posix.err;
  EXPECT_EQ(read_file(at("Dest/abs.txt")), "bytes\r\n\x1a");
}

TEST_F(InterpreterTest, CopyKeepsPermissionBits) {
  write_file(at("tool.sh"), "#!/bin/sh\n");
  fs::permissions(at("tool.sh"), fs::perms(0754));
  EXPECT_EQ(run("COPY tool.sh copied.sh").status, 0);
  EXPECT_EQ(fs::status(at("copied.sh")).permissions(), fs::perms(0754));
}

TEST_F(InterpreterTest, CopyOfAMissingSource) {
  Outcome missing = run("COPY missing.txt somewhere.txt /-Y");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "The system cannot find the file specified.\n");
  EXPECT_EQ(missing.out, kNotCopied);
  EXPECT_FALSE(fs::exists(at("somewhere.txt")));
}

TEST_F(InterpreterTest, CopyOntoItself) {
  write_file(at("Self.txt"), "self");
  for (const char* line :
       {"COPY Self.txt Self.txt /Y", "COPY self.txt SELF.TXT", "COPY Self.txt ."}) {
    Outcome self = run(line);
    EXPECT_EQ(self.status, 1) << line;
    EXPECT_EQ(self.err, "The file cannot be copied onto itself.\n") << line;
    EXPECT_EQ(self.out, kNotCopied) << line;
    EXPECT_EQ(read_file(at("Self.txt")), "self") << line;
  }
}

struct OverwriteCase {
  std::string line;
  std::string input;
  std::string out;  // what the run prints, the question included
  bool overwritten;
  std::string unread;  // what the answers leave of the input
};

std::vector<OverwriteCase> overwrite_cases() {
  const std::string ask = "Overwrite old\\new.txt? (Yes/No/All): ";
  return {
      {"COPY new.txt old /Y", "y\n", kCopied, true, "y\n"},
      {"COPY new.txt old /-Y", "y\n", ask + kCopied, true, "\n"},
      {"COPY new.txt old /-Y", "Yes please\n", ask + kCopied, true, " please\n"},
      {"COPY new.txt old /-Y", "n\n", ask + kNotCopied, false, "\n"},
      {"COPY new.txt old /-Y", "all\n", ask + kCopied, true, "\n"},
      {"COPY new.txt old /-Y", "maybe\ny\n", ask + ask + kCopied, true, "\n"},
      {"COPY new.txt old /-Y", "", ask + kNotCopied, false, ""},   // end of input: No
      {"COPY new.txt old", "N\n", ask + kNotCopied, false, "\n"},  // asks by default
      {"COPY new.txt old\\new.txt /-Y", "A\n", ask + kCopied, true, "\n"},
  };
}

TEST_F(InterpreterTest, CopyOverAnExistingFile) {
  write_file(at("new.txt"), "new");
  for (const OverwriteCase& row : overwrite_cases()) {
    write_file(at("old/new.txt"), "old");
    Outcome copy = run(row.line, row.input);
    std::string what = row.line + " answered '" + row.input + "'";
    EXPECT_EQ(copy.status, 0) << what;
    EXPECT_EQ(copy.out, row.out) << what;
    EXPECT_EQ(copy.err, "") << what;
    EXPECT_EQ(read_file(at("old/new.txt")), row.overwritten ? "new" : "old") << what;
    EXPECT_EQ(copy.unread, row.unread) << what;
  }
}

TEST_F(InterpreterTest, CopyWithQuotedArguments) {
  write_file(at("my src/f.txt"), "f");
  fs::create_directory(at("my dest"));
  Outcome copy = run("COPY \"my src\\f.txt\" \"my dest\"\\ /-Y");
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(copy.out, kCopied);
  EXPECT_EQ(read_file(at("my dest/f.txt")), "f");
}

// --- XCOPY ------------------------------------------------------------------

class XcopyTest : public InterpreterTest {
 protected:
  void SetUp() override {
    // One file at each level, so the order of the output is fixed.
    write_file(at("s/a.txt"), "a");
    write_file(at("s/sub/b.txt"), "b");
    write_file(at("s/sub/deep/c.txt"), "c");
    fs::create_directories(at("s/empty"));
    fs::create_directories(at("s/hollow/empty"));
  }
};

TEST_F(XcopyTest, TopLevelOnlyWithoutS) {
  Outcome copy = run("XCOPY s\\*.* d\\ /Y");
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(copy.out, "s\\a.txt\n1 File(s) copied\n");
  EXPECT_EQ(copy.err, "");
  EXPECT_EQ(read_file(at("d/a.txt")), "a");
  EXPECT_FALSE(fs::exists(at("d/sub")));
}

TEST_F(XcopyTest, WithSubfoldersButNotEmptyOnes) {
  Outcome copy = run("xcopy S\\*.* d\\ /s /y");
  EXPECT_EQ(copy.status, 0);
  EXPECT_EQ(copy.out, "S\\a.txt\nS\\sub\\b.txt\nS\\sub\\deep\\c.txt\n3 File(s) copied\n");
  EXPECT_EQ(copy.err, "");
  std::map<std::string, std::string> made;
  for (const auto& [name, bytes] : tree())
    if (name.rfind("d/", 0) == 0) made[name] = bytes;
  EXPECT_EQ(made, (std::map<std::string, std::string>{{"d/", ""},
                                                      {"d/a.txt", "a"},
                                                      {"d/sub/", ""},
                                                      {"d/sub/b.txt", "b"},
                                                      {"d/sub/deep/", ""},
                                                      {"d/sub/deep/c.txt", "c"}}));
}

TEST_F(XcopyTest, ManyFilesInListingOrder) {
  for (int i = 0; i < 12; ++i) write_file(at("m/f" + std::to_string(i)), std::to_string(i));
  Outcome copy = run("XCOPY m\\*.* d\\ /S /Y");
  EXPECT_EQ(copy.status, 0);
  std::vector<std::string> printed, expected;
  std::istringstream lines(copy.out);
  for (std::string line; std::getline(lines, line);) printed.push_back(line);
  ASSERT_EQ(printed.size(), 13u);
  EXPECT_EQ(printed.back(), "12 File(s) copied");
  printed.pop_back();
  std::sort(printed.begin(), printed.end());
  for (int i = 0; i < 12; ++i) expected.push_back("m\\f" + std::to_string(i));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(printed, expected);
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(read_file(at("d/f" + std::to_string(i))), std::to_string(i));
}

TEST_F(XcopyTest, MissingSourceFolder) {
  Outcome copy = run("XCOPY nothing\\*.* d\\ /S /Y");
  EXPECT_EQ(copy.status, 4);
  EXPECT_EQ(copy.err, "File not found - *.*\n");
  EXPECT_FALSE(fs::exists(at("d")));
}

TEST_F(XcopyTest, CyclicCopyIsRefused) {
  auto before = tree();
  for (const char* line : {"XCOPY s\\*.* s\\inner\\ /S /Y", "XCOPY s\\*.* S\\Sub\\New /S /-Y"}) {
    Outcome copy = run(line);
    EXPECT_EQ(copy.status, 4) << line;
    EXPECT_EQ(copy.err, "Cannot perform a cyclic copy\n") << line;
    EXPECT_EQ(tree(), before) << line;
  }
  // Without /S the top-level files may go to a folder inside the source.
  Outcome flat = run("XCOPY s\\*.* s\\inner\\ /Y");
  EXPECT_EQ(flat.status, 0) << flat.err;
  EXPECT_EQ(read_file(at("s/inner/a.txt")), "a");
}

TEST_F(XcopyTest, OntoItself) {
  Outcome copy = run("XCOPY s\\*.* S /Y");
  EXPECT_EQ(copy.status, 4);
  EXPECT_EQ(copy.err, "File cannot be copied onto itself\n");
  EXPECT_EQ(read_file(at("s/a.txt")), "a");
}

struct XcopyAnswerCase {
  const char* line;
  const char* input;
  const char* out;
  const char* a;  // d/a.txt afterwards
  const char* b;  // d/sub/b.txt afterwards
};

const XcopyAnswerCase kXcopyAnswerCases[] = {
    {"XCOPY s\\*.* d\\ /S /Y", "",
     "s\\a.txt\ns\\sub\\b.txt\ns\\sub\\deep\\c.txt\n3 File(s) copied\n", "a", "b"},
    {"XCOPY s\\*.* d\\ /S /-Y", "n\nall\n",
     "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? "
     "s\\sub\\b.txt\nOverwrite d\\sub\\b.txt (Yes/No/All)? "
     "s\\sub\\deep\\c.txt\n2 File(s) copied\n",
     "old a", "b"},
    // All stands for the rest of the command: the second file is not asked.
    {"XCOPY s\\*.* d\\ /S /-Y", "All\n",
     "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? "
     "s\\sub\\b.txt\ns\\sub\\deep\\c.txt\n3 File(s) copied\n",
     "a", "b"},
    {"XCOPY s\\*.* d\\ /S", "y\nx\nN\n",
     "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? "
     "s\\sub\\b.txt\nOverwrite d\\sub\\b.txt (Yes/No/All)? Overwrite d\\sub\\b.txt (Yes/No/All)? "
     "s\\sub\\deep\\c.txt\n2 File(s) copied\n",
     "a", "old b"},
    // At the end of input nothing is overwritten.
    {"XCOPY s\\*.* d\\ /S /-Y", "",
     "s\\a.txt\nOverwrite d\\a.txt (Yes/No/All)? "
     "s\\sub\\b.txt\nOverwrite d\\sub\\b.txt (Yes/No/All)? "
     "s\\sub\\deep\\c.txt\n1 File(s) copied\n",
     "old a", "old b"},
};

TEST_F(XcopyTest, ExistingFilesAndTheAnswers) {
  for (const XcopyAnswerCase& row : kXcopyAnswerCases) {
    fs::remove_all(at("d"));
    write_file(at("d/a.txt"), "old a");
    write_file(at("d/sub/b.txt"), "old b");
    Outcome copy = run(row.line, row.input);
    std::string what = std::string(row.line) + " answered '" + row.input + "'";
    EXPECT_EQ(copy.status, 0) << what;
    EXPECT_EQ(copy.out, row.out) << what;
    EXPECT_EQ(copy.err, "") << what;
    EXPECT_EQ(read_file(at("d/a.txt")), row.a) << what;
    EXPECT_EQ(read_file(at("d/sub/b.txt")), row.b) << what;
    EXPECT_EQ(read_file(at("d/sub/deep/c.txt")), "c") << what;
  }
}

TEST_F(XcopyTest, QuotedArgumentsWithBlanks) {
  write_file(at("my src/f.txt"), "f");
  write_file(at("my src/in ner/g.txt"), "g");
  Outcome copy = run("XCOPY \"my src\\*.*\" \"my dest\"\\ /S /Y");
  EXPECT_EQ(copy.status, 0) << copy.err;
  std::string out = copy.out;
  EXPECT_TRUE(out == "my src\\f.txt\nmy src\\in ner\\g.txt\n2 File(s) copied\n") << out;
  EXPECT_EQ(read_file(at("my dest/f.txt")), "f");
  EXPECT_EQ(read_file(at("my dest/in ner/g.txt")), "g");
}

TEST_F(XcopyTest, PosixAbsoluteDestination) {
  std::string absolute = (work_.path() / "abs").string();
  Outcome copy = run("XCOPY s\\*.* " + quote_argument(absolute + "/") + " /S /Y");
  EXPECT_EQ(copy.status, 0) << copy.err;
  EXPECT_EQ(read_file(at("abs/sub/deep/c.txt")), "c");
}

// --- Anything else --------------------------------------------------------------

TEST_F(InterpreterTest, UnknownCommand) {
  for (const char* word : {"FOO", "Del", "cmd.exe"}) {
    Outcome unknown = run(std::string(word) + " a b /Y");
    EXPECT_EQ(unknown.status, 1) << word;
    EXPECT_EQ(unknown.out, "") << word;
    EXPECT_EQ(unknown.err, std::string("'") + word +
                               "' is not recognized as an internal or external command,\n"
                               "operable program or batch file.\n");
  }
}

// --- Paths ----------------------------------------------------------------------

TEST_F(InterpreterTest, MapToPosixPath) {
  fs::create_directories(at("IAR_FreeRTOS/Sub"));
  for (const char* variant : {"dup", "Dup", "dUp", "DuP"}) fs::create_directories(at(variant));
  const char* const cases[][2] = {
      {"iar_freertos", "IAR_FreeRTOS"},
      {"iar_freertos\\sub\\project.ewp", "IAR_FreeRTOS/Sub/project.ewp"},
      {"IAR_FREERTOS/New\\Sub", "IAR_FreeRTOS/New/Sub"},
      {"dup", "dup"},  // an exact match wins
      {"Dup", "Dup"},
      {"DUP", "DuP"},  // else the first match in byte order, whatever the listing's
      {"duP\\x", "DuP/x"},
      {"missing\\iar_freertos", "missing/iar_freertos"},
      {"..\\src", "../src"},
      {".\\iar_freertos\\.\\sub", "./IAR_FreeRTOS/./Sub"},
      {"a\\\\b\\", "a/b"},
      {"c:\\x", "/x"},
      {"C:/x\\y", "/x/y"},
      {"/x", "/x"},
      {"\\x", "/x"},
      {"c:", "/"},
  };
  for (const auto& row : cases) EXPECT_EQ(map_to_posix_path(row[0]), row[1]) << row[0];
}

TEST_F(InterpreterTest, MapToPosixPathOfALowerCasedAbsolutePath) {
  fs::create_directories(at("Home/Me/Work"));
  // The typed path was made lower case; the folders exist in mixed case.
  std::string typed = lower_ascii(backslashed("c:" + work_.path().string() + "/home/me/work/New"));
  EXPECT_EQ(map_to_posix_path(typed), (work_.path() / "Home/Me/Work/new").string());
}

}  // namespace
