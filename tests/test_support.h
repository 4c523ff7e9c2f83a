// What every test shares: scratch folders on a real disk, whole-file reads
// and writes, the files of a folder as one tree, and the real makeproject
// (or any other program) run as a child process with its standard input
// given and its standard output, standard error and status collected, ended
// after one timeout. For the end-to-end tests also a scratch copy of the
// sample package and the dialogue's fixed texts.
#ifndef MAKEPROJECT_TESTS_TEST_SUPPORT_H_
#define MAKEPROJECT_TESTS_TEST_SUPPORT_H_

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

// Files by their path below a folder ('/'-separated); a folder without files
// as "path/" with empty contents.
using Tree = std::map<std::string, std::string>;

// --- Scratch folders and files ----------------------------------------------

// A fresh temporary folder, removed with everything in it at the end, also
// where a test took away its rights. Throws when none can be made, so that
// no test goes on without it.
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

// Makes a folder the working directory until the end of the scope, also
// when a test fails half-way.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder);
  ~InFolder();
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path saved_;
};

// While it lives, no file of this process may grow beyond `bytes`
// (RLIMIT_FSIZE, with SIGXFSZ ignored): a write past them fails with EFBIG,
// as on a full disk. ok() is false when the limit could not be set.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool ok() const { return ok_; }

 private:
  unsigned long long saved_ = 0;  // the soft limit before
  bool ok_ = false;
};

// The bytes of a file; empty when it cannot be read.
std::string read_file(const fs::path& path);

// Writes the bytes, making the folders on the way; a write that fails
// fails the test.
void write_file(const fs::path& path, const std::string& bytes);

// Every file below `folder`; empty when the folder does not exist. A link
// is taken as itself: "-> " and what it points to ("{folder}/" and the
// rest for a place below `folder`).
Tree read_tree(const fs::path& folder);

// Takes every write bit from a file, or from a folder and everything in
// it, as a read-only checkout or archive has them.
void take_write_bits(const fs::path& path);

// The regular files below `folder` that their owner may not write (on
// Windows: the read-only ones).
std::vector<std::string> files_not_writable(const fs::path& folder);

// A to Z made a to z, and nothing else: the folding that Windows names and
// the program's lower-cased names follow.
std::string lower_ascii(std::string text);

// Every '/' made '\'.
std::string backslashed(std::string text);

// `path` as typed on Windows: "C:" and the path with '\' separators.
std::string drive_path(const fs::path& path);

// Each LF made CR LF, and back: each CR LF made LF.
std::string crlf(const std::string& text);
std::string lf(const std::string& text);

// Every `from` in the text replaced by `to`, left to right; what `to`
// brings in is not searched again.
std::string replace_all(std::string text, const std::string& from, const std::string& to);

// --- Child processes --------------------------------------------------------

// How long a child may run before it is killed: far beyond any run of the
// tests (the slowest, making a Wine prefix, takes some twenty seconds on a
// busy machine), and within the time CTest gives one end-to-end test, so
// that the test itself reports a child that hangs and still removes its
// scratch folders.
constexpr std::chrono::milliseconds kChildTimeout = std::chrono::seconds(60);

// Where a child's standard input comes from.
enum class ChildInput {
  bytes,      // the given bytes from a file, then the end of input
  piped,      // the given bytes on a pipe, closed after them; what the child
              // leaves in it shows as RunResult::unread
  kept_open,  // the given bytes on a pipe kept open until the child ends,
              // so that a read beyond them waits
  none,       // the null device
  closed,     // no standard input at all: descriptor 0 closed
  terminal,   // a pseudo-terminal without echo, as a person types at it: the
              // given bytes (a few kilobytes at most) handed over a line at a
              // time, then the end of input (Ctrl+D)
};

// Where a child's standard output goes.
enum class ChildOutput {
  collected,    // into RunResult::out
  closed_pipe,  // a pipe whose reading end is closed: the console went away
  full_device,  // the full device, where every write fails
};

