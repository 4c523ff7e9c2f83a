// Support for the end-to-end tests; see e2e_support.h.
#include "e2e_support.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

fs::path make_temporary_folder() {
  std::string pattern = (fs::temp_directory_path() / "makeproject-test-XXXXXX").string();
  // mkdtemp writes the chosen name over the six X's in place, so pattern is the real path
  // afterwards; the folder starts with rights for its owner only.
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

void remove_folder(const fs::path& path) {
  // Destructors call this, so the error_code overloads are used: a filesystem_error leaving a
  // destructor would end the test program.
  std::error_code error;
  // Tests make folders unwritable; give the rights back before removing.
  for (auto it = fs::recursive_directory_iterator(path, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    // A folder is yielded before the next increment opens it, so its rights are back in time to
    // descend. Links are skipped because permissions() follows them and would change a target that
    // may lie outside the tree.
    if (it->is_directory(error) && !it->is_symlink(error))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  // The iteration yields only what is below path, so the top folder needs its own call.
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path, error);
}

}  // namespace

ScratchPackage::ScratchPackage() : folder_(make_temporary_folder()) {
  fs::copy(sample_package(), package(), fs::copy_options::recursive);
}

ScratchPackage::~ScratchPackage() { remove_folder(folder_); }

ScratchFolder::ScratchFolder() : path_(make_temporary_folder()) {}

ScratchFolder::~ScratchFolder() { remove_folder(path_); }

fs::path sample_package() { return MAKEPROJECT_SAMPLE_PACKAGE; }

namespace {

// Standard input, output and error are files in a scratch folder, not pipes, so neither side can
// block on a full pipe, and the program meets end of file after the last answer.
RunResult run_child(const std::string& program, const fs::path& folder, const std::string& input,
                    bool unlistable) {
  ScratchFolder io;
  // The child may switch to another user below, who must still be able to reach "in" and create
  // "out" and "err" here.
  if (unlistable) fs::permissions(io.path(), fs::perms::all, fs::perm_options::add);
  write_file(io.path() / "in", input);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(127);
    if (unlistable) {
      // 0300 leaves the owner write and search but no read, so the folder can be entered but not
      // listed. This precedes the change of user, who could not chmod a folder owned by root.
      if (chmod(".", 0300) != 0) _exit(127);
      // Root ignores permission bits, so it has to be given up. The group goes first, since after
      // setuid the process may no longer change it.
      if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(127);
    }
    int in = open((io.path() / "in").c_str(), O_RDONLY);
    int out = open((io.path() / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open((io.path() / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails. _exit skips the exit handlers and stdio buffers copied from
    // the parent, which would otherwise run or be flushed twice.
    _exit(127);
  }
  int wait_status = 0;
  // The output files are complete only once the child has ended, so they are read after this.
  waitpid(child, &wait_status, 0);
  RunResult result;
  result.out = read_file(io.path() / "out");
  result.err = read_file(io.path() / "err");
  result.status = WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1;
  if (unlistable) fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add);
  return result;
}

}  // namespace

RunResult run_program(const std::string& program, const fs::path& folder,
                      const std::string& input) {
  return run_child(program, folder, input, false);
}

RunResult run_makeproject_unlistable(const fs::path& folder, const std::string& input) {
  return run_child(MAKEPROJECT_BINARY, folder, input, true);
}

RunResult run_makeproject(const fs::path& folder, const std::string& input) {
  return run_program(MAKEPROJECT_BINARY, folder, input);
}

std::map<std::string, std::string> read_tree(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string relative = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_directory()) {
      // A folder with contents is implied by the paths below it, so only an empty one gets an
      // entry.
      if (fs::is_empty(entry.path())) tree[relative + "/"] = "";
    } else {
      tree[relative] = read_file(entry.path());
    }
  }
  return tree;
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that cannot be opened gives an empty string, just like an empty file.
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

int menu_number(const std::string& out, const std::string& template_name) {
  std::istringstream lines(out);
  std::string line;
  std::string tail = "(" + template_name + ")";
  while (std::getline(lines, line)) {
    // For "iar", "[ 1] IAR EWARM (iar)" matches and atoi(" 1") gives 1. Debugger lines such as
    // "[2] PE Micro" have their bracket at index 2 and fail, and the opening parenthesis in tail
    // keeps "freertos" from matching "(iar_freertos)".
    if (line.size() > 5 && line[0] == '[' && line[3] == ']' && line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return std::atoi(line.substr(1, 2).c_str());
  }
  return 0;
}

void keep_only_templates(const ScratchPackage& scratch, const std::vector<std::string>& names) {
  for (const auto& entry : fs::directory_iterator(scratch.build())) {
    // Plain files beside the template folders stay.
    if (!entry.is_directory()) continue;
    std::string name = entry.path().filename().string();
    bool keep = false;
    for (const std::string& kept : names) keep = keep || kept == name;
    if (!keep) fs::remove_all(entry.path());
  }
}

namespace {

void collect_xcopy_lines(const std::string& written, const fs::path& folder, bool subfolders,
                         std::string* lines) {
  // Subfolders wait here until the files of this folder are listed, whatever order the iterator
  // mixes them in.
  std::vector<fs::path> folders;
  for (const auto& entry : fs::directory_iterator(folder)) {
    if (entry.is_directory())
      folders.push_back(entry.path());
    else
      *lines += written + "\\" + entry.path().filename().string() + "\n";
  }
  if (!subfolders) return;
  for (const fs::path& sub : folders)
    collect_xcopy_lines(written + "\\" + sub.filename().string(), sub, true, lines);
}

}  // namespace

std::string xcopy_lines(const std::string& written, const fs::path& folder, bool subfolders) {
  std::string lines;
  collect_xcopy_lines(written, folder, subfolders, &lines);
  return lines;
}

std::string banner() { return "Make project for VORTANIX R4.0.0, June 2015, Halvardic, Inc.\n\n"; }

std::string crlf(const std::string& text) {
  std::string result;
  for (char c : text) {
    // A CR already present is not noticed: "a\r\n" would become "a\r\r\n", so text should have
    // bare LF line ends.
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}
