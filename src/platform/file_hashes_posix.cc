// The hashes of many files on POSIX. The paths are shared among a few
// threads: each takes the next run of kChunk paths from one atomic counter
// and writes only the slots of its own runs, so no lock is needed, and the
// caller waits for them all (join) before it reads a result. The files of
// a run mostly lie in one folder (the callers list them folder by folder),
// so a thread keeps the folder of its last file open and opens each file
// by its name in it: the system walks a long path once a folder, not once
// a file. A file is opened without waiting (a pipe never blocks the open),
// judged by fstat and read in pieces into its hash, up to the size fstat
// gave. A program path names its files in the package with A to Z in any
// case (map_to_posix_path); where the path as written names nothing, the
// mapped one is tried. On Linux each thread first takes a descriptor table
// of its own: every open and close of a shared table takes one lock, which
// the threads would otherwise queue on, a file's two of its four calls.
// The rules are in file_hashes.h.
#include "platform/file_hashes.h"

#include <errno.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string_view>
#include <atomic>
#include <thread>

#include "platform/content_hash.h"
#include "platform/path_split.h"
#include "platform/posix_host.h"
#include "platform/usable_cpus_posix.h"

namespace {

// At most this many threads, no more than the processors the process may
// run on, and one for each kFilesPerThread files: a file's hash takes a
// few system calls, about what waking a thread costs.
constexpr unsigned kMaxThreads = 8;
constexpr std::size_t kFilesPerThread = 64;
// The paths a thread takes at a time.
constexpr std::size_t kChunk = 32;

unsigned thread_count(std::size_t files) {
  std::size_t wanted = std::min<std::size_t>(files / kFilesPerThread, kMaxThreads);
  return static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>(usable_cpus(), wanted)));
}

// The folder a thread has open: that of its last file.
struct OpenFolder {
  std::string path;  // as mapped; empty with fd -1: none
  int fd = -1;       // -1 where it could not be opened (errno in `error`)
  int error = 0;
  ~OpenFolder() {
    if (fd >= 0) close(fd);
  }
};

// The descriptor of the folder, the first `size` bytes of `folder` ("" for
// the working directory), opened unless it is the one open already; -1
// with errno where it cannot be opened.
int folder_fd(OpenFolder* open_folder, const char* folder, std::size_t size) {
  if (open_folder->path.compare(0, std::string::npos, folder, size) != 0 ||
      (open_folder->fd < 0 && open_folder->error == 0)) {
    if (open_folder->fd >= 0) close(open_folder->fd);
    open_folder->path.assign(folder, size);
    open_folder->fd = open(size == 0 ? "." : open_folder->path.c_str(),
                           O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    open_folder->error = open_folder->fd < 0 ? errno : 0;
  }
  errno = open_folder->error;
  return open_folder->fd;
}

// What an open that failed with `error` found at the name in the folder.
FileHash failed_open(int folder, const char* name, bool follow_links, int error) {
  FileHash result;
  struct stat info;
  if (error == ENOENT || error == ENOTDIR) {
    result.kind = HashedKind::none;
  } else if (!follow_links && folder >= 0 &&
             fstatat(folder, name, &info, AT_SYMLINK_NOFOLLOW) == 0 &&
             S_ISLNK(info.st_mode)) {
    result.kind = HashedKind::link;
  } else if (error == EISDIR) {
    result.kind = HashedKind::folder;
  } else {
    result.kind = HashedKind::failed;
    result.error = failure_text(error);
  }
  return result;
}

// Hashes the open file, which it closes.
FileHash hash_open_file(int fd) {
  FileHash result;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    result.kind = S_ISDIR(info.st_mode) ? HashedKind::folder : HashedKind::other;
    close(fd);
    return result;
  }
  ContentHash state;
  content_hash_start(&state);
  char piece[1 << 16];
  off_t left = info.st_size;
  // A file read to the size fstat gave is done, unless that filled a whole
  // piece: then the next read tells whether it grew meanwhile.
  while (!(left == 0 && info.st_size > 0 && info.st_size < static_cast<off_t>(sizeof piece))) {
    const ssize_t got = read(fd, piece, sizeof piece);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      result.kind = HashedKind::failed;
      result.error = failure_text(errno);
      close(fd);
      return result;
    }
    if (got == 0) break;
    content_hash_add(&state, piece, static_cast<std::size_t>(got));
    left = got < left ? left - got : 0;
  }
  close(fd);
  result.kind = HashedKind::file;
  result.hash = content_hash_digits(state);
  return result;
}

