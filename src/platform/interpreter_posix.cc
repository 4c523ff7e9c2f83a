// The command interpreter of the POSIX host: MD, COPY and XCOPY as the
// Windows interpreter runs them, done in-process so that no shell ever sees
// a command line or a name.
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
// Windows uses for it. Between files, and between chunks of one file, a
// recorded interruption stops the command at once, silently.
//
// XCOPY lists the whole source first. The files of a folder it has just
// made go to a pool of threads (MAKEPROJECT_COPY_THREADS forces its size;
// one thread copies everything itself), while the command's own thread
// makes the folders, prints, asks and counts in the listing's order, so
// that the output, the status and what is left on disk are those of a
// single thread; see "XCOPY, its files copied by a pool of threads" below.
//
// A command line splits into words at blanks; a stretch in double quotes
// belongs to one word and loses its quotes. Only /S, /Y and /-Y (any case)
// are switches; every other word is an argument, so "/home/me" is a path.
// What each command prints, asks and returns follows the Windows commands.
// Tested by tests/interpreter_test.cc, in both ways of copying, and end
// to end by tests/undo_e2e_test.cc.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/host.h"
#include "platform/posix_host.h"

namespace fs = std::filesystem;

namespace {

struct ParsedCommand {
  std::string name;                    // the command word, upper case
  std::vector<std::string> arguments;  // the other words, quotes removed
  bool subfolders = false;             // /S
  bool overwrite = false;              // /Y, unless a later /-Y took it back
};

// The switches and what each sets; the last of /Y and /-Y counts.
struct Switch {
  const char* word;  // upper case
  bool ParsedCommand::*flag;
  bool value;
};
constexpr Switch kSwitches[] = {
    {"/S", &ParsedCommand::subfolders, true},
    {"/Y", &ParsedCommand::overwrite, true},
    {"/-Y", &ParsedCommand::overwrite, false},
};

std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool in_word = false, quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      in_word = true;
    } else if ((c == ' ' || c == '\t') && !quoted) {
      if (in_word) words.push_back(word);
      word.clear();
      in_word = false;
    } else {
      word.push_back(c);
      in_word = true;
    }
  }
  if (in_word) words.push_back(word);
  return words;
}

ParsedCommand parse(const std::string& line) {
  ParsedCommand command;
  std::vector<std::string> words = split_words(line);
  if (words.empty()) return command;
  command.name = upper_case(words[0]);
  for (std::size_t i = 1; i < words.size(); ++i) {
    std::string word = upper_case(words[i]);
    const Switch* found = nullptr;
    for (const Switch& row : kSwitches)
      if (word == row.word) found = &row;
    if (found != nullptr)
      command.*found->flag = found->value;
    else
      command.arguments.push_back(words[i]);
  }
  return command;
}

std::string without_trailing_separators(std::string path) {
  while (path.size() > 1 && is_separator(path.back())) path.pop_back();
  return path;
}

bool disk_full(int number) { return number == ENOSPC || number == EDQUOT || number == EFBIG; }

enum class Answer { yes, no, all };

// Asks until an answer begins with Y, N or A; the end of input is No, and
// so is an interruption. An unattended run is not asked: No, silently.
Answer ask(const std::string& question) {
  if (console_unattended()) return Answer::no;
  for (;;) {
    write_out(question);
    std::string word;
    if (read_word(&word, 16) == WordStatus::none) return Answer::no;
    char c = upper_case(word.substr(0, 1))[0];
    if (c == 'Y') return Answer::yes;
    if (c == 'N') return Answer::no;
    if (c == 'A') return Answer::all;
  }
}

bool exists_here(const fs::path& path) {
  std::error_code error;
  return fs::symlink_status(path, error).type() != fs::file_type::not_found && !error;
}

// --- Copying one file whole ---------------------------------------------------

// Why a file's copy failed.
struct CopyFailure {
  int error = 0;             // errno of the call that failed
  bool at_source = false;    // the source could not be opened as a file
  bool interrupted = false;  // an interruption stopped it
};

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
constexpr off_t kRangeCopyFrom = off_t{1} << 20;

