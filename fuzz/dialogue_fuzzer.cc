// Fuzzes the dialogue: the input is the whole of standard input for one run
// of the real program, started in the build folder of a fresh copy of the
// sample package. Every run must end by itself within kTimeoutSeconds,
// never by a signal or a sanitizer report, with status 0 or 1, and its
// standard error must read as the interpreter's messages followed by at
// most one message of the program's own, present exactly when the status
// is 1 (see classify_errors for what counts as which).
//
// The program is makeproject_covered (makeproject plus coverage_export.cc),
// started by (v)fork and exec. The answers may name any standalone path, so
// each run is fenced in: a private mount namespace in which the scratch
// root holds the package and read-only views of /usr and /proc (what the
// dynamic loader and the sanitizer runtime need), and a chroot to it. The
// root is an overlay over one pristine copy, so undoing a run removes only
// what it wrote; where no overlay can be mounted, every run gets a new copy.
// Its coverage counters come back through a shared file and feed the
// fuzzer's own extra counters, so the search is guided by the program's
// branches, not by this harness's. Where no mount namespace can be made
// (neither as root nor through a user namespace), the fuzzer says so and
// exits with status 77 (a skipped test).
// Run longer with
//   build-fuzz/fuzz/dialogue_fuzzer -max_total_time=600 fuzz/corpus/dialogue
// and see what one input does with
//   DIALOGUE_FUZZER_SHOW=1 build-fuzz/fuzz/dialogue_fuzzer <input file>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kTimeoutSeconds = 10;
constexpr int kSanitizerStatus = 86;  // what a sanitizer report exits with
constexpr int kSandboxStatus = 125;   // the child could not fence itself in
constexpr int kSkipStatus = 77;

// The program's coverage, folded into counters that libFuzzer reads after
// every input (and clears before the next).
constexpr size_t kCounters = 1 << 16;
__attribute__((section("__libfuzzer_extra_counters"), used)) uint8_t g_counters[kCounters];

struct Bind {
  std::string from;  // a folder of the host
  std::string to;    // its mount point below the scratch root
};

struct Sandbox {
  fs::path base;         // this fuzzer's scratch folder
  fs::path root;         // base/root: what the program sees as "/"
  fs::path lower;        // base/lower: the pristine root, for an overlay
  fs::path upper, work;  // base/upper, base/work: what one run changed
  bool overlay = true;   // false: root is copied afresh for every run
  std::string overlay_options;
  std::string in, out, err;  // base/in, base/out, base/err
  std::vector<Bind> binds;
  std::vector<std::pair<std::string, std::string>> links;  // name, target
  int binary_fd = -1;
  int coverage_fd = -1;
  bool as_root = false;
  std::string uid_map, gid_map;  // for a user namespace
  std::vector<std::string> environment;
  std::vector<char*> envp;
};
Sandbox g_box;

// --- Standard error ----------------------------------------------------------

// Complete lines the interpreter prints on standard error (platform/messages.cc):
// exact lines, and lines with a name between a prefix and a suffix.
constexpr const char* kInterpreterLines[] = {
    "The syntax of the command is incorrect.\n",
    "Access is denied.\n",
    "There is not enough space on the disk.\n",
    "The system cannot find the path specified.\n",
    "The system cannot find the file specified.\n",
    "The file cannot be copied onto itself.\n",
    "Invalid number of parameters\n",
    "File not found - *.*\n",
    "Cannot perform a cyclic copy\n",
    "File cannot be copied onto itself\n",
    "Insufficient disk space\n",
    "Access denied\n",
};
struct Pattern {
  const char* prefix;
  const char* suffix;
};
constexpr Pattern kInterpreterPatterns[] = {
    {"A subdirectory or file ", " already exists.\n"},
};

