// What every test shares; see test_support.h.
//
// A child runs in a process group of its own, its standard output and
// standard error on pipes that are read as it writes, so that nothing it
// prints can fill a pipe and stall it. The run ends when the child has
// exited (what is still in the pipes is taken then, even when something the
// child started holds them open), or at the timeout, when the whole group
// is killed.
#include "test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <locale.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/answers.h"
#include "platform/content_hash.h"

// --- Scratch folders and files ----------------------------------------------

namespace {

fs::path make_temporary_folder() {
  std::string pattern = (fs::temp_directory_path() / "makeproject-test-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed: " + pattern);
  return pattern;
}

void remove_folder(const fs::path& path) {
  std::error_code error;
  // Tests make folders unwritable; give the rights back before removing.
  for (auto it = fs::recursive_directory_iterator(path, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, error);
  }
  fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, error);
  fs::remove_all(path, error);
}

}  // namespace

ScratchFolder::ScratchFolder() : path_(make_temporary_folder()) {}

ScratchFolder::~ScratchFolder() { remove_folder(path_); }

InFolder::InFolder(const fs::path& folder) : saved_(fs::current_path()) {
  std::error_code error;
  fs::current_path(folder, error);
  EXPECT_FALSE(error) << "cannot enter " << folder;
}

InFolder::~InFolder() {
  std::error_code error;
  fs::current_path(saved_, error);
}

FileSizeLimit::FileSizeLimit(long bytes) {
  rlimit limit;
  if (getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  saved_ = limit.rlim_cur;
  std::signal(SIGXFSZ, SIG_IGN);
  limit.rlim_cur = static_cast<rlim_t>(bytes);
  ok_ = setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

FileSizeLimit::~FileSizeLimit() {
  rlimit limit;
  if (!ok_ || getrlimit(RLIMIT_FSIZE, &limit) != 0) return;
  limit.rlim_cur = static_cast<rlim_t>(saved_);
  setrlimit(RLIMIT_FSIZE, &limit);
}

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::error_code error;
  if (path.has_parent_path()) fs::create_directories(path.parent_path(), error);
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.close();
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void take_write_bits(const fs::path& path) {
  const fs::perms writes =
      fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  if (fs::is_directory(path))
    for (const auto& entry : fs::recursive_directory_iterator(path))
      fs::permissions(entry.path(), writes, fs::perm_options::remove);
  fs::permissions(path, writes, fs::perm_options::remove);
}

std::vector<std::string> files_not_writable(const fs::path& folder) {
  std::vector<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() &&
        (entry.status().permissions() & fs::perms::owner_write) == fs::perms::none)
      files.push_back(entry.path().string());
  return files;
}

Tree read_tree(const fs::path& folder) {
  Tree tree;
  if (!fs::exists(folder)) return tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    std::string relative = entry.path().lexically_relative(folder).generic_string();
    if (entry.is_symlink()) {
      // A link into the folder itself is shown from there, so that two
      // folders made alike compare alike.
      std::string target = fs::read_symlink(entry.path()).string();
      std::string inside = fs::path(target).lexically_relative(folder).generic_string();
      if (!inside.empty() && inside.compare(0, 2, "..") != 0) target = "{folder}/" + inside;
      tree[relative] = "-> " + target;
    } else if (entry.is_directory()) {
      if (fs::is_empty(entry.path())) tree[relative + "/"] = "";
    } else {
      tree[relative] = read_file(entry.path());
    }
  }
  return tree;
}

std::string lower_ascii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string backslashed(std::string text) {
  std::replace(text.begin(), text.end(), '/', '\\');
  return text;
}

std::string drive_path(const fs::path& path) { return "C:" + backslashed(path.string()); }

std::string crlf(const std::string& text) {
  std::string result;
  for (char c : text) {
    if (c == '\n') result += '\r';
    result += c;
  }
  return result;
}

std::string lf(const std::string& text) {
  std::string result;
  for (std::size_t i = 0; i < text.size(); ++i)
    if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) result += text[i];
  return result;
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos;
       at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// --- Child processes --------------------------------------------------------