// Moves up to `size` bytes from `in` to `out` (both at their offsets):
// copy_file_range (large files), else sendfile, else read and write, a
// chunk at a time, stopping early when the source ends sooner. A recorded
// interruption stops it before the next chunk.
bool copy_bytes(int in, int out, off_t size, CopyFailure* failure) {
  enum class Way { range, send, buffer };
#ifdef __linux__
  Way way = size >= kRangeCopyFrom ? Way::range : Way::send;
#else
  Way way = Way::buffer;
#endif
  std::vector<char> buffer;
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
      if (buffer.empty()) buffer.resize(static_cast<std::size_t>(kBufferChunk));
      moved = read(in, buffer.data(), want);
      if (moved > 0 && !write_all(out, buffer.data(), static_cast<std::size_t>(moved))) {
        failure->error = errno;
        return false;
      }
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

// A file named by the descriptor of its folder and its name there, so that
// the files of one folder are reached without walking the whole path each
// time; AT_FDCWD with a whole path for a single file.
struct Location {
  int folder = AT_FDCWD;
  std::string name;
};

// Copies the file `from` into a file it creates at `target`, with the
// source's permission bits (set again only where the umask took some
// away); on any failure the file it created is removed. A temporary name
// may hold a dead process's leftover, which is replaced; a target's own
// name is never taken from anyone (EEXIST).
bool write_new_file(const Location& from, const Location& target, bool temporary,
                    CopyFailure* failure) {
  struct stat info;
  int in = open_regular_file(from.folder, from.name, &info);
  if (in < 0) {
    failure->error = errno;
    failure->at_source = true;
    return false;
  }
  mode_t mode = info.st_mode & 07777;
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
  ok = ok && copy_bytes(in, out, info.st_size, failure);
  close(in);
  if (close(out) != 0 && ok) {
    failure->error = errno;
    ok = false;
  }
  if (!ok) unlinkat(target.folder, target.name.c_str(), 0);
  return ok;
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
enum class Copied { done, kept, failed };

// Copies `from` to `to` whole. Unless `*replace`, an existing target is
// asked about with `question` (Yes and All replace it, All also sets
// *replace), both before the copy and, should the target have appeared
// meanwhile, at the rename. `exists` is whether the target existed before.
//
// In a folder that the command itself has just made (`fresh`), the file is
// created under its own name, exclusively: a partial file there lies only
// in a folder that undoing the run removes whole, and renaming each file of
// a new tree would slow the copy of a whole tree by a quarter. Should
// another run have put a file there meanwhile, the copy goes the usual way.
Copied copy_whole(const Location& from, const Location& to, bool exists, bool fresh,
                  const std::string& question, bool* replace, CopyFailure* failure) {
  if (fresh && !exists) {
    if (write_new_file(from, to, false, failure)) return Copied::done;
    if (failure->at_source || failure->interrupted || failure->error != EEXIST)
      return Copied::failed;
    *failure = CopyFailure();
    exists = true;
  }
  bool overwrite = *replace;
  if (exists && !overwrite) {
    Answer answer = ask(question);
    if (host_interruption() != 0) {
      failure->interrupted = true;
      return Copied::failed;
    }
    if (answer == Answer::no) return Copied::kept;
    overwrite = true;
    if (answer == Answer::all) *replace = true;
  }
  Location temporary{to.folder, host_temporary_name(to.name, host_process_id())};
  if (!write_new_file(from, temporary, true, failure)) return Copied::failed;
  int placed = place(to.folder, temporary.name, to.name, overwrite);
  if (placed == EEXIST) {
    // The target appeared while the copy was made: its question now.
    Answer answer = ask(question);
    if (host_interruption() != 0) {
      failure->interrupted = true;
    } else if (answer == Answer::no) {
      unlinkat(temporary.folder, temporary.name.c_str(), 0);
      return Copied::kept;
    } else {
      if (answer == Answer::all) *replace = true;
      placed = place(to.folder, temporary.name, to.name, true);
    }
  }
  if (placed == 0 && !failure->interrupted) return Copied::done;
  if (!failure->interrupted) failure->error = placed;
  unlinkat(temporary.folder, temporary.name.c_str(), 0);
  return Copied::failed;
}

int run_md(const ParsedCommand& command) {
  if (command.arguments.empty()) {
    write_err("The syntax of the command is incorrect.\n");
    return 1;
  }
  int status = 0;
  for (const std::string& folder : command.arguments) {
    fs::path target = map_to_posix_path(folder);
    if (exists_here(target)) {
      write_err("A subdirectory or file " + folder + " already exists.\n");
      status = 1;
      continue;
    }
    std::error_code error;
    fs::create_directories(target, error);
    if (error) {
      write_err(failure_text(error.value()));
      status = 1;
    }
  }
  return status;
}

int copy_failed(const std::string& message) {
  write_err(message);
  write_out("        0 file(s) copied.\n");
  return 1;
}

// COPY's words for a file that could not be copied.
std::string copy_failure_text(const CopyFailure& failure) {
  if (failure.at_source && failure.error == ENOENT)
    return "The system cannot find the file specified.\n";
  return failure_text(failure.error);
}

int run_copy(const ParsedCommand& command) {
  if (command.arguments.size() != 2) {
    write_err("The syntax of the command is incorrect.\n");
    return 1;
  }
  const std::string& source_text = command.arguments[0];
  std::string shown = command.arguments[1];
  fs::path source = map_to_posix_path(source_text);
  fs::path destination = map_to_posix_path(shown);
  std::error_code error;
  if (!fs::is_regular_file(source, error))
    return copy_failed("The system cannot find the file specified.\n");
  if (fs::is_directory(destination, error)) {
    destination /= source.filename();
    shown = without_trailing_separators(shown);
    if (!is_separator(shown.back())) shown += "\\";
    shown += source.filename().string();
  }
  // A folder in the way of the file: Windows refuses to write there.
  if (fs::is_directory(destination, error)) return copy_failed("Access is denied.\n");
  bool exists = exists_here(destination);
  if (exists && fs::equivalent(source, destination, error))
    return copy_failed("The file cannot be copied onto itself.\n");
  bool replace = command.overwrite;
  CopyFailure failure;
  switch (copy_whole({AT_FDCWD, source.string()}, {AT_FDCWD, destination.string()}, exists, false,
                     "Overwrite " + shown + "? (Yes/No/All): ", &replace, &failure)) {
    case Copied::done:
      write_out("        1 file(s) copied.\n");
      return 0;
    case Copied::kept:
      write_out("        0 file(s) copied.\n");
      return 0;
    case Copied::failed:
      break;
  }
  if (failure.interrupted) return 1;
  return copy_failed(copy_failure_text(failure));
}

// One file that XCOPY will copy: its path below the source folder, as
// components.
using RelativePath = std::vector<std::string>;

// The files directly in `folder`, in listing order, then (with subfolders)
// those of each subfolder, in listing order.
void collect_files(const fs::path& folder, const RelativePath& below, bool subfolders,
                   std::vector<RelativePath>* files) {
  std::vector<std::string> folders;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) return;
  while (dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    // The listing's own type where it gives one; a link is followed.
    bool is_folder = entry->d_type == DT_DIR, is_file = entry->d_type == DT_REG;
    struct stat info;
    if ((entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) &&
        fstatat(dirfd(dir), entry->d_name, &info, 0) == 0) {
      is_folder = S_ISDIR(info.st_mode);
      is_file = S_ISREG(info.st_mode);
    }
    if (is_folder) {
      folders.push_back(name);
    } else if (is_file) {
      files->push_back(below);
      files->back().push_back(name);
    }
  }
  closedir(dir);
  if (!subfolders) return;
  for (const std::string& name : folders) {
    RelativePath deeper = below;
    deeper.push_back(name);
    collect_files(folder / name, deeper, true, files);
  }
}

std::string joined(const std::string& base, const RelativePath& below, char separator) {
  std::string path = base;
  for (const std::string& name : below) {
    if (!path.empty() && !is_separator(path.back())) path += separator;
    path += name;
  }
  return path;
}

bool lies_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code error;
  fs::path a = fs::weakly_canonical(inner, error);
  fs::path b = fs::weakly_canonical(outer, error);
  auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return mismatch.first == b.end() && mismatch.second != a.end();
}