// One child to run.
struct ChildRequest {
  std::vector<std::string> arguments;  // the program first: a path, or a name
                                       // looked up on PATH
  fs::path folder;                     // its working directory; empty: this one
  ChildInput input_kind = ChildInput::bytes;
  std::string input;
  ChildOutput output = ChildOutput::collected;
  bool unlistable = false;       // the folder's listing made unreadable for the
                                 // run (as root the child runs as the user nobody,
                                 // from a copy of the program that nobody reaches)
  std::size_t output_limit = 0;  // bytes of standard output and error together
                                 // beyond which the child is killed as at the
                                 // timeout; 0: no limit
  long file_size_limit = -1;     // bytes beyond which no file of the child may
                                 // grow (RLIMIT_FSIZE, SIGXFSZ ignored): its
                                 // writes past them fail as on a full disk;
                                 // -1: no limit
};

// What one run printed and returned.
struct RunResult {
  std::string out;
  std::string err;
  int status = -1;               // the exit status; -1 when the program did not exit
  int signal = 0;                // the signal that ended it, if one did
  bool timed_out = false;        // killed, with its process group, after the timeout
  bool output_exceeded = false;  // killed, with its process group, beyond the
                                 // output limit
  std::string unread;            // piped and kept-open input the child did not read
};

// Gives this process's environment, for the program it is about to become,
// a UTF-8 locale (C.UTF-8 where there is one) for every category, and no
// LANGUAGE list: what a child makes of non-ASCII names and which language it
// speaks must not depend on the caller's locale (an account without LANG is
// POSIX, where Wine takes every name for ASCII). run_child gives each child
// that environment at its exec, made before the fork; a test that starts a
// child by other means, with no other thread running, calls it in the child
// before its exec.
void use_utf8_locale();

// Runs the child and waits for it, at most `timeout`.
RunResult run_child(const ChildRequest& request, std::chrono::milliseconds timeout = kChildTimeout);

// A tmpfs mounted at the folder (made first) with mount(8)'s options, as
// root only, and taken away again at the end of the scope; mounted() says
// whether the mount took.
class Mount {
 public:
  Mount(const fs::path& folder, const std::string& options);
  ~Mount();
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  fs::path folder_;
  bool mounted_ = false;
};

// --- The real program in a scratch package ------------------------------------

// The sample package in the source tree.
fs::path sample_package();

// A temporary folder that holds a copy of the sample package as
// <folder>/package; removed again at the end of the test.
class ScratchPackage {
 public:
  ScratchPackage();
  ScratchPackage(const ScratchPackage&) = delete;
  ScratchPackage& operator=(const ScratchPackage&) = delete;

  const fs::path& folder() const { return scratch_.path(); }  // the temporary folder
  fs::path package() const { return folder() / "package"; }
  fs::path build() const { return package() / "build"; }
  fs::path src() const { return package() / "src"; }

 private:
  ScratchFolder scratch_;
};

// The makeproject of this build.
fs::path makeproject_binary();

// A run of makeproject in `folder` with `input` on its standard input, for
// run_child: arguments, input and output may be changed before.
ChildRequest makeproject_run(const fs::path& folder, const std::string& input);

// Runs makeproject in `folder` with `input` on its standard input.
RunResult run_makeproject(const fs::path& folder, const std::string& input,
                          ChildInput input_kind = ChildInput::bytes);

// Why a child's standard input cannot be a pseudo-terminal here, or empty.
std::string terminal_unavailable();

// Runs makeproject in `folder` with options, standard input closed.
RunResult run_makeproject_options(const fs::path& folder, const std::vector<std::string>& options);

// The same with standard input the null device, and the program's test
// hook MAKEPROJECT_TEST_HOOK_INTERRUPT set to `hook` when one is given.
RunResult run_makeproject_hooked(const fs::path& folder, const std::vector<std::string>& options,
                                 const std::string& hook = "");

// Runs makeproject in `folder` made unreadable, so that its listing cannot
// be opened.
RunResult run_makeproject_unlistable(const fs::path& folder, const std::string& input);

// Why an unlistable run cannot be made here (nobody cannot reach the
// temporary folder), or empty.
std::string unlistable_run_unavailable();

