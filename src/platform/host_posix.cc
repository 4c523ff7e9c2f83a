// The host layer on POSIX systems (Linux, macOS).
//
// Paths arrive in their Windows form and are mapped onto the file system
// here, matching the existing components of the package's relative paths
// without regard to the case of A to Z, as Windows does, and those of an
// absolute path (a standalone root) exactly. Command lines never reach a
// shell: interpreter_posix.cc carries out MD, COPY and XCOPY itself. The mapping is tested by
// tests/interpreter_test.cc, the rest end to end.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/host.h"
#include "platform/posix_host.h"

namespace {

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The name under which `component` exists in `folder`: the exact name when
// there is one, else the first of the case-insensitive matches in byte
// order; empty when there is none.
std::string match_component(const std::string& folder, const std::string& component) {
  if (entry_exists(join(folder, component))) return component;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return "";
  const std::string folded = lower_case(component);
  std::string best;
  bool found = false;
  while (dirent* entry = readdir(dir)) {
    if (lower_case(entry->d_name) == folded && (!found || best > entry->d_name)) {
      best = entry->d_name;
      found = true;
    }
  }
  closedir(dir);
  return best;
}

// The start `from` ("" or "/") and the first `count` components joined.
std::string written_path(const std::string& from, const std::vector<std::string>& components,
                         std::size_t count) {
  std::string path = from;
  for (std::size_t i = 0; i < count; ++i) path = join(path, components[i]);
  return path;
}

// The first interruption caught; later ones add nothing. An atomic, since
// the interpreter's copying threads read it while the handler may write it.
std::atomic<int> caught_signal{0};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler writes it");

void note_signal(int number) {
  int none = 0;
  caught_signal.compare_exchange_strong(none, number);
}

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

// More links than this on the way, and the rest of a path is kept as
// written: a loop of links, which no command could make a folder through.
constexpr int kMaxLinks = 40;

// `path` (a POSIX path) resolved the way the system resolves it while a
// command makes it, from the absolute folder `from`: component by component,
// a link followed where it stands, so that a ".." after a link leaves the
// link's target as the system's own ".." does; a component that does not
// exist is a plain folder yet to be made, a link that leads nowhere
// included, which leads where its target will be made.
std::string resolve_from(const std::string& from, const std::string& path, int* links) {
  std::string current = !path.empty() && path[0] == '/' ? "/" : from;
  std::size_t at = 0;
  while (at < path.size()) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(at, end - at);
    at = end + 1;
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      std::size_t cut = current.find_last_of('/');
      current = cut == 0 || cut == std::string::npos ? "/" : current.substr(0, cut);
      continue;
    }
    std::string next = join(current, component);
    struct stat info;
    if (lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && *links < kMaxLinks) {
      std::vector<char> target(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
      ssize_t size = readlink(next.c_str(), target.data(), target.size());
      if (size > 0 && static_cast<std::size_t>(size) < target.size()) {
        ++*links;
        next = resolve_from(current, std::string(target.data(), static_cast<std::size_t>(size)),
                            links);
      }
    }
    current = next;
  }
  return current;
}

bool same_entry(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The whole of an open file, from its start.
bool read_whole(int fd, std::string* contents) {
  contents->clear();
  char buffer[4096];
  for (off_t at = 0;;) {
    ssize_t got = pread(fd, buffer, sizeof buffer, at);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    contents->append(buffer, static_cast<std::size_t>(got));
    at += got;
  }
}

// Removes the names `.makeproject-<process>.new` in the folder whose
// process is gone: records that a killed run was making under its own
// name (where none could be made without a name).
void remove_dead_fresh_names(const std::string& folder) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return;
  const std::string start = ".makeproject-", end = ".new";
  while (dirent* entry = readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.size() <= start.size() + end.size() || name.compare(0, start.size(), start) != 0 ||
        name.compare(name.size() - end.size(), end.size(), end) != 0)
      continue;
    const std::string digits = name.substr(start.size(), name.size() - start.size() - end.size());
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t process = static_cast<pid_t>(std::stol(digits));
    if (process != getpid() && kill(process, 0) != 0 && errno == ESRCH)
      unlinkat(dirfd(dir), name.c_str(), 0);
  }
  closedir(dir);
}