// XCOPY's status when an interruption stopped it, as when Ctrl+C ends it.
constexpr int kXcopyInterrupted = 2;

std::string xcopy_failure_text(int error) {
  return disk_full(error) ? "Insufficient disk space\n" : "Access denied\n";
}

int xcopy_stopped(int status, const std::string& message, int copied) {
  write_err(message);
  write_out(std::to_string(copied) + " File(s) copied\n");
  return status;
}

// --- XCOPY, its files copied by a pool of threads ------------------------------
//
// One thread, the command's own, does all that shows: it lists, makes and
// opens the folders, prints each name in the listing's order, asks every
// question, counts, and decides the status. In a folder that it has just
// made, the files are copied by worker threads, which only ever create a
// file exclusively under its own name and hand back any that exists (put
// there by someone else meanwhile): the command's thread then copies that
// one the asking way, at its turn. Each name is printed once every file
// before it is done, so a failure stops the copy at the first failing file
// in the listing's order, as a single thread would; what the workers made
// beyond it, and the folders made ahead for later files, are removed again,
// so that the output, the status and the disk are those of one thread. An
// interruption stops the workers between files and between chunks.

// At most this many copying threads, unless MAKEPROJECT_COPY_THREADS asks
// for more: beyond it the threads mostly wait on each other's folders.
constexpr unsigned kMaxCopyThreads = 8;