namespace {

#ifndef __linux__
void close_on_exec(int fd) { fcntl(fd, F_SETFD, fcntl(fd, F_GETFD) | FD_CLOEXEC); }
#endif

// A pipe whose ends the child does not keep beyond its own copies. Made
// close-on-exec at once where the system can: a test that starts children
// from two threads would otherwise let one child keep the other's pipe
// open, and its reader wait for that child's end too.
bool make_pipe(int ends[2]) {
#ifdef __linux__
  return pipe2(ends, O_CLOEXEC) == 0;
#else
  if (pipe(ends) != 0) return false;
  close_on_exec(ends[0]);
  close_on_exec(ends[1]);
  return true;
#endif
}

void close_fd(int* fd) {
  if (*fd >= 0) close(*fd);
  *fd = -1;
}

// An unlinked file that holds the bytes, open for reading from its start.
bool open_input_file(const std::string& bytes, int* fd) {
  std::FILE* file = std::tmpfile();
  if (file == nullptr) return false;
  bool written =
      std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size() && std::fflush(file) == 0;
  *fd = fcntl(fileno(file), F_DUPFD_CLOEXEC, 0);
  std::fclose(file);
  return written && *fd >= 0 && lseek(*fd, 0, SEEK_SET) == 0;
}

// The child's standard input: its read side (-1: closed), and for a pipe
// the write side that the parent feeds and a read side of the parent's own,
// which takes what is left after the run.
struct InputEnds {
  int child = -1;
  int feed = -1;
  int left = -1;
  int terminal = -1;  // a pseudo-terminal's master side, held open while the
                      // child runs, so that its reads meet no hang-up
};

// A pseudo-terminal, its master side non-blocking and its slave side open
// without becoming anybody's controlling terminal; false, with why in
// *error, when none can be had.
bool open_pseudo_terminal(int* master, int* slave, std::string* error) {
  *master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  const char* name =
      *master >= 0 && grantpt(*master) == 0 && unlockpt(*master) == 0 ? ptsname(*master) : nullptr;
  *slave = name != nullptr ? open(name, O_RDWR | O_NOCTTY | O_CLOEXEC) : -1;
  if (*slave < 0) {
    *error = std::string("no pseudo-terminal: ") + std::strerror(errno);
    if (*master >= 0) close(*master);
    *master = -1;
    return false;
  }
  fcntl(*master, F_SETFL, O_NONBLOCK);
  return true;
}

// Standard input on a pseudo-terminal in its line mode, without echo: the
// typed bytes go in at once and the terminal hands them over a line at a
// time, then Ctrl+D ends the input (twice after a last line without its
// line end: once to hand the line over, once at the start of the next).
bool open_terminal(const std::string& typed, InputEnds* ends) {
  std::string error;
  if (!open_pseudo_terminal(&ends->terminal, &ends->child, &error)) {
    ADD_FAILURE() << error;
    return false;
  }
  termios mode;
  if (tcgetattr(ends->child, &mode) != 0) return false;
  mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL);
  if (tcsetattr(ends->child, TCSANOW, &mode) != 0) return false;
  std::string keys = typed;
  if (!keys.empty() && keys.back() != '\n') keys += '\x04';
  keys += '\x04';
  ssize_t put = write(ends->terminal, keys.data(), keys.size());
  if (put != static_cast<ssize_t>(keys.size())) {
    ADD_FAILURE() << "the terminal took " << put << " of " << keys.size() << " typed bytes";
    return false;
  }
  return true;
}

bool open_input(const ChildRequest& request, InputEnds* ends) {
  switch (request.input_kind) {
    case ChildInput::bytes:
      return open_input_file(request.input, &ends->child);
    case ChildInput::piped:
    case ChildInput::kept_open: {
      int both[2];
      if (!make_pipe(both)) return false;
      ends->child = both[0];
      ends->feed = both[1];
      ends->left = fcntl(both[0], F_DUPFD_CLOEXEC, 0);
      fcntl(ends->feed, F_SETFL, O_NONBLOCK);
      fcntl(ends->left, F_SETFL, O_NONBLOCK);
      return ends->left >= 0;
    }
    case ChildInput::none:
      ends->child = open("/dev/null", O_RDONLY | O_CLOEXEC);
      return ends->child >= 0;
    case ChildInput::closed:
      return true;
    case ChildInput::terminal:
      return open_terminal(request.input, ends);
  }
  return false;
}

// The child's standard output: a pipe to collect it, or where it goes
// instead (then out[0] stays -1).
bool open_output(ChildOutput output, int out[2]) {
  if (output == ChildOutput::collected) return make_pipe(out);
  if (output == ChildOutput::full_device) {
    out[1] = open("/dev/full", O_WRONLY | O_CLOEXEC);
    return out[1] >= 0;
  }
  if (!make_pipe(out)) return false;
  close_fd(&out[0]);
  return true;
}

