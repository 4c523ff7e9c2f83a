// Paths and files on POSIX hosts: every Windows path is mapped onto the
// file system (map_to_posix_path, posix_host.cc), then handed to the POSIX
// calls. Only a regular file opens for reading, never waiting; a file
// written whole goes to a temporary file created exclusively, renamed over
// its target once complete; a failed call is told in COPY's words. Tested
// by tests/interpreter_test.cc (the mapping) and tests/text_file_test.cc,
// the rest end to end.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "platform/messages.h"
#include "platform/path_split.h"
#include "platform/paths.h"
#include "platform/posix_host.h"

namespace {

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
    file_failure = message_text(Reason::file_not_found);
  else
    file_failure = failure_text(error);
}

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
    entries->push_back(std::move(item));
  }
  if (dir != nullptr) closedir(dir);
  if (failure != 0 && error != nullptr) *error = xcopy_failure_text(failure);
  return failure == 0;
}

bool host_path_exists(const std::string& path) {
  struct stat info;
  const std::string mapped = map_to_posix_path(path, &info);
  return info.st_mode != 0 || stat(mapped.c_str(), &info) == 0;
}

TargetKind host_target_kind(const std::string& path) {
  std::string mapped = map_to_posix_path(path);
  struct stat info;
  if (lstat(mapped.c_str(), &info) != 0) return TargetKind::none;
  if (stat(mapped.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return TargetKind::folder;
  return TargetKind::other;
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
// same, as the rename needs only its folder to be writable. A new file
// takes the bits of its mode source in the same way.
std::FILE* host_create_temporary(const std::string& target, std::string* temporary,
                                 const std::string& mode_source) {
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
  bool has_mode = replaces_file;
  if (!found && !mode_source.empty())
    has_mode = stat(map_to_posix_path(mode_source).c_str(), &info) == 0 && S_ISREG(info.st_mode);
  if (has_mode) fchmod(fd, (info.st_mode & 07777) | S_IWUSR);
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

bool host_remove_file(const std::string& path) {
  return unlink(map_to_posix_path(path).c_str()) == 0 || errno == ENOENT;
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

bool host_copy_keeps_read_only() { return false; }
