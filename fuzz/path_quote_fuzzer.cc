// Fuzzes the path splitter and the argument quoting with the same bytes.
//
// split_path: the four parts join back to the input, the drive is the
// first two characters exactly when the second is ':', the directory ends
// in a separator, the file name and extension hold none, and the extension
// is empty or one '.' with no other.
//
// quote_argument: a plain argument stays as it is; any other is quoted.
// Then the quoted argument is handed to the POSIX interpreter in a real
// command line, MD <scratch folder>\<argument>, and the scratch folder must
// afterwards hold exactly the folders the argument names: one word, not cut
// and not changed. That is checked for every argument that names folders
// on POSIX: no NUL, '/' or '"' (no quoting protects a '"'; the planner
// refuses it), components separated by '\' that are neither empty (a run of
// '\' may only end it), "." nor "..", nor longer than 255 bytes; 3000 bytes
// in all (the system's limit for a path is 4096).
// Run longer with
//   build-fuzz/fuzz/path_quote_fuzzer -max_total_time=600 fuzz/corpus/path_quote
#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "core/placement.h"
#include "fuzz_support.h"
#include "platform/host.h"
#include "platform/interpreter_posix.h"

namespace fs = std::filesystem;

namespace {

fs::path g_scratch;  // empty between inputs

// The characters after which quote_argument must quote.
constexpr const char* kSpecial = " \t&|<>^(),;=!'+~[]{}`";

void remove_scratch() {
  std::error_code error;
  fs::remove_all(g_scratch, error);
}

[[noreturn]] void fail(const char* what, const std::string& input, const std::string& detail) {
  std::fprintf(stderr, "path_quote_fuzzer: %s\n  input:  '%s'\n  detail: '%s'\n", what,
               printable(input).c_str(), printable(detail).c_str());
  remove_scratch();
  std::abort();
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

void check_split(const std::string& path) {
  PathParts parts = split_path(path);
  std::string joined = parts.drive + parts.directory + parts.file_name + parts.extension;
  if (joined != path) fail("the parts of split_path do not join back", path, joined);
  bool has_drive = path.size() >= 2 && path[1] == ':';
  if (parts.drive != (has_drive ? path.substr(0, 2) : "")) fail("wrong drive", path, parts.drive);
  if (!parts.directory.empty() && !is_separator(parts.directory.back()))
    fail("the directory does not end in a separator", path, parts.directory);
  std::string name = parts.file_name + parts.extension;
  if (name.find_first_of("\\/") != std::string::npos)
    fail("a separator after the directory", path, name);
  if (!parts.extension.empty() &&
      (parts.extension[0] != '.' || parts.extension.find('.', 1) != std::string::npos))
    fail("the extension is not one '.' and what follows it", path, parts.extension);
  if (parts.extension.empty() && parts.file_name.find('.') != std::string::npos)
    fail("a '.' in the file name but no extension", path, parts.file_name);
}

// The folders an argument names, outermost first; false when it names none
// on POSIX (see the opening comment).
bool folder_names(const std::string& argument, std::vector<std::string>* names) {
  if (argument.size() > 3000) return false;
  if (argument.find_first_of(std::string("/\"\0", 3)) != std::string::npos) return false;
  size_t end = argument.find_last_not_of('\\');
  if (end == std::string::npos) return false;
  std::string body = argument.substr(0, end + 1);
  size_t from = 0;
  for (;;) {
    size_t at = body.find('\\', from);
    std::string name = body.substr(from, at == std::string::npos ? std::string::npos : at - from);
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    names->push_back(name);
    if (at == std::string::npos) return true;
    from = at + 1;
  }
}

void check_quoting(const std::string& argument) {
  std::string quoted = quote_argument(argument);
  bool plain = argument.find_first_of(kSpecial) == std::string::npos;
  if (plain ? quoted != argument : quoted.empty() || quoted[0] != '"')
    fail(plain ? "a plain argument was changed" : "a special argument was not quoted", argument,
         quoted);

  std::vector<std::string> names;
  if (!folder_names(argument, &names)) return;
  std::string line = "MD " + quote_argument(g_scratch.string() + "\\" + argument);
  std::fflush(stdout);
  int status = interpret_command(line);
  if (status != 0) fail("MD of a quoted argument failed", argument, line);
  fs::path folder = g_scratch;
  for (const std::string& name : names) {
    std::vector<std::string> entries;
    for (const auto& entry : fs::directory_iterator(folder))
      entries.push_back(entry.path().filename().string());
    if (entries.size() != 1 || entries[0] != name || !fs::is_directory(folder / name) ||
        fs::is_symlink(folder / name))
      fail("MD did not make exactly the named folder", argument,
           line + " made: " + (entries.empty() ? "" : entries[0]));
    folder /= name;
  }
  if (!fs::is_empty(folder)) fail("MD made more than the named folders", argument, line);
  fs::remove_all(g_scratch / names[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::string pattern = (fs::temp_directory_path() / "makeproject-quote-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("path_quote_fuzzer: mkdtemp");
    std::exit(1);
  }
  g_scratch = pattern;
  std::atexit(remove_scratch);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  check_split(input);
  check_quoting(input);
  return 0;
}