// The program's own messages: the wizard's error exits (no line end) and
// the failure exit of a generation, each naming one text.
constexpr const char* kWizardMessages[] = {
    "Error: No template found",
    ("Error: No toolchain support found!\nPlease install toolchain (IAR EWARM 7.40.1 / "
     "Brightforge 10.5 / CrossWorks 3.5.0 / Keil uVision 5.15 / Atollic TrueSTUDIO 5.3.0)"),
    "Error: No such compiler tool support available!",
    "Error: No such debugger option supported!",
    "Error: No project option supported!",
    "Error: Project path is too long!",
    "Error: Project name is too long!",
};
constexpr Pattern kFailureMessages[] = {
    {"Impossible to open '", "'\n"},
    {"Impossible to open '", "' \n"},
    {"Impossible to read '", "'\n"},
    {"Impossible to write '", "'\n"},
    {"Impossible to copy '", "' subfolder\n"},
    {"Wrong project path and name '", "' \n"},
    {"Wrong project name '", "'\n"},
    {"Wrong template name '", "'\n"},
    {"Path too long '", "'\n"},
    {"Command line too long '", "'\n"},
};

// Lines that may end a message of the program's, saying why or what to do:
// after a standalone path that does not begin at a root, and after "Error:
// No template found".
constexpr const char* kReasonLines[] = {
    "The path must be absolute, from / or a drive: /home/me/work/Blinky, say.\n",
    "The path must be absolute; makeproject does not expand ~, so type your home folder in full.\n",
    "\nRun makeproject in the build folder of a driver package.\n",
};

// True when text is prefix, a stretch without line end, and suffix.
bool matches(const std::string& text, const Pattern& pattern) {
  size_t p = std::strlen(pattern.prefix), s = std::strlen(pattern.suffix);
  if (text.size() < p + s) return false;
  if (text.compare(0, p, pattern.prefix) != 0) return false;
  if (text.compare(text.size() - s, s, pattern.suffix) != 0) return false;
  return text.find('\n', p) >= text.size() - s;
}

bool is_interpreter_line(const std::string& line) {
  for (const char* exact : kInterpreterLines)
    if (line == exact) return true;
  for (const Pattern& pattern : kInterpreterPatterns)
    if (matches(line, pattern)) return true;
  return false;
}

bool is_program_message(std::string text) {
  for (const char* reason : kReasonLines) {
    size_t size = std::strlen(reason);
    if (text.size() > size && text.compare(text.size() - size, size, reason) == 0) {
      text.resize(text.size() - size);
      break;
    }
  }
  for (const char* exact : kWizardMessages)
    if (text == exact) return true;
  for (const Pattern& pattern : kFailureMessages)
    if (matches(text, pattern)) return true;
  return false;
}

// Splits standard error into the interpreter's lines at its start and what
// follows them; false when what follows is neither empty nor exactly one
// message of the program's own. *messages counts the latter (0 or 1).
bool classify_errors(const std::string& err, int* messages) {
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) break;
    if (!is_interpreter_line(err.substr(at, end + 1 - at))) break;
    at = end + 1;
  }
  std::string rest = err.substr(at);
  *messages = rest.empty() ? 0 : 1;
  return rest.empty() || is_program_message(rest);
}

// --- The sandbox ---------------------------------------------------------------

