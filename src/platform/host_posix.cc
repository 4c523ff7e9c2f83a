// The host layer on POSIX systems (Linux, macOS).
//
// Paths arrive in their Windows form and are mapped onto the file system
// here, matching existing components without regard to the case of A to Z,
// as Windows does. Command lines never reach a shell: interpreter_posix.cc
// carries out MD, COPY and XCOPY itself. The mapping is tested by
// tests/interpreter_test.cc, the rest end to end.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "platform/host.h"
#include "platform/posix_host.h"

namespace {

std::string join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

bool entry_exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}

// The name under which `component` exists in `folder`: the exact name when
// there is one, else the first of the case-insensitive matches in byte
// order, else the component as written.
std::string match_component(const std::string& folder, const std::string& component) {
  if (entry_exists(join(folder, component))) return component;
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return component;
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
  return found ? best : component;
}

// The first interruption caught; later ones add nothing.
volatile sig_atomic_t caught_signal = 0;

void note_signal(int number) {
  if (caught_signal == 0) caught_signal = number;
}

constexpr int kInterruptions[] = {SIGINT, SIGTERM, SIGHUP};

}  // namespace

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
  for (const std::string& component : components) {
    bool special = component == "." || component == "..";
    mapped = join(mapped, special ? component : match_component(mapped, component));
  }
  if (mapped.empty()) mapped = ".";
  return mapped;
}

// The interpreter runs in-process and reads the program's own stream. A
// reader of standard output that goes away early must not end the program
// half-way through a project: the write fails instead, and is told at the
// end.
void host_prepare_console() { signal(SIGPIPE, SIG_IGN); }

// Without SA_RESTART, so that a read waiting for an answer returns at once
// and the run can be undone instead of waiting for a key nobody presses.
void host_catch_interruptions() {
  struct sigaction action = {};
  action.sa_handler = note_signal;
  sigemptyset(&action.sa_mask);
  for (int number : kInterruptions) sigaction(number, &action, nullptr);
}

int host_interruption() { return caught_signal; }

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

bool list_folder(const std::string& folder, std::vector<FolderEntry>* entries) {
  std::string mapped = map_to_posix_path(folder);
  DIR* dir = opendir(mapped.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) {
    FolderEntry item;
    item.name = entry->d_name;
    struct stat info;
    item.is_folder = stat(join(mapped, item.name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    entries->push_back(item);
  }
  closedir(dir);
  return true;
}

std::vector<std::string> host_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
}

bool host_path_exists(const std::string& path) {
  struct stat info;
  return stat(map_to_posix_path(path).c_str(), &info) == 0;
}

int open_regular_file(int folder, const std::string& name, struct stat* info) {
  int fd = openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return -1;
  bool regular = fstat(fd, info) == 0 && S_ISREG(info->st_mode);
  // F_SETFL sets only the status flags: 0 clears O_NONBLOCK, and the
  // access mode stays.
  if (!regular || fcntl(fd, F_SETFL, 0) != 0) {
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
// so both hosts tell a template that is no file the same way.
std::FILE* host_open_file(const std::string& path, const char* mode) {
  if (mode[0] != 'r') return std::fopen(map_to_posix_path(path).c_str(), mode);
  struct stat info;
  int fd = open_regular_file(AT_FDCWD, map_to_posix_path(path), &info);
  if (fd < 0) return nullptr;
  std::FILE* file = fdopen(fd, mode);
  if (file == nullptr) close(fd);
  return file;
}

// Asked once: the C library asks the kernel at every call.
unsigned long host_process_id() {
  static const unsigned long id = static_cast<unsigned long>(getpid());
  return id;
}

// The target's own permission bits carry over to the file that replaces it,
// as writing into it would have kept them.
std::FILE* host_create_temporary(const std::string& target, std::string* temporary) {
  std::string mapped = map_to_posix_path(target);
  struct stat info;
  bool found = lstat(mapped.c_str(), &info) == 0;
  if (found && S_ISDIR(info.st_mode)) return nullptr;
  bool replaces_file = found && S_ISREG(info.st_mode);
  if (replaces_file && access(mapped.c_str(), W_OK) != 0) return nullptr;
  *temporary = host_temporary_name(target, host_process_id());
  std::string mapped_temporary = map_to_posix_path(*temporary);
  int fd = create_exclusive(AT_FDCWD, mapped_temporary, 0666);
  if (fd < 0) return nullptr;
  if (replaces_file) fchmod(fd, info.st_mode & 07777);
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(mapped_temporary.c_str());
  }
  return file;
}

bool host_replace_file(const std::string& temporary, const std::string& target) {
  return rename(map_to_posix_path(temporary).c_str(), map_to_posix_path(target).c_str()) == 0;
}

bool host_remove_file(const std::string& path) {
  return unlink(map_to_posix_path(path).c_str()) == 0;
}

bool host_accepts_rooted_path() { return true; }

std::string host_typed_path(const std::string& path) { return path; }

std::string host_full_path(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(map_to_posix_path(path), error);
  if (error) return map_to_posix_path(path);
  std::filesystem::path resolved = std::filesystem::weakly_canonical(absolute, error);
  return (error ? absolute.lexically_normal() : resolved).string();
}

bool host_path_too_long(const std::string&) { return false; }
