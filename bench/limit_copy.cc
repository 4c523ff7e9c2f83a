// The limit copier: the least work that makes a standalone project's shared
// folders the way makeproject's XCOPY commands make them, so that run.sh can
// set makeproject beside the machine's own limit for that work in the same
// run. Built only for the benchmarks, on Linux.
//
//   limit_copy [--threads N] [--no-hash] --package DIR --root DIR
//              --record FILE --answers FILE SOURCE DESTINATION...
//
// Each SOURCE DESTINATION pair is copied as `XCOPY SOURCE\*.* DESTINATION /S`
// copies a folder to a destination that is not there yet:
// - The record (--record) is created exclusively and locked, and its lines
//   go first, in one write: the process line, a `folder` line for each
//   missing folder on the way to a destination (made then), a `tree` line
//   for each destination. It is removed at the end, as a run that succeeds
//   removes its record.
// - The source is listed a folder at a time, depth first: a folder's files
//   in listing order, then its subfolders in listing order. A folder with no
//   file below it is not made. A link counts as what it leads to when its
//   real path lies inside the package (--package) and is no folder on its
//   own way (the folders it was reached through, and the package's folders
//   above the source); any other link stops the copy.
// - Each file is opened without waiting, copied only when fstat shows a
//   regular file, and created exclusively under its own name with the
//   source's permission bits and the owner's write bit. Its bytes are read
//   into a buffer, hashed (XXH3-64, in one call for a file that fits the
//   buffer) and written from it: for the small files a project is mostly
//   made of, read and write cost about what sendfile does and the bytes
//   pass through the program only once, where a kernel copy would need a
//   second read for the hash. With --no-hash the kernel moves the bytes
//   (sendfile; copy_file_range from 1 MB), as makeproject does before it
//   hashes, and no answers file is written.
// - Each file's name is printed in listing order once its file is done,
//   with each pair's count at its end, and its line goes to the answers file
//   (--answers): its path below --root and its hash, in the answers file's
//   own form.
// The first file in listing order that cannot be copied stops the copy:
// what the copy made is removed, as undoing a run removes its trees.
//
// Threads: with one, the main thread lists and copies every file itself.
// With more (default: the CPUs the process may run on), up to that many
// workers copy, each started when a unit is listed while no worker waits
// for one, and the main thread lists, prints and writes the answers file. The
// listing is cut into units, a folder's files at most kUnitFiles at a time,
// kept in a ring in listing order; the workers take the units in that order
// and copy each unit's files in order, the first to come to a folder making
// its destination (and the missing folders on its way). What the threads
// share, and who writes it:
// - `published_`: the units listed so far, and kListed once there are no
//   more; written by the main thread, read by the workers, which sleep on it
//   (a futex) when they have taken every unit listed. `sleepers_` counts
//   them, so that a unit is announced with a wake-up only when one waits,
//   and then with one: any worker may take it (waking them all for each
//   unit had the main thread spend 10 ms of a 2,000-file copy in wake-ups).
// - `next_unit_`: the next unit to take, taken by the worker that moves it
//   on; a worker takes one at a time and looks for the next when done.
// - Each file's `state`, written once by the worker that copied it (its
//   hash and error before it), read by the main thread, which sleeps on the
//   state of the file it waits for, named in `awaited_`: only that store is
//   followed by a wake-up. The main thread waits for a unit's files
//   kFilesAWake at a time, since one worker copies them in order.
// - Each folder's `to`, its destination's descriptor: kNotMade until a
//   worker takes it over (kMaking), then the descriptor or kFailed; the
//   others sleep on it until it is settled.
// - `stop_after_`: the first file in listing order that failed; no worker
//   copies a file beyond it, but each still settles its state.
// Every wait ends: a worker's store of a file's state, a folder's
// settlement and each new unit change the word their waiters sleep on, and
// a waiter registers (`awaited_`, `sleepers_`) before it looks at the word
// a last time, so that either it sees the change or the changer sees it.
// The main thread reuses a unit's slot of the ring only after printing all
// of the unit's files, and a worker touches nothing of a unit after storing
// its last file's state.
#include <dirent.h>
#include <fcntl.h>
#include <linux/futex.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace {

// --- Settings and small helpers --------------------------------------------------

struct Pair {
  std::string source;       // as given
  std::string destination;  // as given
  std::string relative;     // the destination below --root, '/'-separated
  std::string real;         // the source's real path
};