// The name of the UTF-8 locale children run in: the first one here of a
// short list, C.UTF-8 where none is found (glibc knows it without files).
const char* utf8_locale_name() {
  static const char* const name = [] {
    for (const char* candidate : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t found = newlocale(LC_ALL_MASK, candidate, nullptr)) {
        freelocale(found);
        return candidate;
      }
    }
    return "C.UTF-8";
  }();
  return name;
}

// This process's environment as use_utf8_locale leaves it, made here for a
// child to take at its exec: a child forked while another thread of the
// tests held the allocator's lock would wait for it for good in setenv.
std::vector<std::string> utf8_environment() {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry)
    if (std::strncmp(*entry, "LC_ALL=", 7) != 0 && std::strncmp(*entry, "LANGUAGE=", 9) != 0)
      environment.emplace_back(*entry);
  environment.push_back(std::string("LC_ALL=") + utf8_locale_name());
  return environment;
}

// The program's file: a name without a slash looked up on PATH, as execvp
// would, but in the parent.
std::string program_file(const std::string& program) {
  if (program.find('/') != std::string::npos) return program;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  for (std::size_t at = 0; at <= folders.size();) {
    std::size_t end = std::min(folders.find(':', at), folders.size());
    std::string candidate = (end == at ? "." : folders.substr(at, end - at)) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return program;
}

// In the child: everything set up, then the program; 127 when that fails.
// Only calls that take no lock a thread of the parent may have held at the
// fork: no allocation, no change of the environment.
[[noreturn]] void become_child(const ChildRequest& request, const char* program,
                               char* const* argv, char* const* envp, int in, int out, int err) {
  setpgid(0, 0);
  // The parent ignores SIGPIPE while it feeds the input; the program starts
  // with the usual disposition.
  std::signal(SIGPIPE, SIG_DFL);
  if ((in >= 0 ? dup2(in, 0) : close(0)) < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0) _exit(127);
  if (!request.folder.empty() && chdir(request.folder.c_str()) != 0) _exit(127);
  if (request.file_size_limit >= 0) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit limit;
    if (getrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
    limit.rlim_cur = static_cast<rlim_t>(request.file_size_limit);
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(127);
  }
  if (request.unlistable) {
    if (chmod(".", 0300) != 0) _exit(127);
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(127);
  }
  execve(program, argv, envp);
  _exit(127);
}

// Takes what a pipe holds now into *text; false at its end (or on an error).
bool take_output(int fd, std::string* text) {
  char buffer[65536];
  for (;;) {
    ssize_t got = read(fd, buffer, sizeof buffer);
    if (got > 0) {
      text->append(buffer, static_cast<std::size_t>(got));
      continue;
    }
    return got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR);
  }
}

// The parent's side of a run: the pipes, the input still to feed, and the
// child's status once it has exited.
struct Run {
  pid_t child = -1;
  int out = -1;
  int err = -1;
  int feed = -1;  // the input pipe's write side, while it is fed
  int left = -1;  // the parent's read side of the input pipe
  bool close_when_fed = false;
  std::string input;
  std::size_t fed = 0;
  bool exited = false;
  int wait_status = 0;
};

// Feeds what the input pipe takes now; closes a piped input once it is all
// there.
void feed_input(Run* run) {
  while (run->fed < run->input.size()) {
    ssize_t put = write(run->feed, run->input.data() + run->fed, run->input.size() - run->fed);
    if (put <= 0) {
      if (put < 0 && errno != EAGAIN && errno != EINTR) close_fd(&run->feed);
      return;
    }
    run->fed += static_cast<std::size_t>(put);
  }
  if (run->close_when_fed) close_fd(&run->feed);
}

