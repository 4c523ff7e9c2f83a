// One file copied, for the POSIX interpreter's COPY and XCOPY.
//
// Every file is copied whole or not at all: its bytes go to a temporary
// file beside the target (created exclusively, never through a link), which
// is renamed over the target once complete and removed on any failure or
// interruption; only in a folder the command has just made is a file made
// under its own name. Whether an existing file is kept, asked about or
// replaced is settled at that rename: a file that appeared while its copy
// was made is asked about then, and an unattended run answers No without
// asking.
// A source is opened without waiting and copied only when it is a regular
// file; the kernel moves the bytes where it can (copy_file_range, then
// sendfile, then read and write), and every failure is told in the words
// Windows uses for it. A copy may also hash the bytes it copies (the
// answers file records each file's hash): its bytes then go through the
// program, read, hashed and written. Between files, and between chunks of one file, a
// recorded interruption stops the command at once, silently.
// Tested by tests/interpreter_test.cc, in both ways of copying.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <string>

#include "platform/console.h"
#include "platform/content_hash.h"
#include "platform/copy_file_posix.h"
#include "platform/interruptions.h"
#include "platform/path_split.h"
#include "platform/paths.h"
#include "platform/posix_host.h"

namespace {

constexpr off_t kKernelChunk = off_t{8} << 20;  // bytes a kernel copy call moves
constexpr off_t kBufferChunk = off_t{1} << 17;  // bytes a read and write move

mode_t process_umask() {
  static const mode_t mask = [] {
    mode_t value = umask(0);
    umask(value);
    return value;
  }();
  return mask;
}

// A kernel copy call that failed this way does not work for these files;
// the next way is tried.
bool not_supported(int number) {
  return number == EXDEV || number == EINVAL || number == ENOSYS || number == EOPNOTSUPP;
}

// Writes all of buffer; false with errno on a failure.
bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    ssize_t put = write(fd, data, size);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (put == 0) errno = ENOSPC;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

// Files from this size on are handed to copy_file_range, which lets a file
// system share the extents or copy on its server, but costs more a call
// than sendfile where it can do neither; smaller files go by sendfile.
// Where the bytes are hashed, every file goes through the thread's buffer,
// read, hashed and written: for a small file two calls, as sendfile and a
// read for the hash would take, and for a large one a pass over its bytes
// fewer than a kernel copy read again for the hash: on ext4 and tmpfs, 0.02
// to 0.04 ms a megabyte more than the kernel's copy without a hash, where
// the kernel's copy and that read took 0.07 to 0.09 ms more. A file system
// that would share a large file's extents writes its bytes then.
constexpr off_t kRangeCopyFrom = off_t{1} << 20;

// The thread's buffer for the bytes that pass through the program, made
// once: a buffer of this size made for each file would cost a mapping of
// its own. It is left as the allocator gives it, so that the memory a
// thread holds is what its largest read filled, a page for a small file.
struct ThreadBuffer {
  char* bytes = new char[static_cast<std::size_t>(kBufferChunk)];
  ThreadBuffer() = default;
  ThreadBuffer(const ThreadBuffer&) = delete;
  ThreadBuffer& operator=(const ThreadBuffer&) = delete;
  ~ThreadBuffer() { delete[] bytes; }
};

char* thread_buffer() {
  thread_local ThreadBuffer buffer;
  return buffer.bytes;
}

// Moves up to `size` bytes from `in` to `out` (both at their offsets):
// copy_file_range (large files), else sendfile, else read and write, a
// chunk at a time, stopping early when the source ends sooner. A recorded
// interruption stops it before the next chunk. With a hash, the bytes go
// by read and write, and are added to it as they pass.
bool copy_bytes(int in, int out, off_t size, CopyFailure* failure, ContentHash* hash) {
  enum class Way { range, send, buffer };
#ifdef __linux__
  Way way = hash != nullptr ? Way::buffer : size >= kRangeCopyFrom ? Way::range : Way::send;
#else
  Way way = Way::buffer;
#endif
  off_t copied = 0;
  while (copied < size) {
    if (host_interruption() != 0) {
      failure->interrupted = true;
      return false;
    }
    std::size_t want = static_cast<std::size_t>(
        std::min<off_t>(size - copied, way == Way::buffer ? kBufferChunk : kKernelChunk));
    ssize_t moved = -1;
#ifdef __linux__
    if (way == Way::range) moved = copy_file_range(in, nullptr, out, nullptr, want, 0);
    if (way == Way::send) moved = sendfile(out, in, nullptr, want);
#endif
    if (way == Way::buffer) {
      char* buffer = thread_buffer();
      moved = read(in, buffer, want);
      if (moved > 0 && !write_all(out, buffer, static_cast<std::size_t>(moved))) {
        failure->error = errno;
        return false;
      }
      if (moved > 0 && hash != nullptr)
        content_hash_add(hash, buffer, static_cast<std::size_t>(moved));
    }
    if (moved == 0) break;  // the source is shorter than it was
    if (moved > 0) {
      copied += moved;
      continue;
    }
    if (errno == EINTR) continue;
    if (way != Way::buffer && not_supported(errno)) {
      way = way == Way::range ? Way::send : Way::buffer;
      continue;
    }
    failure->error = errno;
    return false;
  }
  return true;
}

// Renames the complete temporary file to its target, in the same folder:
// over whatever is there when `replace`, else only where nothing is (EEXIST
// when something is). 0 or the errno of the failure; the temporary file
// stays on a failure.
int place(int folder, const std::string& temporary, const std::string& target, bool replace) {
  const char* from = temporary.c_str();
  const char* to = target.c_str();
  if (replace) return renameat(folder, from, folder, to) == 0 ? 0 : errno;
#ifdef RENAME_NOREPLACE
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
#endif
  // A hard link fails where the target exists, as the rename above would.
  if (linkat(folder, from, folder, to, 0) == 0) {
    unlinkat(folder, from, 0);
    return 0;
  }
  if (errno == EEXIST) return EEXIST;
  // A file system without hard links: the plain rename.
  return renameat(folder, from, folder, to) == 0 ? 0 : errno;
}

// How one file's copy ended.
}  // namespace