std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_bytes(const std::string& path, const uint8_t* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

// True when the root or a mount point below it lies on another file system
// than the scratch folder in this process's view, that is when a mount of
// a child's has reached it; then nothing may be removed, as that would
// reach into the mounted folders.
bool mounted_below_base() {
  struct stat base, point;
  if (lstat(g_box.base.c_str(), &base) != 0) return false;
  if (lstat(g_box.root.c_str(), &point) == 0 && point.st_dev != base.st_dev) return true;
  for (const Bind& bind : g_box.binds)
    if (lstat(bind.to.c_str(), &point) == 0 && point.st_dev != base.st_dev) return true;
  return false;
}

void remove_tree(const fs::path& path) {
  std::error_code error;
  // The overlay leaves a folder without rights in its work folder.
  for (auto it = fs::recursive_directory_iterator(path, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->is_directory(error) && !it->is_symlink(error))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  error.clear();
  fs::remove_all(path, error);
  if (error) {
    std::fprintf(stderr, "dialogue_fuzzer: cannot remove %s: %s\n", path.c_str(),
                 error.message().c_str());
    std::exit(1);
  }
}

void remove_base() {
  if (!g_box.base.empty() && !mounted_below_base()) remove_tree(g_box.base);
}

[[noreturn]] void give_up(const std::string& why) {
  std::fprintf(stderr, "dialogue_fuzzer: %s\n", why.c_str());
  remove_base();
  std::exit(1);
}

// A root as the program starts in it: the mount points and links it needs
// to start, and a copy of the sample package.
void populate(const fs::path& root) {
  fs::create_directories(root);
  for (const Bind& bind : g_box.binds)
    fs::create_directories(root / fs::path(bind.to).lexically_relative(g_box.root));
  for (const auto& link : g_box.links) fs::create_symlink(link.second, root / link.first);
  fs::copy(MAKEPROJECT_SAMPLE_PACKAGE, root / "package", fs::copy_options::recursive);
}

// Undoes the previous run: with an overlay only its changes go, else the
// whole root is made again.
void reset_root() {
  if (mounted_below_base()) give_up("something is mounted below the scratch folder");
  if (g_box.overlay) {
    remove_tree(g_box.upper);
    remove_tree(g_box.work);
    fs::create_directories(g_box.upper);
    fs::create_directories(g_box.work);
    fs::create_directories(g_box.root);
  } else {
    remove_tree(g_box.root);
    populate(g_box.root);
  }
}

bool write_file_at(const char* path, const std::string& text) {
  int fd = open(path, O_WRONLY);
  if (fd < 0) return false;
  bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  close(fd);
  return ok;
}

[[noreturn]] void child_failed(const char* step) {
  const char* text = "dialogue_fuzzer sandbox: ";
  ssize_t ignored = write(2, text, std::strlen(text));
  ignored = write(2, step, std::strlen(step));
  ignored = write(2, "\n", 1);
  (void)ignored;
  _exit(kSandboxStatus);
}

// In the child: its own mount namespace, the root (an overlay over the
// pristine tree, or the copy), the read-only views, the chroot, then the
// program. As root the child is made by vfork, so it touches no memory of
// the fuzzer's and makes system calls only.
[[noreturn]] __attribute__((no_sanitize("address", "undefined"))) void run_child() {
  int in = open(g_box.in.c_str(), O_RDONLY);
  int out = open(g_box.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int err = open(g_box.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in < 0 || out < 0 || err < 0) _exit(kSandboxStatus);
  dup2(in, 0);
  dup2(out, 1);
  dup2(err, 2);
  if (g_box.as_root) {
    if (unshare(CLONE_NEWNS) != 0) child_failed("unshare");
  } else {
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) child_failed("unshare of a user namespace");
    if (!write_file_at("/proc/self/setgroups", "deny") ||
        !write_file_at("/proc/self/uid_map", g_box.uid_map) ||
        !write_file_at("/proc/self/gid_map", g_box.gid_map))
      child_failed("user namespace maps");
  }
  // Nothing mounted from here on may reach the host's view.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    child_failed("private mounts");
  if (g_box.overlay &&
      mount("overlay", g_box.root.c_str(), "overlay", 0, g_box.overlay_options.c_str()) != 0)
    child_failed("overlay mount");
  for (const Bind& bind : g_box.binds) {
    if (mount(bind.from.c_str(), bind.to.c_str(), nullptr, MS_BIND, nullptr) != 0 &&
        mount(bind.from.c_str(), bind.to.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
      child_failed("bind mount");
    if (mount(nullptr, bind.to.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      child_failed("read-only remount");
  }
  if (chroot(g_box.root.c_str()) != 0) child_failed("chroot");
  if (chdir("/package/build") != 0) child_failed("chdir");
  static char name[] = "makeproject";
  static char* argv[] = {name, nullptr};
  fexecve(g_box.binary_fd, argv, g_box.envp.data());
  child_failed("exec");
}

double seconds_now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Outcome {
  bool hung = false;
  int wait_status = 0;
  std::string out, err;
};

Outcome run_program(const uint8_t* data, size_t size) {
  reset_root();
  write_bytes(g_box.in, data, size);
  if (ftruncate(g_box.coverage_fd, 0) != 0) give_up("cannot clear the coverage file");
  Outcome outcome;
  pid_t child = g_box.as_root ? vfork() : fork();
  if (child < 0) give_up("fork failed");
  if (child == 0) run_child();
  double deadline = seconds_now() + kTimeoutSeconds;
  useconds_t pause = 100;
  for (;;) {
    pid_t done = waitpid(child, &outcome.wait_status, WNOHANG);
    if (done == child) break;
    if (done < 0 && errno != EINTR) give_up("waitpid failed");
    if (seconds_now() > deadline) {
      kill(child, SIGKILL);
      waitpid(child, &outcome.wait_status, 0);
      outcome.hung = true;
      break;
    }
    usleep(pause);
    if (pause < 1000) pause *= 2;
  }
  outcome.out = read_bytes(g_box.out);
  outcome.err = read_bytes(g_box.err);
  return outcome;
}

void fold_coverage() {
  off_t size = lseek(g_box.coverage_fd, 0, SEEK_END);
  if (size <= 0) return;
  std::vector<uint8_t> counters(static_cast<size_t>(size));
  if (pread(g_box.coverage_fd, counters.data(), counters.size(), 0) != size) return;
  for (size_t i = 0; i < counters.size(); ++i)
    if (counters[i] > g_counters[i % kCounters]) g_counters[i % kCounters] = counters[i];
}

void set_up_sandbox() {
  std::string pattern = (fs::temp_directory_path() / "makeproject-dialogue-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) give_up("mkdtemp failed");
  g_box.base = pattern;
  g_box.root = g_box.base / "root";
  g_box.lower = g_box.base / "lower";
  g_box.upper = g_box.base / "upper";
  g_box.work = g_box.base / "work";
  g_box.overlay_options = "lowerdir=" + g_box.lower.string() + ",upperdir=" + g_box.upper.string() +
                          ",workdir=" + g_box.work.string();
  g_box.in = (g_box.base / "in").string();
  g_box.out = (g_box.base / "out").string();
  g_box.err = (g_box.base / "err").string();
  std::atexit(remove_base);

  // /usr and /proc always; the top-level folders of the loader's search
  // path as they are on the host: a link into /usr is copied as a link, a
  // real folder is mounted.
  for (const char* folder : {"/usr", "/proc"})
    g_box.binds.push_back({folder, (g_box.root / (folder + 1)).string()});
  for (const char* name : {"bin", "sbin", "lib", "lib32", "lib64", "libx32"}) {
    fs::path host = fs::path("/") / name;
    std::error_code error;
    if (fs::is_symlink(host, error))
      g_box.links.emplace_back(name, fs::read_symlink(host).string());
    else if (fs::is_directory(host, error))
      g_box.binds.push_back({host.string(), (g_box.root / name).string()});
  }
  populate(g_box.lower);

  g_box.binary_fd = open(MAKEPROJECT_COVERED_BINARY, O_RDONLY | O_CLOEXEC);
  if (g_box.binary_fd < 0) give_up("cannot open " MAKEPROJECT_COVERED_BINARY);
  g_box.coverage_fd = memfd_create("makeproject-coverage", 0);
  if (g_box.coverage_fd < 0) give_up("memfd_create failed");
  g_box.as_root = geteuid() == 0;
  g_box.uid_map = "0 " + std::to_string(geteuid()) + " 1";
  g_box.gid_map = "0 " + std::to_string(getegid()) + " 1";
  std::string status = std::to_string(kSanitizerStatus);
  g_box.environment = {
      "MAKEPROJECT_COVERAGE_FD=" + std::to_string(g_box.coverage_fd),
      "ASAN_OPTIONS=exitcode=" + status + ":detect_leaks=1",
      "UBSAN_OPTIONS=exitcode=" + status + ":halt_on_error=1:print_stacktrace=1",
      "PATH=/usr/bin:/bin",
  };
  for (std::string& entry : g_box.environment) g_box.envp.push_back(entry.data());
  g_box.envp.push_back(nullptr);
}

std::string printable(const std::string& bytes) {
  std::string text;
  char hex[8];
  for (unsigned char c : bytes) {
    if (c == '\n') {
      text += "\\n\n    ";
    } else if (c >= 0x20 && c < 0x7f && c != '\\') {
      text += static_cast<char>(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02x", c);
      text += hex;
    }
  }
  return text;
}

[[noreturn]] void misbehaved(const char* what, const uint8_t* data, size_t size,
                             const Outcome& outcome) {
  std::string input(reinterpret_cast<const char*>(data), size);
  std::fprintf(
      stderr,
      "dialogue_fuzzer: %s\n  input:\n    %s\n  standard output (end):\n    %s\n"
      "  standard error:\n    %s\n",
      what, printable(input).c_str(),
      printable(outcome.out.substr(outcome.out.size() > 2000 ? outcome.out.size() - 2000 : 0))
          .c_str(),
      printable(outcome.err).c_str());
  remove_base();
  std::abort();
}

// One run with no input shows whether the sandbox can be built here.
bool sandbox_works() {
  Outcome probe = run_program(nullptr, 0);
  if (!WIFEXITED(probe.wait_status) || WEXITSTATUS(probe.wait_status) != kSandboxStatus)
    return true;
  std::fprintf(stderr, "dialogue_fuzzer: no %s sandbox here (%s)\n",
               g_box.overlay ? "overlay" : "copying",
               probe.err.empty() ? "?" : probe.err.substr(0, probe.err.size() - 1).c_str());
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_up_sandbox();
  if (sandbox_works()) return 0;
  // Without an overlay every run gets a fresh copy instead.
  g_box.overlay = false;
  if (sandbox_works()) return 0;
  std::fprintf(stderr, "dialogue_fuzzer: skipped\n");
  remove_base();
  std::_Exit(kSkipStatus);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Outcome outcome = run_program(data, size);
  fold_coverage();
  if (getenv("DIALOGUE_FUZZER_SHOW") != nullptr)
    std::fprintf(stderr, "--- status %d\n--- standard output:\n%s\n--- standard error:\n%s\n",
                 WIFEXITED(outcome.wait_status) ? WEXITSTATUS(outcome.wait_status) : -1,
                 outcome.out.c_str(), outcome.err.c_str());
  if (outcome.hung) misbehaved("the program did not end in time", data, size, outcome);
  if (WIFSIGNALED(outcome.wait_status))
    misbehaved(strsignal(WTERMSIG(outcome.wait_status)), data, size, outcome);
  int status = WEXITSTATUS(outcome.wait_status);
  if (status == kSanitizerStatus) misbehaved("a sanitizer report", data, size, outcome);
  if (status == kSandboxStatus) misbehaved("the sandbox failed", data, size, outcome);
  if (status != 0 && status != 1)
    misbehaved("an exit status other than 0 and 1", data, size, outcome);
  int messages = 0;
  if (!classify_errors(outcome.err, &messages))
    misbehaved("standard error holds more than one message, or an unknown one", data, size,
               outcome);
  if (messages != status)
    misbehaved(status == 1 ? "status 1 without a message" : "a message with status 0", data, size,
               outcome);
  return 0;
}