// A thread more for each this many files: starting one costs about what
// copying a few files does, and a small tree is copied sooner by one.
constexpr std::size_t kFilesPerThread = 16;

// How many threads copy the `files` of an XCOPY: MAKEPROJECT_COPY_THREADS
// when it holds a number from 1, else one a processor and a thread for
// each kFilesPerThread files, up to kMaxCopyThreads. With one, the
// command's own thread copies every file.
unsigned copy_threads(std::size_t files) {
  const char* forced = std::getenv("MAKEPROJECT_COPY_THREADS");
  if (forced != nullptr) {
    char* end = nullptr;
    unsigned long count = std::strtoul(forced, &end, 10);
    if (end != forced && *end == '\0' && count >= 1)
      return static_cast<unsigned>(std::min(count, 256ul));
  }
  std::size_t wanted = std::min<std::size_t>(files / kFilesPerThread, kMaxCopyThreads);
  return static_cast<unsigned>(
      std::max<std::size_t>(1, std::min<std::size_t>(std::thread::hardware_concurrency(), wanted)));
}

// The files of one folder of the source, consecutive in the listing, and
// the folders they are copied from and to.
struct FolderRun {
  std::size_t first = 0;  // its files are files[first, end)
  std::size_t end = 0;
  int from = -1;               // the source folder, or -1: reached by path
  int to = -1;                 // the destination folder
  bool fresh = false;          // the destination was made by this command
  int error = 0;               // the destination could not be made: errno
  std::vector<fs::path> made;  // the folders made for it, outermost first
  bool pooled = false;         // its files go to the workers
};

// Each run of files that share a folder, in the listing's order.
std::vector<FolderRun> folder_runs(const std::vector<RelativePath>& files) {
  std::vector<FolderRun> runs;
  for (std::size_t i = 0; i < files.size(); ++i) {
    bool same = !runs.empty() && files[i].size() == files[i - 1].size() &&
                std::equal(files[i].begin(), files[i].end() - 1, files[i - 1].begin());
    if (!same) {
      runs.emplace_back();
      runs.back().first = i;
    }
    runs.back().end = i + 1;
  }
  return runs;
}

// Makes the folder and every missing one on its way, each made one noted
// in *made; false with errno on a failure.
bool make_folders(const fs::path& folder, std::vector<fs::path>* made) {
  std::vector<fs::path> missing;
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info;
    if (stat(at.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) break;
      errno = ENOTDIR;
      return false;
    }
    if (errno != ENOENT) return false;
    missing.push_back(at);
    if (at == at.parent_path()) break;
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (mkdir(it->c_str(), 0777) == 0)
      made->push_back(*it);
    else if (errno != EEXIST)
      return false;
  }
  return true;
}

