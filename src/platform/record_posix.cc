// Undo, record and lock on POSIX hosts: a run's own folders and files made
// and removed by the system's calls on the mapped paths, a backup kept as
// a second name of the file it keeps, and the run record and the lock
// files held under flock, which the system gives up however their holder
// ends. Tested by tests/run_record_test.cc, and end to end by
// tests/undo_e2e_test.cc and tests/shared_root_e2e_test.cc.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "platform/interruptions.h"
#include "platform/path_split.h"
#include "platform/paths.h"
#include "platform/posix_host.h"
#include "platform/record.h"

namespace {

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

}  // namespace

EntryKind host_entry_kind(const std::string& path) {
  struct stat info;
  if (lstat(map_to_posix_path(path).c_str(), &info) != 0) return EntryKind::none;
  if (S_ISREG(info.st_mode)) return EntryKind::file;
  if (S_ISDIR(info.st_mode)) return EntryKind::folder;
  return EntryKind::other;
}

MakeStatus host_make_folder(const std::string& path, std::string* error) {
  if (mkdir(map_to_posix_path(path).c_str(), 0777) == 0) return MakeStatus::made;
  if (errno == EEXIST) return MakeStatus::exists;
  *error = failure_text(errno);
  return MakeStatus::failed;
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