// A record nobody else can see before it is held: made without a name
// (O_TMPFILE, where the file system has it), locked, then linked to its
// name through /proc, which fails when one is there. Elsewhere it is made
// under a name of this process first, the same way; such names that a
// killed run left are removed here. Where the file system has no hard
// links, it is made under its name and locked at once. `held` here means
// only that the name is taken.
RecordStatus create_record(const std::string& mapped, int* fd, std::string* error) {
  const std::size_t cut = mapped.rfind('/');
  const std::string folder = cut == std::string::npos ? "" : mapped.substr(0, cut + 1);
  remove_dead_fresh_names(folder);
#ifdef O_TMPFILE
  *fd = open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
  if (*fd >= 0) {
    flock(*fd, LOCK_EX);
    const std::string self = "/proc/self/fd/" + std::to_string(*fd);
    int linked = linkat(AT_FDCWD, self.c_str(), AT_FDCWD, mapped.c_str(), AT_SYMLINK_FOLLOW) == 0
                     ? 0
                     : errno;
    if (linked == 0) return RecordStatus::created;
    close(*fd);
    *fd = -1;
    if (linked == EEXIST) return RecordStatus::held;
  }
#endif
  const std::string fresh = folder + ".makeproject-" + std::to_string(getpid()) + ".new";
  unlink(fresh.c_str());  // this process's own name: left by nobody alive
  *fd = open(fresh.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (*fd < 0) {
    *error = failure_text(errno);
    return RecordStatus::failed;
  }
  flock(*fd, LOCK_EX);
  int linked = link(fresh.c_str(), mapped.c_str()) == 0 ? 0 : errno;
  unlink(fresh.c_str());
  if (linked == EPERM || linked == EOPNOTSUPP || linked == ENOSYS) {
    close(*fd);
    *fd = open(mapped.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (*fd >= 0 && flock(*fd, LOCK_EX | LOCK_NB) == 0) return RecordStatus::created;
    linked = *fd >= 0 ? EEXIST : errno;
    if (*fd >= 0) close(*fd);
  } else if (linked == 0) {
    return RecordStatus::created;
  } else {
    close(*fd);
  }
  *fd = -1;
  if (linked == EEXIST) return RecordStatus::held;
  *error = failure_text(linked);
  return RecordStatus::failed;
}

// Why this thread's last file call failed, in COPY's words
// (host_file_failure).
thread_local std::string file_failure;

// Notes the failure of a file call at `mapped`: a file missing from a
// folder that is there is "the file specified", as Windows tells it from a
// missing folder, "the path specified".
void note_file_failure(const std::string& mapped, int error) {
  struct stat info;
  std::string folder = mapped.substr(0, mapped.find_last_of('/') + 1);
  if (error == ENOENT && !mapped.empty() &&
      stat(folder.empty() ? "." : folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
    file_failure = "The system cannot find the file specified.\n";
  else
    file_failure = failure_text(error);
}

}  // namespace

bool entry_exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

std::string failure_text(int error) {
  if (error == EACCES || error == EPERM || error == EROFS) return "Access is denied.\n";
  if (error == ENOSPC || error == EDQUOT || error == EFBIG)
    return "There is not enough space on the disk.\n";
  if (error == ENAMETOOLONG) return "The filename or extension is too long.\n";
  return "The system cannot find the path specified.\n";
}

bool disk_full(int error) { return error == ENOSPC || error == EDQUOT || error == EFBIG; }

std::string xcopy_failure_text(int error) {
  return disk_full(error) ? "Insufficient disk space\n" : "Access denied\n";
}

std::string map_to_posix_path(const std::string& path) {
  std::size_t at = 0;
  std::string mapped;  // empty: relative to the working directory
  if (path.size() >= 2 && path[1] == ':') {
    mapped = "/";
    at = 2;
  } else if (!path.empty() && is_separator(path[0])) {
    mapped = "/";
  }
  std::vector<std::string> components;
  while (at <= path.size()) {
    std::size_t end = at;
    while (end < path.size() && !is_separator(path[end])) ++end;
    if (end > at) components.push_back(path.substr(at, end - at));
    at = end + 1;
  }
  // An absolute path is a standalone root as typed, or a path below one:
  // the program's own paths into the package are all relative. It names
  // its folders as POSIX does, each exactly as written: on a host whose
  // names keep their case, "/w/Board" beside "/w/board" is another folder.
  if (mapped == "/") return written_path(mapped, components, components.size());
  // Where the path exists as written up to some component, the exact name
  // wins at each component up to there, and none of those folders needs
  // reading: the longest such start is found with a few stat calls (the
  // whole path first, which is the usual case), as every folder on the way
  // to an existing entry exists too.
  auto written = [&mapped, &components](std::size_t count) {
    return written_path(mapped, components, count);
  };
  auto exists_as_written = [&written](std::size_t count) {
    struct stat info;
    std::string path = written(count);
    return stat(path.empty() ? "." : path.c_str(), &info) == 0;
  };
  std::size_t exact = 0;  // components known to exist as written
  if (!components.empty() && exists_as_written(components.size())) {
    exact = components.size();
  } else {
    std::size_t missing = components.size();  // fewest components known not to
    while (missing > exact + 1) {
      std::size_t middle = exact + (missing - exact) / 2;
      if (exists_as_written(middle))
        exact = middle;
      else
        missing = middle;
    }
  }
  mapped = written(exact);
  // Past a component that names nothing, nothing exists: the rest as written.
  bool beyond_missing = false;
  for (std::size_t i = exact; i < components.size(); ++i) {
    const std::string& component = components[i];
    std::string name = component;
    if (!beyond_missing && component != "." && component != "..") {
      name = match_component(mapped, component);
      beyond_missing = name.empty();
      if (beyond_missing) name = component;
    }
    mapped = join(mapped, name);
  }
  if (mapped.empty()) mapped = ".";
  return mapped;
}

// The interpreter runs in-process and reads the program's own stream. A
// reader of standard output that goes away early must not end the program
// half-way through a project: the write fails instead, and is told at the
// end. A write beyond the file-size limit (ulimit -f) fails with EFBIG
// instead of ending the program, and the run is undone as on a full disk.
void host_prepare_console() {
  signal(SIGPIPE, SIG_IGN);
  signal(SIGXFSZ, SIG_IGN);
}

// Without SA_RESTART, so that a read waiting for an answer returns at once
// and the run can be undone instead of waiting for a key nobody presses.
void host_catch_interruptions() {
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (int number : kInterruptions) sigaction(number, &action, nullptr);
}

int host_interruption() { return caught_signal.load(); }

// Nothing waits for the undo here: a signal's handler only records it.
void host_interruption_undone() {}

void host_end_by_interruption(int interruption) {
  std::fflush(stdout);
  std::fflush(stderr);
  signal(interruption, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, interruption);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(interruption);
  _exit(128 + interruption);
}

int host_run_command(const std::string& line) {
  std::fflush(stdout);
  std::fflush(stderr);
  int status = interpret_command(line);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

bool list_folder(const std::string& folder, std::vector<FolderEntry>* entries, std::string* error) {
  std::string mapped = map_to_posix_path(folder);
  DIR* dir = opendir(mapped.c_str());
  int failure = dir == nullptr ? errno : 0;
  while (dir != nullptr) {
    errno = 0;
    dirent* entry = readdir(dir);
    if (entry == nullptr) {
      failure = errno;
      break;
    }
    FolderEntry item;
    item.name = entry->d_name;
    // The listing's own type where it gives one; a link (followed) or an
    // unknown type asks the file system.
    struct stat info;
    if (entry->d_type == DT_DIR) {
      item.is_folder = true;
    } else if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) {
      const std::string path = join(mapped, item.name);
      item.is_link =
          entry->d_type == DT_LNK || (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode));
      item.is_folder = stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    }
    entries->push_back(item);
  }
  if (dir != nullptr) closedir(dir);
  if (failure != 0 && error != nullptr) *error = xcopy_failure_text(failure);
  return failure == 0;
}

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

bool host_path_exists(const std::string& path) {
  struct stat info;
  return stat(map_to_posix_path(path).c_str(), &info) == 0;
}

TargetKind host_target_kind(const std::string& path) {
  std::string mapped = map_to_posix_path(path);
  struct stat info;
  if (lstat(mapped.c_str(), &info) != 0) return TargetKind::none;
  if (stat(mapped.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return TargetKind::folder;
  return TargetKind::other;
}

int open_regular_file(int folder, const std::string& name, struct stat* info) {
  int fd = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  bool regular = fstat(fd, info) == 0 && S_ISREG(info->st_mode);
  // F_SETFL sets only the status flags: 0 clears O_NONBLOCK, and the
  // access mode stays. Linux ignores O_NONBLOCK on a regular file, so
  // there the call is saved (it is one of a copied file's few).
#ifdef __linux__
  bool cleared = true;
#else
  bool cleared = regular && fcntl(fd, F_SETFL, 0) == 0;
#endif
  if (!regular || !cleared) {
    int error = regular ? errno : ENOENT;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int create_exclusive(int folder, const std::string& name, unsigned mode) {
  constexpr int kFlags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
  int fd = openat(folder, name.c_str(), kFlags, static_cast<mode_t>(mode));
  if (fd < 0 && errno == EEXIST && unlinkat(folder, name.c_str(), 0) == 0)
    fd = openat(folder, name.c_str(), kFlags, static_cast<mode_t>(mode));
  return fd;
}

// A folder opens for reading here, where Windows refuses it, and a named
// pipe would wait for a writer: only a regular file is opened for reading,
// so both hosts tell a template that is no file the same way, "Access is
// denied." as Windows says of a folder.
std::FILE* host_open_file(const std::string& path, const char* mode) {
  const std::string mapped = map_to_posix_path(path);
  std::FILE* file = nullptr;
  if (mode[0] != 'r') {
    file = std::fopen(mapped.c_str(), mode);
  } else {
    struct stat info;
    int fd = open_regular_file(AT_FDCWD, mapped, &info);
    if (fd < 0 && errno == ENOENT && stat(mapped.c_str(), &info) == 0) errno = EACCES;
    file = fd < 0 ? nullptr : fdopen(fd, mode);
    if (file == nullptr && fd >= 0) {
      int error = errno;
      close(fd);
      errno = error;
    }
  }
  if (file == nullptr) note_file_failure(mapped, errno);
  return file;
}

// Asked once: the C library asks the kernel at every call.
unsigned long host_process_id() {
  static const unsigned long id = static_cast<unsigned long>(getpid());
  return id;
}

// The target's own permission bits carry over to the file that replaces it,
// as writing into it would have kept them, with the owner's write bit: the
// file is the user's to change. A read-only target is replaced all the
// same, as the rename needs only its folder to be writable.
std::FILE* host_create_temporary(const std::string& target, std::string* temporary) {
  std::string mapped = map_to_posix_path(target);
  struct stat info;
  bool found = lstat(mapped.c_str(), &info) == 0;
  if (found && S_ISDIR(info.st_mode)) {
    note_file_failure(mapped, EACCES);
    return nullptr;
  }
  bool replaces_file = found && S_ISREG(info.st_mode);
  *temporary = host_temporary_name(target, host_process_id());
  std::string mapped_temporary = map_to_posix_path(*temporary);
  int fd = create_exclusive(AT_FDCWD, mapped_temporary, 0666);
  if (fd < 0) {
    note_file_failure(mapped_temporary, errno);
    return nullptr;
  }
  if (replaces_file) fchmod(fd, (info.st_mode & 07777) | S_IWUSR);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    note_file_failure(mapped_temporary, errno);
    close(fd);
    unlink(mapped_temporary.c_str());
  }
  return file;
}

bool host_replace_file(const std::string& temporary, const std::string& target) {
  const std::string mapped = map_to_posix_path(target);
  if (rename(map_to_posix_path(temporary).c_str(), mapped.c_str()) == 0) return true;
  note_file_failure(mapped, errno);
  return false;
}

std::string host_file_failure() { return file_failure; }

void host_note_stream_failure() { note_file_failure("", errno); }

bool host_accepts_rooted_path() { return true; }

std::string host_typed_path(const std::string& path) { return path; }

std::string host_shown_path(const std::string& path) { return map_to_posix_path(path); }

std::string host_full_path(const std::string& path) {
  std::error_code error;
  std::string here = std::filesystem::current_path(error).string();
  if (error) return map_to_posix_path(path);
  int links = 0;
  return resolve_from(here, map_to_posix_path(path), &links);
}

bool host_path_too_long(const std::string&) { return false; }

bool host_has_path_limit() { return false; }

bool host_can_name(const std::string&) { return true; }

std::string host_case_folded(const std::string& text) { return lower_case(text); }

bool host_input_is_terminal() { return isatty(STDIN_FILENO) == 1; }

int host_read_byte() { return std::getc(stdin); }

void host_unread_byte(int c) { std::ungetc(c, stdin); }

bool host_folder_writable(const std::string& path, std::string* refused) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::absolute(map_to_posix_path(path), error);
  if (error) return true;
  struct stat info;
  while (stat(folder.c_str(), &info) != 0 && folder.has_relative_path())
    folder = folder.parent_path();
  if (access(folder.c_str(), W_OK | X_OK) == 0 || (errno != EACCES && errno != EROFS)) return true;
  if (refused != nullptr) {
    char* real = realpath(folder.c_str(), nullptr);
    *refused = real != nullptr ? real : folder.string();
    free(real);
  }
  return false;
}

bool host_raise_for_test_hook(const std::string& name) {
  const struct {
    const char* name;
    int number;
  } kSignals[] = {{"INT", SIGINT}, {"TERM", SIGTERM}, {"HUP", SIGHUP}, {"KILL", SIGKILL}};
  for (const auto& row : kSignals)
    if (name == row.name) return raise(row.number) == 0;
  return false;
}

EntryKind host_entry_kind(const std::string& path) {
  struct stat info;
  if (lstat(map_to_posix_path(path).c_str(), &info) != 0) return EntryKind::none;
  if (S_ISREG(info.st_mode)) return EntryKind::file;
  if (S_ISDIR(info.st_mode)) return EntryKind::folder;
  return EntryKind::other;
}

namespace {

// Reads up to `size` bytes, fewer only at the end of the file; -1 on an
// error.
ssize_t read_fully(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t part = read(fd, buffer + got, size - got);
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) return -1;
    if (part == 0) break;
    got += static_cast<std::size_t>(part);
  }
  return static_cast<ssize_t>(got);
}

// True when two open files of one size hold the same bytes from here on.
bool same_bytes(int a, int b) {
  constexpr std::size_t kPiece = 1 << 16;
  std::vector<char> one(kPiece), other(kPiece);
  for (;;) {
    ssize_t got = read_fully(a, one.data(), kPiece);
    if (got < 0 || read_fully(b, other.data(), kPiece) != got) return false;
    if (got == 0) return true;
    if (std::memcmp(one.data(), other.data(), static_cast<std::size_t>(got)) != 0) return false;
  }
}

}  // namespace

bool host_same_file_contents(const std::string& file, const std::string& copy) {
  struct stat file_info, copy_info;
  int from = open_regular_file(AT_FDCWD, map_to_posix_path(file), &file_info);
  if (from < 0) return false;
  int to = open(map_to_posix_path(copy).c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  bool same = to >= 0 && fstat(to, &copy_info) == 0 && S_ISREG(copy_info.st_mode) &&
              copy_info.st_size == file_info.st_size && same_bytes(from, to);
  close(from);
  if (to >= 0) close(to);
  return same;
}

bool host_file_read_only(const std::string& path) {
  struct stat info;
  return lstat(map_to_posix_path(path).c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
         (info.st_mode & S_IWUSR) == 0;
}

void host_make_file_writable(const std::string& path) {
  std::string mapped = map_to_posix_path(path);
  struct stat info;
  if (lstat(mapped.c_str(), &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0)
    chmod(mapped.c_str(), (info.st_mode & 07777) | S_IWUSR);
}

MakeStatus host_make_folder(const std::string& path, std::string* error) {
  if (mkdir(map_to_posix_path(path).c_str(), 0777) == 0) return MakeStatus::made;
  if (errno == EEXIST) return MakeStatus::exists;
  *error = failure_text(errno);
  return MakeStatus::failed;
}

bool host_remove_file(const std::string& path) {
  return unlink(map_to_posix_path(path).c_str()) == 0 || errno == ENOENT;
}

bool host_remove_empty_folder(const std::string& path) {
  return rmdir(map_to_posix_path(path).c_str()) == 0 || errno == ENOENT;
}

// std::filesystem::remove_all removes a link as a link, never what it
// points to.
bool host_remove_tree(const std::string& path) {
  std::error_code error;
  std::filesystem::remove_all(map_to_posix_path(path), error);
  return !error;
}

// A second name for the file: every write of the program puts a new file
// in place by a rename, so the old bytes stay under the backup's name
// untouched. Where the file system has no hard links, a copy, made under
// the backup's temporary name and renamed once whole, so that a backup
// that is there is never cut short.
bool host_keep_backup(const std::string& path, const std::string& backup, std::string* error) {
  const std::string from = map_to_posix_path(path);
  const std::string to = map_to_posix_path(backup);
  unlink(to.c_str());  // a dead run's leftover under this process's name
  if (link(from.c_str(), to.c_str()) == 0) return true;
  const std::string copy = host_temporary_name(to, host_process_id());
  std::error_code failure;
  std::filesystem::copy_file(from, copy, std::filesystem::copy_options::overwrite_existing,
                             failure);
  if (!failure && rename(copy.c_str(), to.c_str()) == 0) return true;
  *error = failure_text(failure ? failure.value() : errno);
  unlink(copy.c_str());
  return false;
}

// A backup that is still a second name of the file (nothing replaced the
// file) is only that name removed: rename does nothing between two names
// of one file.
bool host_restore_backup(const std::string& backup, const std::string& path) {
  const std::string from = map_to_posix_path(backup);
  const std::string to = map_to_posix_path(path);
  struct stat kept, now;
  if (lstat(from.c_str(), &kept) == 0 && lstat(to.c_str(), &now) == 0 && same_entry(kept, now))
    return unlink(from.c_str()) == 0;
  return rename(from.c_str(), to.c_str()) == 0;
}

// A record found at the name is taken over only when its lock is free and
// it is still the file at that name once locked: the run that removed it
// meanwhile has made a new one there, held, which the next round finds.
RecordStatus host_open_record(const std::string& path, RecordHandle* handle, std::string* contents,
                              std::string* error) {
  const std::string mapped = map_to_posix_path(path);
  for (;;) {
    int fd = -1;
    RecordStatus made = create_record(mapped, &fd, error);
    if (made != RecordStatus::held) {
      handle->value = fd;
      return made;
    }
    fd = open(mapped.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == ENOENT) continue;
    if (fd < 0) {
      *error = failure_text(errno);
      return RecordStatus::failed;
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      close(fd);
      return RecordStatus::held;
    }
    struct stat opened, named;
    if (fstat(fd, &opened) != 0 || lstat(mapped.c_str(), &named) != 0 ||
        !same_entry(opened, named)) {
      close(fd);
      continue;
    }
    if (!read_whole(fd, contents)) {
      close(fd);
      *error = failure_text(errno);
      return RecordStatus::failed;
    }
    handle->value = fd;
    return RecordStatus::left_over;
  }
}

bool host_append_record(const RecordHandle& handle, const std::string& line, std::string* error) {
  int fd = static_cast<int>(handle.value);
  if (lseek(fd, 0, SEEK_END) < 0) {
    *error = failure_text(errno);
    return false;
  }
  for (std::size_t done = 0; done < line.size();) {
    ssize_t wrote = write(fd, line.data() + done, line.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      *error = failure_text(wrote == 0 ? ENOSPC : errno);
      return false;
    }
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

void host_close_record(const std::string& path, RecordHandle* handle, bool remove) {
  if (handle->value < 0) return;
  if (remove) unlink(map_to_posix_path(path).c_str());
  close(static_cast<int>(handle->value));
  handle->value = -1;
}

// --- What a run reads -----------------------------------------------------------
//
// A source is judged one component at a time from the working directory
// (getcwd names it by its real path), keeping the real folders the path
// has passed through since its last "..": a component that is no link
// adds itself; a link is resolved (realpath, or where it leads nowhere,
// where its target would be), and refused when that target is one of
// those folders or lies above one, or lies outside the package. Only a
// link costs more than one lstat.

namespace {

// The package and what a link may do, as host_guard_sources set them.
struct SourceGuard {
  bool set = false;
  std::string package;  // its real path
  bool follow_links = false;
};
SourceGuard source_guard;

// True when the real path `inner` is `outer` or lies below it.
bool real_within(const std::string& inner, const std::string& outer) {
  if (inner.compare(0, outer.size(), outer) != 0) return false;
  return inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/';
}

// Where the link at `link`, held by the real folder `folder`, leads; false
// for a loop of links.
bool link_target(const std::string& link, const std::string& folder, std::string* target) {
  char* real = realpath(link.c_str(), nullptr);
  if (real != nullptr) {
    *target = real;
    free(real);
    return true;
  }
  if (errno == ELOOP) return false;
  std::vector<char> text(PATH_MAX + 1);
  ssize_t size = readlink(link.c_str(), text.data(), text.size() - 1);
  if (size < 0) {
    *target = link;
    return true;
  }
  int links = 0;
  *target = resolve_from(folder, std::string(text.data(), static_cast<std::size_t>(size)), &links);
  return links < kMaxLinks;
}

}  // namespace

SourceCheck check_source_path(const std::string& path, std::size_t* culprit) {
  std::string current = "/";
  if (path.empty() || path[0] != '/') {
    std::error_code error;
    current = std::filesystem::current_path(error).string();
    if (error) return SourceCheck::inside;
  }
  std::vector<std::string> passed = {current};  // the real folders on the way
  std::size_t index = 0;
  for (std::size_t at = 0; at < path.size();) {
    std::size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    ++index;
    if (component == ".") continue;
    if (component == "..") {
      std::size_t cut = current.find_last_of('/');
      current = cut == 0 || cut == std::string::npos ? "/" : current.substr(0, cut);
      passed.assign(1, current);
      continue;
    }
    const std::string next = join(current, component);
    struct stat info;
    if (lstat(next.c_str(), &info) != 0) return SourceCheck::inside;
    if (S_ISLNK(info.st_mode)) {
      std::string target;
      SourceCheck verdict = SourceCheck::inside;
      if (!link_target(next, current, &target)) verdict = SourceCheck::loop;
      for (const std::string& folder : passed)
        if (verdict == SourceCheck::inside && real_within(folder, target))
          verdict = SourceCheck::loop;
      if (verdict == SourceCheck::inside && source_guard.set && !source_guard.follow_links &&
          !real_within(target, source_guard.package))
        verdict = SourceCheck::outside;
      if (verdict != SourceCheck::inside) {
        *culprit = index;
        return verdict;
      }
      current = target;
    } else {
      current = next;
    }
    passed.push_back(current);
  }
  return SourceCheck::inside;
}

void host_guard_sources(const std::string& package, bool follow_links) {
  const std::string mapped = map_to_posix_path(package);
  char* real = realpath(mapped.c_str(), nullptr);
  source_guard.package = real != nullptr ? real : host_full_path(package);
  free(real);
  source_guard.follow_links = follow_links;
  source_guard.set = true;
}

// The mapped path keeps the Windows path's components one for one (a
// drive stands for the root and is none), so the link is cut from the
// Windows path by its number.
SourceCheck host_check_source(const std::string& path, std::string* link) {
  std::size_t culprit = 0;
  SourceCheck verdict = check_source_path(map_to_posix_path(path), &culprit);
  if (verdict == SourceCheck::inside) return verdict;
  std::size_t at = path.size() >= 2 && path[1] == ':' ? 2 : 0;
  for (std::size_t count = 0; at < path.size();) {
    while (at < path.size() && is_separator(path[at])) ++at;
    while (at < path.size() && !is_separator(path[at])) ++at;
    if (++count == culprit) break;
  }
  *link = path.substr(0, at);
  return verdict;
}

bool host_checks_source_trees() { return true; }

// The lock file is opened for reading only, which flock needs no more for:
// a run of another user takes a lock file made by one of the first's runs.
// Once locked it must still be the file at its name: the run that held it
// removes it before it lets go, and a run that waited on the removed one
// takes the next.
LockStatus host_take_lock(const std::string& path, bool wait, RecordHandle* handle) {
  const std::string mapped = map_to_posix_path(path);
  for (;;) {
    int fd = open(mapped.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return errno == ENOENT ? LockStatus::no_folder : LockStatus::unavailable;
    fchmod(fd, 0644);  // readable by every run, whatever the creator's umask
    while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
      if (errno != EWOULDBLOCK && errno != EINTR) {
        close(fd);  // no locks on this file system
        return LockStatus::unavailable;
      }
      if (!wait || host_interruption() != 0) {
        close(fd);
        return wait ? LockStatus::interrupted : LockStatus::busy;
      }
      // Polled, so that an interruption that comes just before a wait
      // still ends it.
      usleep(10 * 1000);
    }
    struct stat opened, named;
    if (fstat(fd, &opened) == 0 && lstat(mapped.c_str(), &named) == 0 &&
        same_entry(opened, named)) {
      handle->value = fd;
      return LockStatus::held;
    }
    close(fd);
  }
}

void host_release_lock(const std::string& path, RecordHandle* handle) {
  if (handle->value < 0) return;
  unlink(map_to_posix_path(path).c_str());
  close(static_cast<int>(handle->value));
  handle->value = -1;
}

// A shared lock, which an exclusive one keeps out, taken and given back.
bool host_lock_busy(const std::string& path, bool wait) {
  int fd = open(map_to_posix_path(path).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  bool busy = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  while (busy && wait && host_interruption() == 0) {
    usleep(10 * 1000);
    busy = flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  }
  close(fd);
  return busy;
}