int open_folder_fd(const fs::path& path) {
#ifdef O_PATH
  return open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
  return open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
}

// Opens the run's folders, making the destination where it is missing.
void prepare_run(const fs::path& source, const fs::path& destination, const RelativePath& file,
                 FolderRun* run) {
  std::string below = joined("", file, '/');
  run->to = open_folder_fd((destination / below).parent_path());
  if (run->to < 0) {
    if (!make_folders((destination / below).parent_path(), &run->made)) {
      run->error = errno;
      return;
    }
    run->to = open_folder_fd((destination / below).parent_path());
    if (run->to < 0) {
      run->error = errno;
      return;
    }
    run->fresh = true;
  }
  run->from = open_folder_fd((source / below).parent_path());
}

void close_run(FolderRun* run) {
  for (int* fd : {&run->from, &run->to}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// What a worker made of one file.
enum class FileState { waiting, done, exists, failed };

// Copies a file that should be new, created exclusively under its own
// name: `exists` when something is there already, and nothing was touched.
FileState copy_new_file(const Location& from, const Location& to, CopyFailure* failure) {
  if (host_interruption() != 0) {
    failure->interrupted = true;
    return FileState::failed;
  }
  if (write_new_file(from, to, false, failure)) return FileState::done;
  if (failure->at_source || failure->interrupted || failure->error != EEXIST)
    return FileState::failed;
  *failure = CopyFailure();
  return FileState::exists;
}

struct FileResult {
  FileState state = FileState::waiting;
  CopyFailure failure;
};

// Some files of one run, taken by one worker at a time.
struct WorkUnit {
  std::size_t run = 0;
  std::size_t first = 0;
  std::size_t end = 0;
};

// What the command's thread and its workers share, under `mutex`.
struct CopyPool {
  const std::vector<RelativePath>* files = nullptr;
  std::vector<FolderRun>* runs = nullptr;
  std::mutex mutex;
  std::condition_variable work;    // a unit is there, or the end
  std::condition_variable result;  // a file is done, or the end
  std::vector<WorkUnit> units;
  std::size_t next_unit = 0;
  std::vector<FileResult> results;    // one a file
  std::size_t stop_after = SIZE_MAX;  // no file beyond this one is started
  bool stop = false;                  // every worker ends
  std::vector<std::thread> workers;
  bool no_workers = false;  // none could be started
};

void copy_worker(CopyPool* pool) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    pool->work.wait(lock, [pool] { return pool->stop || pool->next_unit < pool->units.size(); });
    if (pool->stop) return;
    WorkUnit unit = pool->units[pool->next_unit++];
    if (unit.first > pool->stop_after) continue;
    const FolderRun& run = (*pool->runs)[unit.run];
    int from = run.from, to = run.to;
    for (std::size_t i = unit.first; i < unit.end; ++i) {
      if (pool->stop || i > pool->stop_after) break;
      lock.unlock();
      const std::string& name = (*pool->files)[i].back();
      FileResult done;
      done.state = copy_new_file({from, name}, {to, name}, &done.failure);
      lock.lock();
      pool->results[i] = done;
      if (done.state == FileState::failed) pool->stop_after = std::min(pool->stop_after, i);
      if (done.failure.interrupted) {
        pool->stop = true;
        pool->work.notify_all();
      }
      pool->result.notify_one();
    }
  }
}

// Starts the workers once. The workers take no signal: an interruption
// reaches the command's thread, whose wait for an answer it must end. A
// thread that cannot be started is reported only by an exception: the pool
// makes do with those it has. False when it has none.
bool start_workers(CopyPool* pool, unsigned threads) {
  if (!pool->workers.empty() || pool->no_workers) return !pool->no_workers;
  sigset_t all, saved;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &saved);
  try {
    for (unsigned i = 0; i < threads; ++i) pool->workers.emplace_back(copy_worker, pool);
  } catch (const std::system_error&) {
  }
  pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  pool->no_workers = pool->workers.empty();
  return !pool->no_workers;
}