// The file at the POSIX path, opened through the thread's open folder.
FileHash hash_at(OpenFolder* open_folder, const std::string& path, bool follow_links,
                 bool* missing) {
  const std::size_t cut = path.rfind('/');
  const std::size_t folder_size = cut == std::string::npos ? 0 : cut == 0 ? 1 : cut;
  const char* name = path.c_str() + (cut == std::string::npos ? 0 : cut + 1);
  const int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | (follow_links ? 0 : O_NOFOLLOW);
  const int dir = folder_fd(open_folder, path.data(), folder_size);
  const int fd = dir < 0 ? -1 : openat(dir, name, flags);
  if (fd >= 0) return hash_open_file(fd);
  const int error = errno;
  *missing = error == ENOENT || error == ENOTDIR;
  return failed_open(dir, name, follow_links, error);
}

// The separators of `text` made "/" and added to *posix; a run of them
// gives one, after a "/" none.
void add_with_slashes(std::string_view text, std::string* posix) {
  for (char c : text) {
    if (!is_separator(c))
      posix->push_back(c);
    else if (posix->empty() || posix->back() != '/')
      posix->push_back('/');
  }
}

// A thread's work on one file. Its POSIX path is built in *written, whose
// room the thread keeps from file to file. An absolute path is a standalone
// root's, named as written: its names joined by "/" after a "/", a drive
// left out, as map_to_posix_path maps it, without the pieces that call
// makes. A relative one is the package's: as written with "/" for "\",
// else mapped, its names in any letter case.
FileHash hash_one(OpenFolder* open_folder, const FileToHash& file, std::string* written) {
  const std::string_view start = file.folder.empty() ? file.path : file.folder;
  const bool drive = start.size() >= 2 && start[1] == ':';
  bool missing = false;
  written->clear();
  if (drive || (!start.empty() && is_separator(start[0]))) {
    written->push_back('/');
    add_with_slashes(start.substr(drive ? 2 : 0), written);
    if (!file.folder.empty()) {
      add_with_slashes("/", written);
      add_with_slashes(file.path, written);
    }
    if (written->size() > 1 && written->back() == '/') written->pop_back();
    return hash_at(open_folder, *written, file.follow_links, &missing);
  }
  auto windows = [&file] {
    return file.folder.empty() ? std::string(file.path)
                               : std::string(file.folder) + "\\" + std::string(file.path);
  };
  if (start.empty()) {
    *written = map_to_posix_path(windows());
    return hash_at(open_folder, *written, file.follow_links, &missing);
  }
  if (!file.folder.empty()) written->append(file.folder).push_back('\\');
  written->append(file.path);
  std::replace(written->begin(), written->end(), '\\', '/');
  FileHash result = hash_at(open_folder, *written, file.follow_links, &missing);
  if (!missing) return result;
  const std::string mapped = map_to_posix_path(windows());
  return mapped == *written ? result : hash_at(open_folder, mapped, file.follow_links, &missing);
}

}  // namespace

// Hashing under way: the files, their slots, the next run to take and the
// threads that take them.
struct FileHashing {
  std::vector<FileToHash> files;
  std::vector<FileHash> hashes;
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> threads;
};

namespace {

// Takes runs of paths until none is left.
void take_runs(FileHashing* hashing) {
  OpenFolder open_folder;
  std::string written;
  const std::size_t size = hashing->files.size();
  for (std::size_t start; (start = hashing->next.fetch_add(kChunk)) < size;)
    for (std::size_t at = start; at < std::min(start + kChunk, size); ++at)
      hashing->hashes[at] = hash_one(&open_folder, hashing->files[at], &written);
}

// The body of a thread of the hashing: its own descriptor table where the
// host gives one (unshare copies the few descriptors open now, and the
// copies go with the thread; where it fails, the shared table serves),
// then runs of paths. The caller's thread, which hashes too, keeps the
// shared table. ThreadSanitizer follows descriptors as the process's, and
// would take two threads' own descriptors of one number for one: a build
// under it keeps the shared table.
void hashing_thread(FileHashing* hashing) {
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
  unshare(CLONE_FILES);
#endif
  take_runs(hashing);
}

}  // namespace

FileHashing* host_begin_hashing(std::vector<FileToHash> files) {
  FileHashing* hashing = new FileHashing;
  hashing->files = std::move(files);
  hashing->hashes.assign(hashing->files.size(), FileHash());
  const unsigned count = thread_count(hashing->files.size());
  for (unsigned i = 0; i < count; ++i) hashing->threads.emplace_back(hashing_thread, hashing);
  return hashing;
}

void host_finish_hashing(FileHashing* hashing, std::vector<FileHash>* hashes) {
  for (std::thread& thread : hashing->threads) thread.join();
  *hashes = std::move(hashing->hashes);
  delete hashing;
}

void host_hash_files(const std::vector<FileToHash>& files, std::vector<FileHash>* hashes) {
  FileHashing hashing;
  hashing.files = files;
  hashing.hashes.assign(files.size(), FileHash());
  const unsigned count = thread_count(files.size());
  for (unsigned i = 1; i < count; ++i) hashing.threads.emplace_back(hashing_thread, &hashing);
  take_runs(&hashing);
  for (std::thread& thread : hashing.threads) thread.join();
  *hashes = std::move(hashing.hashes);
}