// A file size that every file of the sample package stays below: a run with
// it as its file_size_limit writes them all, and fails on a file grown past
// it, as on a disk that fills while that file is written.
constexpr long kFullDiskAt = 100000;

// Appends lines to a template file until it and its rewrite are larger than
// kFullDiskAt.
void grow_past_full_disk(const fs::path& file);

// Removes every template folder of the scratch package's build folder but
// the ones named, so that the menu holds only those.
void keep_only_templates(const ScratchPackage& scratch, const std::vector<std::string>& names);

// The menu number the run printed for a template, 0 when it is not listed.
int menu_number(const std::string& out, const std::string& template_name);

// What XCOPY prints for the files it copies from `folder`, whose path is
// written as `written` on the command line: one line a file, in the file
// system's order, files before subfolders.
std::string xcopy_lines(const std::string& written, const fs::path& folder, bool subfolders);

// --- The dialogue's fixed texts -----------------------------------------------

// The banner line and the empty line after it.
std::string banner();

// The two debugger questions, and the device block with the project-option
// question that every run shows.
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

// The line after a failure's message when the run had made anything.
inline const std::string kRemoved =
    "The partial project was removed; nothing of this run is left.\n";

// What the interpreter prints for one COPY that copied its file.
inline const std::string kCopied = "        1 file(s) copied.\n";

// The line that ends a run that made its project, its project and sources
// folders named as POSIX shows them ("../build/iar/projects/blinky").
inline std::string made_line(const std::string& project_folder, const std::string& sources_folder) {
  return "Made project " + project_folder + " with its sources in " + sources_folder + "\n";
}

// The line after "Wrong project path and name '<path>'" for a path that does
// not begin at a root.
inline const std::string kNotAbsolute =
    "The path must be absolute, from / or a drive: /home/me/work/Blinky, say.\n";

// The line that names where the program is meant to run, after "Error: No
// template found".
inline const std::string kWhereToRun =
    "\nRun makeproject in the build folder of a driver package.\n";

// The line after "Project already exists '<folder>'": the way out.
inline const std::string kWayOut =
    "Remove that folder, or run makeproject again with --force to make the project anew.\n";

// --- Random moments and leftovers ---------------------------------------------------

// The trials of a test of random moments: how many, and the moments'
// generator, seeded from MAKEPROJECT_TEST_SEED or at random; the seed is
// printed at the start, and seed_text() names it for a failure's trace, so
// that MAKEPROJECT_TEST_SEED=<seed> plays a run again.
// MAKEPROJECT_TEST_TRIALS=<n> runs n trials instead of the usual few.
class Trials {
 public:
  explicit Trials(int usual);
  int count() const { return count_; }
  std::string seed_text() const;
  // A number from low to high, both included.
  int between(int low, int high);

 private:
  int count_ = 0;
  unsigned long long seed_ = 0;
  std::mt19937_64 random_;
};

// Every name below `folder` of the program's own kind, paths relative to
// it: a temporary name (".mp-"), a record, a backup or a lock
// (".makeproject-").
std::vector<std::string> stray_names(const fs::path& folder);

// --- The answers file ---------------------------------------------------------------

// Its name, in a project folder.
inline const std::string kAnswersFile = ".makeproject.json";

// What is wrong with an answers file's bytes against the files the run made
// (`made`: paths below the project's root, as read_tree has them; folders
// and the answers file itself left out): a file not listed, one listed
// that was not made, one listed with another hash than its bytes', a CR, or
// what the reader refuses; one a line. Paths are matched as the program
// names files, A to Z in either case. Empty when it lists exactly those
// files with their hashes.
std::string answers_mismatch(const std::string& bytes, const Tree& made);

// The answers the file keeps, on one line: "iar blinky jlink 256k package"
// ("-" for no debugger, "standalone" for option 2), or what the reader
// says of it.
std::string recorded_answers(const std::string& bytes);

// The tree without the answers files of its projects.
Tree without_answers(Tree tree);

// The files of the tree below `prefix` ("package/", say), as paths below it.
Tree below(const Tree& tree, const std::string& prefix);

#endif  // MAKEPROJECT_TESTS_TEST_SUPPORT_H_