// Waits up to `wait` for output, for room in the input pipe, or for the
// child's exit, and takes what came.
void wait_a_little(Run* run, RunResult* result, std::chrono::milliseconds wait) {
  pollfd fds[3];
  nfds_t count = 0;
  for (int fd : {run->out, run->err})
    if (fd >= 0) fds[count++] = {fd, POLLIN, 0};
  if (run->feed >= 0 && run->fed < run->input.size()) fds[count++] = {run->feed, POLLOUT, 0};
  if (count > 0) {
    poll(fds, count, static_cast<int>(std::min<long long>(wait.count(), 50)));
  } else {
    // Every pipe is at its end: the child is ending, or has closed them.
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  if (run->out >= 0 && !take_output(run->out, &result->out)) close_fd(&run->out);
  if (run->err >= 0 && !take_output(run->err, &result->err)) close_fd(&run->err);
  if (run->feed >= 0) feed_input(run);
  run->exited = waitpid(run->child, &run->wait_status, WNOHANG) == run->child;
}

// Reads and feeds until the child has exited, or kills its process group at
// the timeout or beyond the output limit; then takes what is left in the
// pipes.
void follow_child(Run* run, RunResult* result, std::chrono::milliseconds timeout,
                  std::size_t output_limit) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!run->exited) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    bool too_long = left.count() <= 0;
    bool too_much = output_limit > 0 && result->out.size() + result->err.size() > output_limit;
    if (too_long || too_much) {
      kill(-run->child, SIGKILL);
      waitpid(run->child, &run->wait_status, 0);
      result->timed_out = too_long;
      result->output_exceeded = too_much;
      break;
    }
    wait_a_little(run, result, left);
  }
  // What the child wrote before it ended is in the pipes by now.
  if (run->out >= 0) take_output(run->out, &result->out);
  if (run->err >= 0) take_output(run->err, &result->err);
}

}  // namespace

namespace {

// Runs the child exactly as requested.
RunResult run_child_as_given(const ChildRequest& request, std::chrono::milliseconds timeout) {
  RunResult result;
  std::vector<char*> argv;
  for (const std::string& argument : request.arguments)
    argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  InputEnds input;
  int out[2] = {-1, -1}, err[2] = {-1, -1};
  if (argv.size() < 2 || !open_input(request, &input) || !open_output(request.output, out) ||
      !make_pipe(err)) {
    ADD_FAILURE() << "cannot prepare the child's standard streams";
    for (int* fd : {&input.child, &input.feed, &input.left, &input.terminal, &out[0], &out[1],
                    &err[0], &err[1]})
      close_fd(fd);
    return result;
  }
  const std::string program = program_file(request.arguments[0]);
  std::vector<std::string> environment = utf8_environment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);
  // A child that ends before it has read its input must not end the tests.
  // Ignored for good, once: runs on two threads at once would otherwise
  // each put back what the other had set.
  static const bool sigpipe_ignored = std::signal(SIGPIPE, SIG_IGN) != SIG_ERR;
  (void)sigpipe_ignored;
  Run run;
  run.child = fork();
  if (run.child == 0) become_child(request, program.c_str(), argv.data(), envp.data(), input.child, out[1], err[1]);
  if (run.child > 0) setpgid(run.child, run.child);
  for (int* fd : {&input.child, &out[1], &err[1]}) close_fd(fd);
  run.out = out[0];
  run.err = err[0];
  run.feed = input.feed;
  run.left = input.left;
  run.close_when_fed = request.input_kind == ChildInput::piped;
  if (run.feed >= 0) {
    run.input = request.input;
    feed_input(&run);
  }
  for (int fd : {run.out, run.err})
    if (fd >= 0) fcntl(fd, F_SETFL, O_NONBLOCK);

  if (run.child > 0) follow_child(&run, &result, timeout, request.output_limit);
  if (run.left >= 0) {
    take_output(run.left, &result.unread);
    result.unread += run.input.substr(run.fed);
  }
  for (int* fd : {&run.out, &run.err, &run.feed, &run.left, &input.terminal}) close_fd(fd);
  if (run.child < 0) ADD_FAILURE() << "fork failed";
  if (!result.timed_out && !result.output_exceeded && run.child > 0 && WIFEXITED(run.wait_status))
    result.status = WEXITSTATUS(run.wait_status);
  if (!result.timed_out && !result.output_exceeded && run.child > 0 && WIFSIGNALED(run.wait_status))
    result.signal = WTERMSIG(run.wait_status);
  if (request.unlistable) {
    std::error_code error;
    fs::permissions(request.folder, fs::perms::owner_all, fs::perm_options::add, error);
  }
  return result;
}