struct Settings {
  unsigned threads = 0;  // 0: the CPUs the process may run on
  bool hash = true;
  std::string package;  // its real path
  std::string root;
  std::string record;
  std::string answers;
  std::vector<Pair> pairs;
};

void fail(const std::string& what, int error) {
  std::fprintf(stderr, "limit_copy: %s: %s\n", what.c_str(), std::strerror(error));
}

long futex(std::atomic<int>* word, int operation, int value) {
  static_assert(sizeof(std::atomic<int>) == sizeof(int), "a futex is an int");
  return syscall(SYS_futex, reinterpret_cast<int*>(word), operation | FUTEX_PRIVATE_FLAG, value,
                 nullptr, nullptr, 0);
}
void futex_wait(std::atomic<int>* word, int expected) { futex(word, FUTEX_WAIT, expected); }
void futex_wake(std::atomic<int>* word) { futex(word, FUTEX_WAKE, INT_MAX); }

unsigned usable_cpus() {
  cpu_set_t set;
  if (sched_getaffinity(0, sizeof(set), &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// True when the real path `inner` is `outer` or lies below it.
bool within(const std::string& inner, const std::string& outer) {
  return inner.compare(0, outer.size(), outer) == 0 &&
         (inner.size() == outer.size() || outer == "/" || inner[outer.size()] == '/');
}

// --- One file --------------------------------------------------------------------

constexpr std::size_t kBufferBytes = std::size_t{1} << 17;  // a read and a write move this much
constexpr off_t kRangeCopyFrom = off_t{1} << 20;            // --no-hash: copy_file_range from here

mode_t process_umask() {
  static const mode_t mask = [] {
    mode_t value = umask(0);
    umask(value);
    return value;
  }();
  return mask;
}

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

// Up to `size` bytes into the buffer; how many, or -1.
ssize_t read_up_to(int fd, char* buffer, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    ssize_t part = read(fd, buffer + got, size - got);
    if (part < 0 && errno == EINTR) continue;
    if (part < 0) return -1;
    if (part == 0) break;  // the file is shorter than it was
    got += static_cast<std::size_t>(part);
  }
  return static_cast<ssize_t>(got);
}

// A thread's buffer and hash state, made once.
struct CopyBuffer {
  std::unique_ptr<char[]> bytes{new char[kBufferBytes]};
  std::unique_ptr<XXH3_state_t, XXH_errorcode (*)(XXH3_state_t*)> state{XXH3_createState(),
                                                                        XXH3_freeState};
};

// The first `size` bytes of `in` to `out`, hashed on the way.
bool copy_hashed(int in, int out, off_t size, CopyBuffer* buffer, std::uint64_t* hash) {
  char* bytes = buffer->bytes.get();
  std::size_t want = static_cast<std::size_t>(size);
  if (want <= kBufferBytes) {
    ssize_t got = read_up_to(in, bytes, want);
    if (got < 0) return false;
    *hash = XXH3_64bits(bytes, static_cast<std::size_t>(got));
    return write_all(out, bytes, static_cast<std::size_t>(got));
  }
  XXH3_64bits_reset(buffer->state.get());
  while (want > 0) {
    ssize_t got = read_up_to(in, bytes, std::min(want, kBufferBytes));
    if (got < 0) return false;
    if (got == 0) break;
    XXH3_64bits_update(buffer->state.get(), bytes, static_cast<std::size_t>(got));
    if (!write_all(out, bytes, static_cast<std::size_t>(got))) return false;
    want -= static_cast<std::size_t>(got);
  }
  *hash = XXH3_64bits_digest(buffer->state.get());
  return true;
}

// The first `size` bytes of `in` to `out` by the kernel.
bool copy_by_kernel(int in, int out, off_t size) {
  bool range = size >= kRangeCopyFrom;
  for (off_t copied = 0; copied < size;) {
    std::size_t want = static_cast<std::size_t>(std::min<off_t>(size - copied, off_t{8} << 20));
    ssize_t moved = range ? copy_file_range(in, nullptr, out, nullptr, want, 0)
                          : sendfile(out, in, nullptr, want);
    if (moved == 0) break;
    if (moved > 0) {
      copied += moved;
    } else if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
      if (!range) return false;
      range = false;
    } else if (errno != EINTR) {
      return false;
    }
  }
  return true;
}

// Copies the file `name` of the folder `from` into the folder `to`; 0 or
// the errno of the failure.
int copy_file(int from, int to, const char* name, bool hash, CopyBuffer* buffer,
              std::uint64_t* digest) {
  int in = openat(from, name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return errno;
  struct stat info;
  if (fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(in);
    return ENOENT;
  }
  mode_t mode = (info.st_mode & 07777) | S_IWUSR;
  int out = openat(to, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  if (out < 0) {
    int error = errno;
    close(in);
    return error;
  }
  bool ok = (mode & process_umask()) == 0 || fchmod(out, mode) == 0;
  ok = ok && (hash ? copy_hashed(in, out, info.st_size, buffer, digest)
                   : copy_by_kernel(in, out, info.st_size));
  int error = ok ? 0 : errno;
  close(in);
  if (close(out) != 0 && error == 0) error = errno;
  return error;
}

// --- What the listing hands to the copy --------------------------------------------

// Where a folder's destination stands, in its `to` before it is a descriptor.
constexpr int kNotMade = -1, kMaking = -2, kFailed = -3;

// A source folder that holds files.
struct Folder {
  std::size_t pair = 0;
  std::string target;  // its destination
  std::string shown;   // what its files' printed names begin with
  std::string answer;  // what their paths below the root begin with
  int from = -1;       // the source folder
  std::atomic<int> to{kNotMade};
  int error = 0;  // why the destination could not be made, once kFailed

  ~Folder() {
    if (from >= 0) close(from);
    if (to.load() >= 0) close(to.load());
  }
};

// The destination and the missing folders on its way, made; its descriptor
// or -1 with errno. A folder there already is one that another worker made
// for a folder below it: the copy's destinations were not there before it.
int make_target(const std::string& target) {
  if (mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) {
    std::size_t cut = target.find_last_of('/');
    if (errno != ENOENT || cut == std::string::npos || cut == 0) return -1;
    if (make_target(target.substr(0, cut)) < 0) return -1;
    if (mkdir(target.c_str(), 0777) != 0 && errno != EEXIST) return -1;
  }
  return open(target.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

// The folder's destination, made by the first thread to come to it; -1
// with *error where it could not be made.
int folder_target(Folder* folder, int* error) {
  int to = folder->to.load();
  int expected = kNotMade;
  if (to == kNotMade && folder->to.compare_exchange_strong(expected, kMaking)) {
    to = make_target(folder->target);
    if (to < 0) folder->error = errno;
    folder->to.store(to >= 0 ? to : kFailed);
    futex_wake(&folder->to);
  }
  while ((to = folder->to.load()) == kMaking || to == kNotMade) futex_wait(&folder->to, to);
  if (to < 0) *error = folder->error;
  return to;
}

enum FileState : int { kWaiting, kDone, kFailedFile, kSkipped };

struct FileResult {
  std::atomic<int> state{kWaiting};
  int error = 0;
  std::uint64_t hash = 0;
};

// Some files of one folder, in listing order: their names one after the
// other, each closed by a NUL.
struct Unit {
  std::shared_ptr<Folder> folder;
  std::size_t first = 0;  // the number of the first file in listing order
  std::string names;
  std::vector<std::uint32_t> starts;  // where each name begins in `names`
  std::unique_ptr<FileResult[]> results;
  std::size_t capacity = 0;  // of results

  std::size_t count() const { return starts.size(); }
  const char* name(std::size_t k) const { return names.data() + starts[k]; }
};

// A folder's files go in units of at most this many: a folder is best left
// to one worker, since files created in one folder at once queue on its
// lock (on ext4, 16 files a unit took twice as long as whole folders for
// 20,000 files), but a large one is spread over the workers.
constexpr std::size_t kUnitFiles = 1024;
// The main thread waits for this many files of a unit before it is woken.
constexpr std::size_t kFilesAWake = 16;
// The listing stays at most this many files, units and folders ahead of
// the printing, so that memory and descriptors stay bounded.
constexpr std::size_t kFilesAhead = 16384;
constexpr std::size_t kRingUnits = 4096;
constexpr std::size_t kFoldersAhead = 256;
// In published_: no more units will come.
constexpr int kListed = 1 << 30;

// --- The listing -----------------------------------------------------------------

// The real folders a folder was reached through, its own first.
struct Passed {
  std::string real;
  std::shared_ptr<const Passed> up;
};

// A folder still to be listed.
struct Pending {
  std::size_t pair = 0;
  std::string below;  // below the pair's source, '/'-separated; "" for itself
  std::shared_ptr<const Passed> way;
};

// Why the listing stopped short.
struct ListingStop {
  std::string path;  // the folder or link
  std::string why;
};

class Listing {
 public:
  explicit Listing(const Settings& settings) : settings_(settings) {
    for (std::size_t p = settings.pairs.size(); p-- > 0;) {
      // The package's folders above the source count as its way.
      std::shared_ptr<const Passed> way;
      const std::string& real = settings.pairs[p].real;
      if (within(real, settings.package)) {
        for (std::size_t at = settings.package.size(); at != std::string::npos;
             at = real.find('/', at + 1))
          way = std::make_shared<Passed>(Passed{real.substr(0, at), way});
      }
      way = std::make_shared<Passed>(Passed{real, way});
      pending_.push_back({p, "", way});
    }
  }

  // The next folder that holds files: its record and its files' names, each
  // closed by a NUL (*count of them). False at the end, or with *stop set
  // where the listing stops short.
  bool next(std::shared_ptr<Folder>* folder, std::string* names, std::size_t* count,
            ListingStop* stop) {
    while (!pending_.empty()) {
      Pending at = std::move(pending_.back());
      pending_.pop_back();
      const Pair& pair = settings_.pairs[at.pair];
      std::string path = at.below.empty() ? pair.source : pair.source + "/" + at.below;
      names->clear();
      *count = 0;
      std::size_t first_child = pending_.size();
      if (!list(path, at, names, count, stop)) return false;
      std::reverse(pending_.begin() + static_cast<std::ptrdiff_t>(first_child), pending_.end());
      if (*count == 0) continue;
      auto made = std::make_shared<Folder>();
      made->pair = at.pair;
      made->target = at.below.empty() ? pair.destination : pair.destination + "/" + at.below;
      made->shown = path + "/";
      made->answer = at.below.empty() ? pair.relative + "/" : pair.relative + "/" + at.below + "/";
      made->from = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (made->from < 0) {
        *stop = {path, std::strerror(errno)};
        return false;
      }
      *folder = std::move(made);
      return true;
    }
    return false;
  }

 private:
  // The files of the folder at `path` into *names, its subfolders onto the
  // pending stack in listing order; false with *stop set where the listing
  // fails or meets a link it may not follow.
  bool list(const std::string& path, const Pending& at, std::string* names, std::size_t* count,
            ListingStop* stop) {
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
      *stop = {path, std::strerror(errno)};
      return false;
    }
    bool ok = true;
    for (;;) {
      errno = 0;
      dirent* entry = readdir(dir);
      if (entry == nullptr) {
        if (errno != 0) *stop = {path, std::strerror(errno)}, ok = false;
        break;
      }
      const char* name = entry->d_name;
      if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
      bool is_folder = entry->d_type == DT_DIR, is_file = entry->d_type == DT_REG;
      bool is_link = entry->d_type == DT_LNK;
      struct stat info;
      if (entry->d_type == DT_UNKNOWN && fstatat(dirfd(dir), name, &info, AT_SYMLINK_NOFOLLOW) == 0)
        is_link = S_ISLNK(info.st_mode);
      if (is_link || entry->d_type == DT_UNKNOWN) {
        bool found = fstatat(dirfd(dir), name, &info, 0) == 0;
        is_folder = found && S_ISDIR(info.st_mode);
        is_file = found ? S_ISREG(info.st_mode) : is_link;
      }
      if (!is_file && !is_folder) continue;
      std::string real;
      if (is_link && !link_allowed(path + "/" + name, at, &real, stop)) {
        ok = false;
        break;
      }
      if (is_folder) {
        if (!is_link) real = at.way->real + "/" + name;
        pending_.push_back({at.pair, at.below.empty() ? name : at.below + "/" + name,
                            std::make_shared<Passed>(Passed{real, at.way})});
      } else {
        names->append(name, std::strlen(name) + 1);
        ++*count;
      }
    }
    closedir(dir);
    return ok;
  }

  // Whether the link may be followed; *real is where it leads.
  bool link_allowed(const std::string& link, const Pending& at, std::string* real,
                    ListingStop* stop) const {
    char* resolved = realpath(link.c_str(), nullptr);
    if (resolved == nullptr) {
      // A link that leads nowhere is copied as a file, which then fails.
      if (errno != ELOOP) return true;
      *stop = {link, "a loop of links"};
      return false;
    }
    *real = resolved;
    std::free(resolved);
    if (!within(*real, settings_.package)) {
      *stop = {link, "leads out of the package"};
      return false;
    }
    for (const Passed* folder = at.way.get(); folder != nullptr; folder = folder->up.get()) {
      if (within(folder->real, *real)) {
        *stop = {link, "leads back into a folder on its way"};
        return false;
      }
    }
    return true;
  }

  const Settings& settings_;
  std::vector<Pending> pending_;  // the next one last
};

// --- The output: names, counts and the answers file ---------------------------------

// A text as the answers file writes it: a JSON string, or {"hex": ...} for
// bytes that are not UTF-8.
void append_json_text(const std::string& text, std::string* out) {
  static const char kDigits[] = "0123456789abcdef";
  bool utf8 = true;
  for (std::size_t at = 0; at < text.size() && utf8;) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    utf8 = length > 0 && text.size() - at >= length;
    unsigned long code = lead & (0x7Fu >> length);
    for (std::size_t k = 1; utf8 && k < length; ++k) {
      unsigned char next = static_cast<unsigned char>(text[at + k]);
      utf8 = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3F);
    }
    if ((length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) ||
        (length == 4 && (code < 0x10000 || code > 0x10FFFF)))
      utf8 = false;
    at += length;
  }
  if (!utf8) {
    *out += "{\"hex\": \"";
    for (unsigned char c : text) {
      *out += kDigits[c >> 4];
      *out += kDigits[c & 15];
    }
    *out += "\"}";
    return;
  }
  *out += '"';
  for (unsigned char c : text) {
    const char* escape = c == '"'    ? "\\\""
                         : c == '\\' ? "\\\\"
                         : c == '\b' ? "\\b"
                         : c == '\f' ? "\\f"
                         : c == '\n' ? "\\n"
                         : c == '\r' ? "\\r"
                         : c == '\t' ? "\\t"
                                     : nullptr;
    if (escape != nullptr) {
      *out += escape;
    } else if (c < 0x20) {
      *out += "\\u00";
      *out += kDigits[c >> 4];
      *out += kDigits[c & 15];
    } else {
      *out += static_cast<char>(c);
    }
  }
  *out += '"';
}

class Output {
 public:
  explicit Output(const Settings& settings) : settings_(settings) {}

  bool open_answers() {
    if (!settings_.hash) return true;
    int fd = open(settings_.answers.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 || (answers_ = fdopen(fd, "w")) == nullptr) {
      fail(settings_.answers, errno);
      return false;
    }
    std::fputs("{\n  \"makeproject\": \"limit\",\n  \"files\": [\n", answers_);
    return true;
  }

  // A file copied: its name printed and its answers line written.
  void file_done(const Folder& folder, const char* name, std::uint64_t hash) {
    counts_up_to(folder.pair);
    ++count_;
    std::fputs(folder.shown.c_str(), stdout);
    std::fputs(name, stdout);
    std::fputc('\n', stdout);
    if (answers_ == nullptr) return;
    static const char kDigits[] = "0123456789abcdef";
    line_.assign(first_line_ ? "    {\"path\": " : ",\n    {\"path\": ");
    first_line_ = false;
    append_json_text(folder.answer + name, &line_);
    line_ += ", \"hash\": \"";
    for (int shift = 60; shift >= 0; shift -= 4) line_ += kDigits[(hash >> shift) & 15];
    line_ += "\"}";
    std::fwrite(line_.data(), 1, line_.size(), answers_);
  }

  // The counts of the pairs up to the last, and the answers file closed.
  bool finish() {
    counts_up_to(settings_.pairs.size());
    bool ok = true;
    if (answers_ != nullptr) {
      std::fputs(first_line_ ? "  ]\n}\n" : "\n  ]\n}\n", answers_);
      ok = std::fclose(answers_) == 0;
      answers_ = nullptr;
      if (!ok) fail(settings_.answers, errno);
    }
    return std::fflush(stdout) == 0 && ok;
  }

  ~Output() {
    if (answers_ != nullptr) std::fclose(answers_);
  }

 private:
  // The count line of each pair before `pair`, once.
  void counts_up_to(std::size_t pair) {
    for (; pair_ < pair; ++pair_, count_ = 0) std::printf("%zu File(s) copied\n", count_);
  }

  const Settings& settings_;
  std::FILE* answers_ = nullptr;
  bool first_line_ = true;
  std::string line_;
  std::size_t pair_ = 0;   // the pair being printed
  std::size_t count_ = 0;  // its files printed
};

// --- The copy ----------------------------------------------------------------------

class Copy {
 public:
  Copy(const Settings& settings, Output* output)
      : settings_(settings), output_(output), listing_(settings) {}

  // Copies every pair; false, with what failed told, at the first failure.
  bool run() { return settings_.threads == 1 ? run_alone() : run_pooled(); }

 private:
  // One thread: each folder's files copied as it is listed.
  bool run_alone() {
    CopyBuffer buffer;
    std::shared_ptr<Folder> folder;
    std::string names;
    std::size_t count = 0;
    ListingStop stop;
    while (listing_.next(&folder, &names, &count, &stop)) {
      int to = make_target(folder->target);
      if (to < 0) return failed(folder->target, errno);
      folder->to.store(to);
      int error = 0;
      for (const char* name = names.data(); count-- > 0; name += std::strlen(name) + 1) {
        std::uint64_t hash = 0;
        error = copy_file(folder->from, to, name, settings_.hash, &buffer, &hash);
        if (error != 0) return failed(folder->shown + name, error);
        output_->file_done(*folder, name, hash);
      }
    }
    return stopped(stop);
  }

  bool run_pooled() {
    ring_.resize(kRingUnits);
    threads_ = settings_.threads > 0 ? settings_.threads : usable_cpus();
    ListingStop stop;
    bool listed_all = false;
    std::size_t printed = 0;  // units whose files are all printed
    std::string failed_name;
    int error = 0;
    while (error == 0 && (!listed_all || printed < units_)) {
      // List while the window has room, printing what is done between folders.
      if (!listed_all && room(printed)) {
        if (!list_one(printed, &stop)) listed_all = true;
        print_done(&printed, false, &failed_name, &error);
        continue;
      }
      print_done(&printed, true, &failed_name, &error);
    }
    // No more units: the workers end once they have settled theirs.
    published_.store(static_cast<int>(units_) | kListed);
    futex_wake(&published_);
    for (std::thread& worker : workers_) worker.join();
    if (error != 0) return failed(failed_name, error);
    return stopped(stop);
  }

  // Whether the listing may hand out another unit.
  bool room(std::size_t printed) const {
    return files_ - printed_files_ < kFilesAhead && units_ - printed < kRingUnits &&
           (left_ > 0 || folders_ahead_ < kFoldersAhead) && stop_after_.load() == SIZE_MAX;
  }

  // Hands out the files of the folder being listed as units while the
  // window has room, the next folder listed first where none are left;
  // false at the end of the listing.
  bool list_one(std::size_t printed, ListingStop* stop) {
    if (left_ == 0) {
      if (!listing_.next(&folder_, &names_, &left_, stop)) return false;
      next_name_ = 0;
      ++folders_ahead_;
    }
    while (left_ > 0 && room(printed)) {
      std::size_t take = std::min(kUnitFiles, left_);
      std::unique_ptr<Unit>& slot = ring_[units_ % kRingUnits];
      if (!slot) slot.reset(new Unit);
      Unit& unit = *slot;
      unit.folder = folder_;
      unit.first = files_;
      unit.names.clear();
      unit.starts.clear();
      for (std::size_t k = 0; k < take; ++k) {
        std::size_t length = std::strlen(names_.data() + next_name_) + 1;
        unit.starts.push_back(static_cast<std::uint32_t>(unit.names.size()));
        unit.names.append(names_, next_name_, length);
        next_name_ += length;
      }
      if (unit.capacity < take) {
        unit.results.reset(new FileResult[take]);
        unit.capacity = take;
      }
      for (std::size_t k = 0; k < take; ++k) unit.results[k].state.store(kWaiting);
      left_ -= take;
      files_ += take;
      ++units_;
      published_.store(static_cast<int>(units_));
      // A worker more while none waits for work, so that a small tree
      // starts no more threads than it has units.
      if (sleepers_.load() > 0)
        futex(&published_, FUTEX_WAKE, 1);
      else if (workers_.size() < threads_)
        workers_.emplace_back(&Copy::work, this);
    }
    if (left_ == 0) folder_.reset();
    return true;
  }

  // Prints the files that are done, in order; with `wait`, first waits for
  // the next one. Stops at the first failed file, named in *failed_name.
  void print_done(std::size_t* printed, bool wait, std::string* failed_name, int* error) {
    while (*printed < units_) {
      Unit& unit = *ring_[*printed % kRingUnits];
      while (printed_in_unit_ < unit.count()) {
        FileResult& result = unit.results[printed_in_unit_];
        int state = result.state.load();
        if (state == kWaiting) {
          if (!wait) return;
          await(unit, printed_in_unit_);
          wait = false;
          continue;
        }
        const char* name = unit.name(printed_in_unit_);
        if (state != kDone) {
          *failed_name = unit.folder->shown + name;
          *error = result.error;
          return;
        }
        output_->file_done(*unit.folder, name, result.hash);
        ++printed_in_unit_;
        ++printed_files_;
      }
      printed_in_unit_ = 0;
      if (unit.folder.use_count() == 1) --folders_ahead_;  // its last unit
      unit.folder.reset();
      ++*printed;
    }
  }

  // Sleeps until file k of the unit is done, or the file kFilesAWake - 1
  // after it, or the unit's last before that.
  void await(Unit& unit, std::size_t k) {
    std::size_t last = std::min(k + kFilesAWake, unit.count()) - 1;
    for (std::size_t at : {last, k}) {
      std::atomic<int>* state = &unit.results[at].state;
      awaited_.store(state);
      while (state->load() == kWaiting) futex_wait(state, kWaiting);
      awaited_.store(nullptr);
      if (state->load() != kDone) break;  // a failure: what follows is skipped
    }
  }

  // Takes the next unit that is listed and nobody has taken, or sleeps
  // until one is listed; ends once none is left.
  void work() {
    CopyBuffer buffer;
    for (;;) {
      int published = published_.load();
      std::size_t index = next_unit_.load();
      if (index < static_cast<std::size_t>(published & ~kListed)) {
        if (next_unit_.compare_exchange_weak(index, index + 1))
          copy_unit(*ring_[index % kRingUnits], &buffer);
        continue;
      }
      if ((published & kListed) != 0) return;
      sleepers_.fetch_add(1);
      futex_wait(&published_, published);
      sleepers_.fetch_sub(1);
    }
  }

  void copy_unit(Unit& unit, CopyBuffer* buffer) {
    const std::size_t count = unit.count(), first = unit.first;
    Folder& folder = *unit.folder;
    int error = 0;
    int to = first <= stop_after_.load() ? folder_target(&folder, &error) : -1;
    for (std::size_t k = 0; k < count; ++k) {
      FileResult& result = unit.results[k];
      int state = kSkipped;
      if (first + k <= stop_after_.load()) {
        if (to >= 0)
          error = copy_file(folder.from, to, unit.name(k), settings_.hash, buffer, &result.hash);
        if (to < 0 && error == 0) error = ENOENT;
        state = error == 0 ? kDone : kFailedFile;
        if (error != 0) {
          result.error = error;
          std::size_t after = stop_after_.load();
          while (first + k < after && !stop_after_.compare_exchange_weak(after, first + k)) {
          }
        }
      }
      // The last this worker touches of the file, and of the unit after its
      // last file: from here the main thread may reuse it.
      std::atomic<int>* settled = &result.state;
      settled->store(state);
      if (awaited_.load() == settled) futex(settled, FUTEX_WAKE, 1);
    }
  }

  bool failed(const std::string& what, int error) {
    fail(what, error);
    return false;
  }

  bool stopped(const ListingStop& stop) {
    if (stop.path.empty()) return true;
    std::fprintf(stderr, "limit_copy: %s: %s\n", stop.path.c_str(), stop.why.c_str());
    return false;
  }

  const Settings& settings_;
  Output* output_;
  Listing listing_;
  // The folder being handed out, its names each closed by a NUL, and how
  // many of them are left from `next_name_` on.
  std::shared_ptr<Folder> folder_;
  std::string names_;
  std::size_t left_ = 0;
  std::size_t next_name_ = 0;
  // The main thread's:
  unsigned threads_ = 0;  // workers at most
  std::vector<std::thread> workers_;
  std::vector<std::unique_ptr<Unit>> ring_;
  std::size_t units_ = 0;  // listed
  std::size_t files_ = 0;  // listed
  std::size_t printed_files_ = 0;
  std::size_t printed_in_unit_ = 0;
  std::size_t folders_ahead_ = 0;  // listed and not yet printed whole
  // Shared with the workers:
  std::atomic<int> published_{0};
  std::atomic<int> sleepers_{0};
  std::atomic<std::size_t> next_unit_{0};
  std::atomic<std::atomic<int>*> awaited_{nullptr};
  std::atomic<std::size_t> stop_after_{SIZE_MAX};
};

// --- The record and the whole run --------------------------------------------------

// Creates and locks the record and writes its lines: the missing folders
// on the way to each destination (made now, and noted in *missing) and
// each destination as a tree. -1 on a failure, told.
int write_record(const Settings& settings, std::vector<std::string>* made) {
  std::string lines = "makeproject-run " + std::to_string(getpid()) + "\n";
  std::vector<std::string>& missing = *made;
  for (const Pair& pair : settings.pairs) {
    struct stat info;
    if (lstat(pair.destination.c_str(), &info) == 0) {
      fail(pair.destination, EEXIST);
      return -1;
    }
    std::vector<std::string> on_the_way;
    for (std::string at = pair.destination;;) {
      std::size_t cut = at.find_last_of('/');
      if (cut == std::string::npos || cut == 0) break;
      at.erase(cut);
      if (lstat(at.c_str(), &info) == 0 ||
          std::find(missing.begin(), missing.end(), at) != missing.end())
        break;
      on_the_way.push_back(at);
    }
    for (auto at = on_the_way.rbegin(); at != on_the_way.rend(); ++at) {
      lines += "folder " + *at + "\n";
      missing.push_back(*at);
    }
    lines += "tree " + pair.destination + "\n";
  }
  int fd = open(settings.record.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0 || !write_all(fd, lines.data(), lines.size())) {
    fail(settings.record, errno);
    return -1;
  }
  for (const std::string& folder : missing) {
    if (mkdir(folder.c_str(), 0777) != 0) {
      fail(folder, errno);
      return -1;
    }
  }
  return fd;
}

// What the copy made, removed after a failure, as the record's undo does:
// the answers file and the trees, then the folders on their way.
void undo(const Settings& settings, const std::vector<std::string>& folders) {
  std::error_code error;
  if (settings.hash) unlink(settings.answers.c_str());
  for (const Pair& pair : settings.pairs) std::filesystem::remove_all(pair.destination, error);
  for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) rmdir(folder->c_str());
}

int usage() {
  std::fprintf(stderr,
               "usage: limit_copy [--threads N] [--no-hash] --package DIR --root DIR "
               "--record FILE --answers FILE SOURCE DESTINATION...\n");
  return 2;
}

std::string real_path(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  std::string text = real != nullptr ? real : "";
  std::free(real);
  return text;
}

bool parse(int argc, char** argv, Settings* settings) {
  std::string package;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    std::string* value = word == "--package"   ? &package
                         : word == "--root"    ? &settings->root
                         : word == "--record"  ? &settings->record
                         : word == "--answers" ? &settings->answers
                                               : nullptr;
    if (value != nullptr && i + 1 < argc) {
      *value = argv[++i];
    } else if (word == "--threads" && i + 1 < argc) {
      settings->threads = static_cast<unsigned>(std::strtoul(argv[++i], nullptr, 10));
      if (settings->threads == 0) return false;
    } else if (word == "--no-hash") {
      settings->hash = false;
    } else if (word.compare(0, 2, "--") == 0) {
      return false;
    } else {
      words.push_back(word);
    }
  }
  if (words.empty() || words.size() % 2 != 0 || package.empty() || settings->root.empty() ||
      settings->record.empty() || (settings->hash && settings->answers.empty()))
    return false;
  settings->package = real_path(package);
  for (std::size_t i = 0; i < words.size(); i += 2) {
    Pair pair{words[i], words[i + 1], "", real_path(words[i])};
    const std::string& root = settings->root;
    if (pair.real.empty() || pair.destination.compare(0, root.size() + 1, root + "/") != 0)
      return false;
    pair.relative = pair.destination.substr(root.size() + 1);
    settings->pairs.push_back(std::move(pair));
  }
  return !settings->package.empty();
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!parse(argc, argv, &settings)) return usage();
  static char out_buffer[1 << 16];
  std::setvbuf(stdout, out_buffer, _IOFBF, sizeof(out_buffer));
  std::vector<std::string> folders;
  int record = write_record(settings, &folders);
  if (record < 0) return 1;
  Output output(settings);
  bool ok = output.open_answers();
  if (ok) {
    Copy copy(settings, &output);
    ok = copy.run();
  }
  ok = output.finish() && ok;
  if (!ok) undo(settings, folders);
  unlink(settings.record.c_str());
  close(record);
  return ok ? 0 : 1;
}