bool write_new_file(const Location& from, const Location& target, bool temporary,
                    CopyFailure* failure, std::uint64_t* hash) {
  struct stat info;
  int in = open_regular_file(from.folder, from.name, &info);
  if (in < 0) {
    failure->error = errno;
    failure->at_source = true;
    return false;
  }
  mode_t mode = (info.st_mode & 07777) | S_IWUSR;
  int out = temporary ? create_exclusive(target.folder, target.name, mode)
                      : openat(target.folder, target.name.c_str(),
                               O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    failure->error = errno;
    close(in);
    return false;
  }
  bool ok = (mode & process_umask()) == 0 || fchmod(out, mode) == 0;
  if (!ok) failure->error = errno;
  ContentHash bytes;
  if (hash != nullptr) content_hash_start(&bytes);
  ok = ok && copy_bytes(in, out, info.st_size, failure, hash != nullptr ? &bytes : nullptr);
  if (ok && hash != nullptr) *hash = content_hash_number(bytes);
  close(in);
  if (close(out) != 0 && ok) {
    failure->error = errno;
    ok = false;
  }
  if (!ok) unlinkat(target.folder, target.name.c_str(), 0);
  return ok;
}

Copied copy_whole(const Location& from, const Location& to, bool exists,
                  const std::string& question, bool* replace, CopyFailure* failure,
                  std::uint64_t* hash) {
  bool overwrite = *replace;
  if (exists && !overwrite) {
    OverwriteAnswer answer = ask_overwrite(question);
    if (host_interruption() != 0) {
      failure->interrupted = true;
      return Copied::failed;
    }
    if (answer == OverwriteAnswer::no) return Copied::kept;
    overwrite = true;
    if (answer == OverwriteAnswer::all) *replace = true;
  }
  Location temporary{to.folder, host_temporary_name(to.name, host_process_id())};
  if (!write_new_file(from, temporary, true, failure, hash)) return Copied::failed;
  int placed = place(to.folder, temporary.name, to.name, overwrite);
  if (placed == EEXIST) {
    // The target appeared while the copy was made: its question now.
    OverwriteAnswer answer = ask_overwrite(question);
    if (host_interruption() != 0) {
      failure->interrupted = true;
    } else if (answer == OverwriteAnswer::no) {
      unlinkat(temporary.folder, temporary.name.c_str(), 0);
      return Copied::kept;
    } else {
      if (answer == OverwriteAnswer::all) *replace = true;
      placed = place(to.folder, temporary.name, to.name, true);
    }
  }
  if (placed == 0 && !failure->interrupted) return Copied::done;
  if (!failure->interrupted) failure->error = placed;
  unlinkat(temporary.folder, temporary.name.c_str(), 0);
  return Copied::failed;
}