// As root an unlistable run happens as the user nobody, who may not reach
// the program where it was built (a clone in a private folder): it runs a
// copy in a temporary folder that everybody may enter.
RunResult run_child_as_nobody(const ChildRequest& request, std::chrono::milliseconds timeout) {
  ScratchFolder reachable;
  const fs::perms open = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                         fs::perms::others_read | fs::perms::others_exec;
  fs::permissions(reachable.path(), open);
  fs::path copy = reachable.path() / fs::path(request.arguments[0]).filename();
  fs::copy_file(request.arguments[0], copy);
  fs::permissions(copy, open);
  ChildRequest as_nobody = request;
  as_nobody.arguments[0] = copy.string();
  return run_child_as_given(as_nobody, timeout);
}

}  // namespace

void use_utf8_locale() {
  setenv("LC_ALL", utf8_locale_name(), 1);
  unsetenv("LANGUAGE");
}

RunResult run_child(const ChildRequest& request, std::chrono::milliseconds timeout) {
  if (request.unlistable && geteuid() == 0 && !request.arguments.empty())
    return run_child_as_nobody(request, timeout);
  return run_child_as_given(request, timeout);
}

// --- The real program in a scratch package ------------------------------------

fs::path sample_package() { return MAKEPROJECT_SAMPLE_PACKAGE; }

ScratchPackage::ScratchPackage() {
  fs::copy(sample_package(), package(), fs::copy_options::recursive);
}

fs::path makeproject_binary() { return MAKEPROJECT_BINARY; }

ChildRequest makeproject_run(const fs::path& folder, const std::string& input) {
  ChildRequest request;
  request.arguments = {makeproject_binary().string()};
  request.folder = folder;
  request.input = input;
  return request;
}

RunResult run_makeproject(const fs::path& folder, const std::string& input, ChildInput input_kind) {
  ChildRequest request = makeproject_run(folder, input);
  request.input_kind = input_kind;
  return run_child(request);
}

std::string terminal_unavailable() {
  int master = -1, slave = -1;
  std::string error;
  if (!open_pseudo_terminal(&master, &slave, &error)) return error;
  close(master);
  close(slave);
  return "";
}

RunResult run_makeproject_options(const fs::path& folder, const std::vector<std::string>& options) {
  ChildRequest request = makeproject_run(folder, "");
  request.arguments.insert(request.arguments.end(), options.begin(), options.end());
  request.input_kind = ChildInput::closed;
  return run_child(request);
}

RunResult run_makeproject_hooked(const fs::path& folder, const std::vector<std::string>& options,
                                 const std::string& hook) {
  ChildRequest request = makeproject_run(folder, "");
  request.input_kind = ChildInput::none;
  request.arguments.clear();
  if (!hook.empty()) request.arguments = {"env", "MAKEPROJECT_TEST_HOOK_INTERRUPT=" + hook};
  request.arguments.push_back(makeproject_binary().string());
  request.arguments.insert(request.arguments.end(), options.begin(), options.end());
  return run_child(request);
}

namespace {

// True when every folder on the way to `path` lets others pass.
bool others_can_reach(const fs::path& path) {
  std::error_code error;
  for (fs::path at = path.parent_path(); !at.empty(); at = at.parent_path()) {
    fs::perms perms = fs::status(at, error).permissions();
    if (error || (perms & fs::perms::others_exec) == fs::perms::none) return false;
    if (at == at.root_path()) break;
  }
  return true;
}

}  // namespace

std::string unlistable_run_unavailable() {
  if (geteuid() != 0) return "";
  // As root the run happens as nobody, who gets a copy of the program in a
  // temporary folder of its own; that folder must be reachable.
  if (!others_can_reach(fs::temp_directory_path() / "x"))
    return "the user nobody cannot reach the temporary folder " +
           fs::temp_directory_path().string();
  return "";
}

RunResult run_makeproject_unlistable(const fs::path& folder, const std::string& input) {
  ChildRequest request = makeproject_run(folder, input);
  request.unlistable = true;
  return run_child(request);
}

void grow_past_full_disk(const fs::path& file) {
  std::string bytes = read_file(file);
  // Without placeholders, so that its rewrite is as large.
  while (bytes.size() <= static_cast<std::size_t>(2 * kFullDiskAt))
    bytes += "<line>filler filler filler filler</line>\r\n";
  write_file(file, bytes);
}

void keep_only_templates(const ScratchPackage& scratch, const std::vector<std::string>& names) {
  for (const auto& entry : fs::directory_iterator(scratch.build())) {
    if (!entry.is_directory()) continue;
    std::string name = entry.path().filename().string();
    if (std::find(names.begin(), names.end(), name) == names.end()) fs::remove_all(entry.path());
  }
}