// Hands the run's files to the workers; false when there are none, and
// then the command's thread copies them itself.
bool hand_over(CopyPool* pool, std::size_t run_index, unsigned threads) {
  if (!start_workers(pool, threads)) return false;
  const FolderRun& run = (*pool->runs)[run_index];
  // Whole folders where there are many, so that the workers keep to
  // folders of their own; single files where there are few.
  bool whole = pool->runs->size() >= 2 * static_cast<std::size_t>(threads);
  {
    std::lock_guard<std::mutex> guard(pool->mutex);
    for (std::size_t i = run.first; i < run.end; i = whole ? run.end : i + 1)
      pool->units.push_back({run_index, i, whole ? run.end : i + 1});
  }
  // A worker for each unit, not all of them for the first.
  if (whole)
    pool->work.notify_one();
  else
    pool->work.notify_all();
  return true;
}

// The worker's result for file i, once there; an interruption that a worker
// saw is the file's result too.
FileResult await_result(CopyPool* pool, std::size_t i) {
  std::unique_lock<std::mutex> lock(pool->mutex);
  for (;;) {
    if (pool->results[i].state != FileState::waiting) return pool->results[i];
    if (pool->stop || host_interruption() != 0) {
      FileResult interrupted;
      interrupted.state = FileState::failed;
      interrupted.failure.interrupted = true;
      return interrupted;
    }
    pool->result.wait_for(lock, std::chrono::milliseconds(50));
  }
}

void stop_pool(CopyPool* pool) {
  {
    std::lock_guard<std::mutex> guard(pool->mutex);
    pool->stop = true;
  }
  pool->work.notify_all();
  for (std::thread& worker : pool->workers) worker.join();
  pool->workers.clear();
}

// After the copy stopped at file `at`: what the workers made from there on
// removed, and the folders made for the runs that begin at `folders_from`
// or later, as a single thread would never have made them.
void remove_work_ahead(CopyPool* pool, std::size_t at, std::size_t folders_from) {
  std::vector<FolderRun>& runs = *pool->runs;
  for (FolderRun& run : runs) {
    if (!run.pooled || run.to < 0) continue;
    for (std::size_t i = std::max(at, run.first); i < run.end; ++i)
      if (pool->results[i].state == FileState::done)
        unlinkat(run.to, (*pool->files)[i].back().c_str(), 0);
  }
  for (auto run = runs.rbegin(); run != runs.rend(); ++run) {
    if (run->first < folders_from) break;
    for (auto made = run->made.rbegin(); made != run->made.rend(); ++made) rmdir(made->c_str());
  }
}

