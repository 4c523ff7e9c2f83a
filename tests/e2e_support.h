// Support for the end-to-end tests: a scratch copy of the sample package in
// a fresh temporary folder, the real makeproject run in it with its answers
// on standard input, and the files it made read back byte for byte.
#ifndef MAKEPROJECT_TESTS_E2E_SUPPORT_H_
#define MAKEPROJECT_TESTS_E2E_SUPPORT_H_

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// The dialogue's fixed texts: the two debugger questions, and the device
// block with the project-option question that every run shows.
inline const std::string kIarDebuggerMenu =
    "Select debugger support for IAR EWARM:\n"
    "[1] J-Link/J-Trace (default)\n"
    "[2] PE Micro\n"
    "[3] CMSIS-DAP\n"
    "[4] Simulator\n"
    ">";
inline const std::string kUvDebuggerMenu =
    "Select debugger support for Keil uVision:\n"
    "[1] J-Link/J-Trace (default)\n"
    "[2] PE Micro\n"
    "[3] ULINK Pro Cortex\n"
    "[4] CMSIS-DAP\n"
    "[5] Simulator\n"
    ">";
inline const std::string kDeviceAndOption =
    "Selected device:\n"
    "[1] QNVxxR256; 256kB Flash (default)\n"
    ">1\n"
    "Project option:\n"
    "[1] Create project in driver's subfolder (default)\n"
    "[2] Create standalone project\n"
    ">";

// What the interpreter prints for one COPY that copied its file.
inline const std::string kCopied = "        1 file(s) copied.\n";

// What one run printed and returned.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;  // the exit status; -1 when the program did not exit
};

// A temporary folder that holds a copy of the sample package as
// <folder>/package; removed again at the end of the test.
class ScratchPackage {
 public:
  ScratchPackage();
  ~ScratchPackage();
  ScratchPackage(const ScratchPackage&) = delete;
  ScratchPackage& operator=(const ScratchPackage&) = delete;

  const fs::path& folder() const { return folder_; }  // the temporary folder
  fs::path package() const { return folder_ / "package"; }
  fs::path build() const { return package() / "build"; }
  fs::path src() const { return package() / "src"; }

 private:
  fs::path folder_;
};

// A fresh empty temporary folder, removed at the end of the test.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// The sample package in the source tree.
fs::path sample_package();

// Runs makeproject (or the program given) in `folder` with `input` on its
// standard input.
RunResult run_makeproject(const fs::path& folder, const std::string& input);
RunResult run_program(const std::string& program, const fs::path& folder, const std::string& input);

// Runs makeproject in `folder` made unreadable, so that its listing cannot
// be opened (as root the program runs as the user nobody for this).
RunResult run_makeproject_unlistable(const fs::path& folder, const std::string& input);

// Every file below `folder`: its path relative to it ('/'-separated) and its
// bytes. Folders without files appear as "path/" with empty contents.
std::map<std::string, std::string> read_tree(const fs::path& folder);

std::string read_file(const fs::path& path);
void write_file(const fs::path& path, const std::string& bytes);

// The menu number the run printed for a template, 0 when it is not listed.
int menu_number(const std::string& out, const std::string& template_name);

// The banner line and the empty line after it.
std::string banner();

// Removes every template folder of the scratch package's build folder but
// the ones named, so that the menu holds only those.
void keep_only_templates(const ScratchPackage& scratch, const std::vector<std::string>& names);

// What XCOPY prints for the files it copies from `folder`, whose path is
// written as `written` on the command line: one line a file, in the file
// system's order, files before subfolders.
std::string xcopy_lines(const std::string& written, const fs::path& folder, bool subfolders);

// Turns each LF into CR LF.
std::string crlf(const std::string& text);

#endif  // MAKEPROJECT_TESTS_E2E_SUPPORT_H_