int menu_number(const std::string& out, const std::string& template_name) {
  std::istringstream lines(out);
  std::string line;
  std::string tail = "(" + template_name + ")";
  while (std::getline(lines, line)) {
    if (line.size() > 5 && line[0] == '[' && line[3] == ']' && line.size() >= tail.size() &&
        line.compare(line.size() - tail.size(), tail.size(), tail) == 0)
      return std::atoi(line.substr(1, 2).c_str());
  }
  return 0;
}

namespace {

void collect_xcopy_lines(const std::string& written, const fs::path& folder, bool subfolders,
                         std::string* lines) {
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

// --- The dialogue's fixed texts -----------------------------------------------

std::string banner() { return "Make project for VORTANIX R4.0.0, June 2015, Halvardic, Inc.\n\n"; }

namespace {

RunResult run_quietly(const std::vector<std::string>& arguments) {
  ChildRequest request;
  request.arguments = arguments;
  request.input_kind = ChildInput::none;
  return run_child(request);
}

}  // namespace

Mount::Mount(const fs::path& folder, const std::string& options) : folder_(folder) {
  fs::create_directories(folder);
  mounted_ =
      run_quietly({"mount", "-t", "tmpfs", "-o", options, "tmpfs", folder.string()}).status == 0;
}

Mount::~Mount() {
  if (mounted_) run_quietly({"umount", folder_.string()});
}

Trials::Trials(int usual) {
  const char* count = std::getenv("MAKEPROJECT_TEST_TRIALS");
  count_ = count != nullptr && std::atoi(count) > 0 ? std::atoi(count) : usual;
  const char* seed = std::getenv("MAKEPROJECT_TEST_SEED");
  seed_ = seed != nullptr ? std::strtoull(seed, nullptr, 10) : std::random_device()();
  random_.seed(seed_);
  std::printf("seed %llu, %d trials\n", seed_, count_);
}

std::string Trials::seed_text() const { return "MAKEPROJECT_TEST_SEED=" + std::to_string(seed_); }

int Trials::between(int low, int high) {
  return std::uniform_int_distribution<int>(low, high)(random_);
}

std::vector<std::string> stray_names(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end;
       it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.find(".mp-") != std::string::npos || name.find(".makeproject-") != std::string::npos)
      found.push_back(fs::relative(it->path(), folder).string());
  }
  return found;
}

std::string answers_mismatch(const std::string& bytes, const Tree& made) {
  AnswersFile answers;
  std::string error;
  if (!parse_answers(bytes, &answers, &error)) return "not read: " + error + "\n";
  std::string report;
  if (bytes.find('\r') != std::string::npos) report += "a CR in the file\n";
  std::map<std::string, std::string> expected;  // by lower_ascii path: path and bytes
  for (const auto& [path, contents] : made) {
    const std::string name = path.substr(path.rfind('/') + 1);
    if (path.back() != '/' && name != kAnswersFile) expected[lower_ascii(path)] = contents;
  }
  for (const AnsweredFile& file : answers.files) {
    auto found = expected.find(lower_ascii(file.path));
    if (found == expected.end()) {
      report += "listed, not made: " + file.path + "\n";
      continue;
    }
    if (file.hash != content_hash_of(found->second))
      report += "another hash: " + file.path + "\n";
    expected.erase(found);
  }
  for (const auto& entry : expected) report += "not listed: " + entry.first + "\n";
  return report;
}

std::string recorded_answers(const std::string& bytes) {
  AnswersFile file;
  std::string error;
  if (!parse_answers(bytes, &file, &error)) return "not read: " + error;
  const ProjectAnswers& a = file.answers;
  return a.template_name + " " + a.project_name + " " + (a.debugger.empty() ? "-" : a.debugger) +
         " " + a.device + " " + (a.project_option == 2 ? "standalone" : "package");
}

Tree without_answers(Tree tree) {
  for (auto it = tree.begin(); it != tree.end();) {
    const std::string& path = it->first;
    const std::size_t slash = path.rfind('/');
    if (path.substr(slash == std::string::npos ? 0 : slash + 1) == kAnswersFile)
      it = tree.erase(it);
    else
      ++it;
  }
  return tree;
}

Tree below(const Tree& tree, const std::string& prefix) {
  Tree result;
  for (const auto& [path, bytes] : tree)
    if (path.compare(0, prefix.size(), prefix) == 0) result[path.substr(prefix.size())] = bytes;
  return result;
}