int run_xcopy(const ParsedCommand& command) {
  if (command.arguments.size() != 2) {
    write_err("Invalid number of parameters\n");
    return 4;
  }
  std::string source_text = command.arguments[0];
  if (source_text.size() >= 3 && source_text.compare(source_text.size() - 3, 3, "*.*") == 0)
    source_text.erase(source_text.size() - 3);
  source_text = without_trailing_separators(source_text);
  std::string destination_text = without_trailing_separators(command.arguments[1]);
  fs::path source = map_to_posix_path(source_text);
  fs::path destination = map_to_posix_path(destination_text);
  std::error_code error;
  if (!fs::is_directory(source, error)) return xcopy_stopped(4, "File not found - *.*\n", 0);
  if (command.subfolders && lies_inside(destination, source))
    return xcopy_stopped(4, "Cannot perform a cyclic copy\n", 0);

  std::vector<RelativePath> files;
  collect_files(source, {}, command.subfolders, &files);
  if (host_interruption() != 0) return kXcopyInterrupted;
  std::vector<FolderRun> runs = folder_runs(files);
  const unsigned threads = copy_threads(files.size());
  CopyPool pool;
  pool.files = &files;
  pool.runs = &runs;
  pool.results.resize(files.size());
  // Runs prepared ahead of the one being printed, at most.
  const std::size_t ahead = threads > 1 ? 4 * static_cast<std::size_t>(threads) : 0;
  std::size_t prepared = 0;
  // A run the command's thread copies itself, prepared ahead: no later one
  // is prepared before its files are done.
  std::size_t held = SIZE_MAX;
  bool replace = command.overwrite;
  int copied = 0;
  int status = -1;
  std::string message;
  std::size_t stopped_at = files.size();  // the first file not copied
  std::size_t folders_from = SIZE_MAX;    // and the first whose folder is not made
  for (std::size_t r = 0; r < runs.size() && status < 0; ++r) {
    if (held < r) held = SIZE_MAX;
    while (prepared < runs.size() &&
           (prepared == r || (held == SIZE_MAX && prepared - r <= ahead))) {
      FolderRun& run = runs[prepared];
      prepare_run(source, destination, files[run.first], &run);
      run.pooled = threads > 1 && run.fresh && run.from >= 0 && run.error == 0;
      if (run.pooled) run.pooled = hand_over(&pool, prepared, threads);
      if (!run.pooled) held = prepared;
      ++prepared;
    }
    FolderRun& run = runs[r];
    for (std::size_t i = run.first; i < run.end && status < 0; ++i) {
      const RelativePath& file = files[i];
      if (host_interruption() != 0) {
        status = kXcopyInterrupted;
        stopped_at = i;
        folders_from = i;
        break;
      }
      write_out(joined(source_text, file, '\\') + "\n");
      if (run.error != 0) {
        status = 5;
        message = xcopy_failure_text(run.error);
        stopped_at = i;
        break;
      }
      // A source folder that cannot be opened is reached by its whole path,
      // whose opening then tells why.
      Location from_at{run.from, file.back()};
      if (run.from < 0) from_at = {AT_FDCWD, (source / joined("", file, '/')).string()};
      const Location to_at{run.to, file.back()};
      CopyFailure failure;
      FileState state = FileState::exists;
      bool existed = true;  // for the asking way: whether the target is there
      if (run.pooled) {
        FileResult result = await_result(&pool, i);
        state = result.state;
        failure = result.failure;
      } else if (run.fresh) {
        // In a folder made just now nothing is looked for: a file that
        // another run puts there meanwhile is found by the exclusive create.
        state = copy_new_file(from_at, to_at, &failure);
      } else {
        struct stat info;
        bool exists = fstatat(run.to, file.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
        std::string below = joined("", file, '/');
        if (exists && fs::equivalent(source / below, destination / below, error)) {
          status = 4;
          message = "File cannot be copied onto itself\n";
          stopped_at = i;
          break;
        }
        // Here a new file too goes the asking way: under a temporary name
        // first, and put in place only where nothing has come meanwhile.
        existed = exists;
      }
      Copied done = state == FileState::done ? Copied::done : Copied::failed;
      if (state == FileState::exists)
        done = copy_whole(from_at, to_at, existed, false,
                          "Overwrite " + joined(destination_text, file, '\\') + " (Yes/No/All)? ",
                          &replace, &failure);
      if (done == Copied::done) ++copied;
      if (done != Copied::failed) continue;
      stopped_at = i;
      if (failure.interrupted) {
        status = kXcopyInterrupted;
      } else if (failure.at_source && failure.error == ENOENT) {
        status = 4;
        message = "File not found - " + file.back() + "\n";
      } else {
        status = 5;
        message = xcopy_failure_text(failure.error);
      }
    }
    if (status < 0) close_run(&run);
  }
  stop_pool(&pool);
  if (status >= 0) remove_work_ahead(&pool, stopped_at, std::min(folders_from, stopped_at + 1));
  for (FolderRun& run : runs) close_run(&run);
  if (status == kXcopyInterrupted) return status;
  if (status >= 0) return xcopy_stopped(status, message, copied);
  write_out(std::to_string(copied) + " File(s) copied\n");
  return 0;
}

}  // namespace

int interpret_command(const std::string& line) {
  ParsedCommand command = parse(line);
  if (command.name.empty()) return 0;
  if (command.name == "MD" || command.name == "MKDIR") return run_md(command);
  if (command.name == "COPY") return run_copy(command);
  if (command.name == "XCOPY") return run_xcopy(command);
  write_err("'" + split_words(line)[0] +
            "' is not recognized as an internal or external command,\n"
            "operable program or batch file.\n");
  return 1;
}
