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
// XCOPY lists its source a folder at a time as it copies, so that memory
// follows the tree's width, not its number of files. A folder it cannot
// list ends the copy at its turn, as a file that cannot be read does; each
// link is judged by host_check_source as it is listed, and one refused ends
// the copy there, silently, for the program to tell: host_failed_copy names
// it, as it names the file or folder any failed XCOPY stopped at. The files of a folder
// it makes go to a pool of threads (MAKEPROJECT_COPY_THREADS forces its
// size; one thread copies everything itself), which also make those
// folders, while the command's own thread prints, asks and counts in the
// listing's order, so that the output, the status and what is left on disk
// are those of a single thread; see "XCOPY, its files copied by a pool of
// threads" below.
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
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/console.h"
#include "platform/interpreter_posix.h"
#include "platform/interruptions.h"
#include "platform/path_split.h"
#include "platform/paths.h"
#include "platform/posix_host.h"
#include "platform/sources.h"
#include "platform/sources_posix.h"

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
// source's permission bits and the owner's write bit (set again only where
// the umask took some away): the copy is the user's to change, though the
// package's file may be read-only. On any failure the file it created is
// removed. A temporary name may hold a dead process's leftover, which is
// replaced; a target's own name is never taken from anyone (EEXIST).
bool write_new_file(const Location& from, const Location& target, bool temporary,
                    CopyFailure* failure) {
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
Copied copy_whole(const Location& from, const Location& to, bool exists,
                  const std::string& question, bool* replace, CopyFailure* failure) {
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
  if (!write_new_file(from, temporary, true, failure)) return Copied::failed;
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

int run_md(const ParsedCommand& command) {
  if (command.arguments.empty()) {
    write_err("The syntax of the command is incorrect.\n");
    return 1;
  }
  int status = 0;
  for (const std::string& folder : command.arguments) {
    fs::path target = map_to_posix_path(folder);
    if (entry_exists(target)) {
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
  bool exists = entry_exists(destination);
  if (exists && fs::equivalent(source, destination, error))
    return copy_failed("The file cannot be copied onto itself.\n");
  bool replace = command.overwrite;
  CopyFailure failure;
  switch (copy_whole({AT_FDCWD, source.string()}, {AT_FDCWD, destination.string()}, exists,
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

// --- XCOPY's walk of the source ------------------------------------------------

// A folder's path below the source folder, as components.
using RelativePath = std::vector<std::string>;

std::string joined(const std::string& base, const RelativePath& below, char separator) {
  std::string path = base;
  for (const std::string& name : below) {
    if (!path.empty() && !is_separator(path.back())) path += separator;
    path += name;
  }
  return path;
}

// One folder of the source that holds files, and what the copy needs of it.
struct FolderRun;

// Where a walk of the source stopped short of its end: a folder it could
// not list, or a link in it that host_check_source refuses.
struct WalkStop {
  int error = 0;                           // the folder's listing failed: errno
  SourceCheck link = SourceCheck::inside;  // else outside or loop: at the link
  std::string name;                        // that link's name in the folder

  bool stopped() const { return error != 0 || link != SourceCheck::inside; }
};

// Lists the source one folder at a time, in XCOPY's order: the files of a
// folder in listing order, then (with subfolders) each of its subfolders in
// listing order, depth first. Folders without files are passed over, as
// XCOPY makes no empty folder. Only the folders still to be listed are
// kept, so memory follows the tree's width, not its number of files. A
// link counts as what it leads to, once host_check_source allows it; a
// link that leads nowhere is a file, whose copy then fails.
class SourceWalk {
 public:
  SourceWalk(fs::path source, bool subfolders)
      : source_(std::move(source)), subfolders_(subfolders), pending_(1) {}

  // The next folder that holds files: its path and its files' names; or,
  // with *stop set and no names, the folder where the walk stops, after
  // which nothing more is listed. False when every folder has been listed.
  bool next(RelativePath* below, std::vector<std::string>* names, WalkStop* stop) {
    while (!pending_.empty()) {
      *below = std::move(pending_.back());
      pending_.pop_back();
      names->clear();
      std::vector<std::string> folders;
      if (!list(source_ / joined("", *below, '/'), names, &folders, stop)) {
        names->clear();
        pending_.clear();
        return true;
      }
      for (auto folder = folders.rbegin(); folder != folders.rend(); ++folder) {
        pending_.push_back(*below);
        pending_.back().push_back(std::move(*folder));
      }
      if (!names->empty()) return true;
    }
    return false;
  }

 private:
  // The files and (with subfolders) the folders directly in `folder`; false
  // with *stop set where the listing fails or meets a link it may not
  // follow.
  bool list(const fs::path& folder, std::vector<std::string>* files,
            std::vector<std::string>* folders, WalkStop* stop) const {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) {
      stop->error = errno;
      return false;
    }
    for (;;) {
      errno = 0;
      dirent* entry = readdir(dir);
      if (entry == nullptr) {
        stop->error = errno;
        break;
      }
      const char* name = entry->d_name;
      if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
      // The listing's own type where it gives one; a link is followed.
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
      if (!is_file && !(is_folder && subfolders_)) continue;
      std::size_t culprit = 0;  // the entry itself: the folders above it passed already
      if (is_link) stop->link = check_source_path((folder / name).string(), &culprit);
      if (stop->link != SourceCheck::inside) {
        stop->name = name;
        break;
      }
      if (is_folder)
        folders->emplace_back(name);
      else
        files->emplace_back(name);
    }
    closedir(dir);
    return !stop->stopped();
  }

  fs::path source_;
  bool subfolders_;
  std::vector<RelativePath> pending_;  // folders still to list, the next one last
};

bool lies_inside(const fs::path& inner, const fs::path& outer) {
  std::error_code error;
  fs::path a = fs::weakly_canonical(inner, error);
  fs::path b = fs::weakly_canonical(outer, error);
  auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return mismatch.first == b.end() && mismatch.second != a.end();
}

// XCOPY's status when an interruption stopped it, as when Ctrl+C ends it.
constexpr int kXcopyInterrupted = 2;

// What the last XCOPY that failed was copying, for host_failed_copy; noted
// from its failure until the next command starts.
FailedCopy failed_copy;
bool failed_copy_noted = false;

void note_failed_copy(const std::string& source, const std::string& target, SourceCheck link) {
  failed_copy = {source, target, link};
  failed_copy_noted = true;
}

int xcopy_stopped(int status, const std::string& message, int copied) {
  write_err(message);
  write_out(std::to_string(copied) + " File(s) copied\n");
  return status;
}

// --- XCOPY, its files copied by a pool of threads ------------------------------
//
// One thread, the command's own, does all that shows: it lists, prints
// each name in the listing's order, asks every question, counts, and
// decides the status. A folder of the source whose destination is missing
// is given to the worker threads: the first to come to it makes the
// destination (and the missing folders on its way, once the earlier run
// that makes the one it goes into has), then they copy its files, only
// ever creating a file exclusively under its own name, and hand back any
// that exists (put there by someone else meanwhile): the command's thread
// then copies that one the asking way, at its turn. A destination found
// there when a worker comes to make it hands the whole folder back. A
// folder whose destination is there already is the command's thread's own,
// and no later folder is made before its files are done. Each name is printed once every file
// before it is done, so a failure stops the copy at the first failing file
// in the listing's order, as a single thread would; what the workers made
// beyond it, and the folders made ahead for later files, are removed again,
// so that the output, the status and the disk are those of one thread. An
// interruption stops the workers between files and between chunks.
//
// The workers are started once and serve every XCOPY of the process; a
// worker reports each file through that file's own atomic state, and wakes
// the command's thread only when it waits for that very file, so that a
// file costs no lock and no wake-up where the workers keep ahead.

// At most this many copying threads, unless MAKEPROJECT_COPY_THREADS asks
// for more: beyond it the threads mostly wait on each other's folders.
constexpr unsigned kMaxCopyThreads = 8;

// A thread more for each this many files: waking one costs about what
// copying a few files does, and a small tree is copied sooner by one.
constexpr std::size_t kFilesPerThread = 16;

// How many threads copy `files` files (SIZE_MAX: not yet known):
// MAKEPROJECT_COPY_THREADS when it holds a number from 1, else one a
// processor and a thread for each kFilesPerThread files, up to
// kMaxCopyThreads. With one, the command's own thread copies every file.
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

// What a worker made of one file: `returned` when the worker left the
// whole run to the command's thread (its folder was there already).
enum class FileState { waiting, done, exists, failed, returned };

// One file's result, written by the worker that copied it: `failure` first,
// then `state`, which the command's thread reads.
struct FileResult {
  std::atomic<FileState> state{FileState::waiting};
  CopyFailure failure;
};

// Where the destination folder of a run given to the pool stands: the
// first worker to come to the run makes it (and the missing ones on its
// way), the others wait for it. `returned`: it was there already, or its
// source cannot be opened, and the command's thread copies the run the
// usual way; `abandoned`: the copy stopped before it was made.
enum class FolderState { pending, making, ready, returned, failed, abandoned };
using SharedFolderState = std::shared_ptr<std::atomic<FolderState>>;

struct FolderRun {
  RelativePath below;                     // the folder below the source
  fs::path source_folder;                 // that folder
  fs::path target_folder;                 // and where it is copied to
  std::vector<std::string> names;         // its files, in listing order
  WalkStop stop;                          // or where the walk stopped, with no files
  std::size_t first = 0;                  // how many files the walk listed before these
  int from = -1;                          // the source folder, or -1: reached by path
  int to = -1;                            // the destination folder
  bool fresh = false;                     // the destination was made by this command
  int error = 0;                          // the destination could not be made: errno
  std::vector<fs::path> made;             // the folders made for it, outermost first
  bool pooled = false;                    // its files go to the workers
  bool whole = false;                     // ...to one worker, in order, else one by one
  std::unique_ptr<FileResult[]> results;  // when pooled, one a file
  // When pooled, what the worker making its folders needs: the folders to
  // make (outermost first, its own last) once the one they go into, which
  // an earlier run makes, stands (`after`), and where its own stands.
  std::vector<fs::path> to_make;
  SharedFolderState after;
  SharedFolderState folder;
};

// The folder and the missing ones on its way, outermost first, into
// *missing (empty: the folder is there); false with errno where one on the
// way is no folder or cannot be looked at.
bool missing_folders(const fs::path& folder, std::vector<fs::path>* missing) {
  missing->clear();
  for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
    struct stat info;
    if (stat(at.c_str(), &info) == 0) {
      if (S_ISDIR(info.st_mode)) break;
      errno = ENOTDIR;
      return false;
    }
    if (errno != ENOENT) return false;
    missing->push_back(at);
    if (at == at.parent_path()) break;
  }
  std::reverse(missing->begin(), missing->end());
  return true;
}

// Makes the folders in order, each made one noted in *made (one that is
// there meanwhile is passed over); false with errno on a failure.
bool make_each(const std::vector<fs::path>& folders, std::vector<fs::path>* made) {
  for (const fs::path& folder : folders) {
    if (mkdir(folder.c_str(), 0777) == 0)
      made->push_back(folder);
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

// Makes the folders, outermost first (one that is there meanwhile is
// passed over), and opens the run's two folders; the destination is fresh
// only where this call made it. False with run->error on a failure.
bool make_and_open(FolderRun* run, const std::vector<fs::path>& folders) {
  if (!make_each(folders, &run->made) || (run->to = open_folder_fd(run->target_folder)) < 0) {
    run->error = errno;
    return false;
  }
  run->fresh = !run->made.empty() && run->made.back() == run->target_folder;
  run->from = open_folder_fd(run->source_folder);
  return true;
}

// Opens the run's folders, making the destination where it is missing.
void prepare_run(FolderRun* run) {
  run->to = open_folder_fd(run->target_folder);
  if (run->to >= 0) {
    run->from = open_folder_fd(run->source_folder);
    return;
  }
  std::vector<fs::path> missing;
  if (!missing_folders(run->target_folder, &missing)) {
    run->error = errno;
    return;
  }
  make_and_open(run, missing);
}

// The folders a worker will make for a run given to the pool, noted in
// `planned` (path to where it stands) so that later runs wait for them
// rather than look for them. False when the run's destination is there
// already or cannot be made; the command's thread prepares such a run
// itself.
using PlannedFolders = std::unordered_map<std::string, SharedFolderState>;
bool plan_folders(const fs::path& destination, FolderRun* run, PlannedFolders* planned) {
  // A folder on the way that an earlier run makes: none below it is there.
  std::vector<fs::path> missing;
  for (fs::path at = run->target_folder;; at = at.parent_path()) {
    auto planned_at = planned->find(at.string());
    if (planned_at != planned->end()) {
      run->after = planned_at->second;
      break;
    }
    missing.push_back(at);
    if (at == destination || at.empty() || at == at.parent_path()) break;
  }
  if (run->after) {
    std::reverse(missing.begin(), missing.end());
  } else if (!missing_folders(run->target_folder, &missing) || missing.empty()) {
    // None planned, and the file system says the folder is there or
    // cannot be made.
    return false;
  }
  run->to_make = std::move(missing);
  run->folder = std::make_shared<std::atomic<FolderState>>(FolderState::pending);
  for (const fs::path& folder : run->to_make) (*planned)[folder.string()] = run->folder;
  return true;
}

// Makes and opens a planned run's folders, on a worker: `ready` when its
// files are copied there by the workers.
FolderState make_planned_folders(FolderRun* run) {
  if (!make_and_open(run, run->to_make)) return FolderState::failed;
  return run->fresh && run->from >= 0 ? FolderState::ready : FolderState::returned;
}

void close_run(FolderRun* run) {
  for (int* fd : {&run->from, &run->to}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

// Copies a file into a folder that the command itself has just made,
// created exclusively under its own name: a partial file there lies only in
// a folder that undoing the run removes whole, and renaming each file of a
// new tree would slow the copy of a whole tree by a quarter. `exists` when
// another run has put a file there meanwhile, and nothing was touched: that
// one goes the asking way.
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

// Some files of one run, files [first, end) of its names, taken by one
// worker at a time.
struct WorkUnit {
  std::shared_ptr<FolderRun> run;
  std::size_t first = 0;
  std::size_t end = 0;
};

// Runs are prepared ahead of the one being printed while they hold fewer
// files than this, so that what the pool has in hand stays bounded however
// large the folders are.
constexpr std::size_t kFilesAhead = 2048;

// The command's thread waits for this many files of a run that one worker
// copies in order before it is woken, unless one fails first.
constexpr std::size_t kFilesAWake = 16;

// The workers and what one XCOPY at a time shares with them. Only the
// command's thread calls its members; the workers run work().
class CopyPool {
 public:
  // The process's pool. It is never destroyed, as its workers wait on it
  // until the process ends; a process forked from one that had a pool
  // (which has none of its threads) gets a new one.
  static CopyPool& get() {
    static CopyPool* pool = nullptr;
    static pid_t owner = 0;
    if (pool == nullptr || owner != getpid()) {
      pool = new CopyPool;
      owner = getpid();
    }
    return *pool;
  }

  // Readies the pool for a command that may use `threads` workers at
  // once, starting those that are missing. False when it has none.
  bool begin(unsigned threads) {
    start_workers(threads);
    std::lock_guard<std::mutex> guard(mutex_);
    limit_ = std::min<std::size_t>(threads, workers_);
    stop_after_.store(SIZE_MAX);
    cancelled_.store(false);
    awaited_.store(SIZE_MAX);
    return workers_ > 0;
  }

  // Hands the run's files to the workers, as one unit (`whole`) or one
  // unit a file.
  void hand_over(const std::shared_ptr<FolderRun>& run, bool whole) {
    std::size_t count = run->names.size();
    {
      std::lock_guard<std::mutex> guard(mutex_);
      for (std::size_t i = 0; i < count; i = whole ? count : i + 1)
        units_.push_back({run, i, whole ? count : i + 1});
    }
    if (whole)
      work_.notify_one();
    else
      work_.notify_all();
  }

  // The result of file k of the run, once a worker has it; an
  // interruption that a worker or this thread saw is its result too.
  FileState await(FolderRun* run, std::size_t k, CopyFailure* failure) {
    FileResult& result = run->results[k];
    FileState state = result.state.load();
    FolderState folder = run->folder->load();
    if (state == FileState::waiting && !folder_settled(folder)) {
      // A run copied in order is waited for some files at a time.
      std::size_t last = run->whole ? std::min(k + kFilesAWake, run->names.size()) - 1 : k;
      const std::size_t index = run->first + last;
      std::unique_lock<std::mutex> lock(mutex_);
      awaited_.store(index);
      for (;;) {
        state = result.state.load();
        bool ready = state != FileState::waiting &&
                     (last == k || run->results[last].state.load() != FileState::waiting ||
                      stop_after_.load() <= index);
        folder = run->folder->load();
        if (ready || folder_settled(folder) || cancelled_.load() || host_interruption() != 0) break;
        woken_.wait_for(lock, std::chrono::milliseconds(50));
      }
      awaited_.store(SIZE_MAX);
    }
    if (state == FileState::waiting && folder == FolderState::returned) return FileState::returned;
    if (state == FileState::waiting && folder == FolderState::failed) {
      failure->error = run->error;
      return FileState::failed;
    }
    if (state == FileState::waiting) {
      failure->interrupted = true;
      return FileState::failed;
    }
    *failure = result.failure;
    return state;
  }

  // Ends the command's part: no unit of it is left or still being copied
  // once this returns, so that its runs may go.
  void end() {
    std::unique_lock<std::mutex> lock(mutex_);
    cancelled_.store(true);
    units_.clear();
    idle_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  CopyPool() = default;

  // Starts workers until there are `threads`. The workers take no signal:
  // an interruption reaches the command's thread, whose wait for an answer
  // it must end. A thread that cannot be started is reported only by an
  // exception: the pool makes do with those it has.
  void start_workers(unsigned threads) {
    if (workers_ >= threads || no_more_) return;
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &saved);
    try {
      for (; workers_ < threads; ++workers_) std::thread(&CopyPool::work, this).detach();
    } catch (const std::system_error&) {
      no_more_ = true;
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
  }

  // The folder will not be made by a worker: the command's thread goes on
  // without waiting for its files.
  static bool folder_settled(FolderState state) {
    return state == FolderState::returned || state == FolderState::failed;
  }

  // Waits until the folder is made, or will not be; what it came to.
  FolderState await_folder(const std::atomic<FolderState>& folder) {
    std::unique_lock<std::mutex> lock(mutex_);
    folders_.wait(lock, [&folder] {
      FolderState state = folder.load();
      return state != FolderState::pending && state != FolderState::making;
    });
    return folder.load();
  }

  // Tells the waiters what came of a folder; the command's thread only
  // where it goes on without the files, since for a folder that is ready
  // it waits for the files themselves.
  void settle_folder(std::atomic<FolderState>& folder, FolderState state) {
    folder.store(state);
    pass_lock();
    folders_.notify_all();
    if (folder_settled(state)) woken_.notify_all();
  }

  // The run's folders made, by this worker if it is the first to come to
  // the run, else by the one that is; true when its files are for the
  // workers. A unit that is not to be copied at all gives the folder up.
  bool ready_folders(FolderRun* run, bool copy) {
    std::atomic<FolderState>& folder = *run->folder;
    FolderState expected = FolderState::pending;
    if (!folder.compare_exchange_strong(expected, FolderState::making))
      return copy && await_folder(folder) == FolderState::ready;
    FolderState state = FolderState::abandoned;
    if (copy) {
      FolderState after = run->after ? await_folder(*run->after) : FolderState::ready;
      if ((after == FolderState::ready || after == FolderState::returned) && !cancelled_.load())
        state = make_planned_folders(run);
    }
    settle_folder(folder, state);
    return state == FolderState::ready;
  }

  void wake_command() {
    pass_lock();
    woken_.notify_all();
  }

  // Taken and given back once the state a waiter looks for is stored: a
  // waiter checks under the lock and waits releasing it, so it has either
  // seen the state or is waiting when the notice comes. The notice itself
  // goes out without the lock, so the thread it wakes does not at once
  // wait for the lock (on a busy machine each such wait cost about half a
  // millisecond).
  void pass_lock() { std::lock_guard<std::mutex> guard(mutex_); }

  void work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return !units_.empty() && busy_ < limit_; });
      WorkUnit unit = units_.front();
      units_.pop_front();
      ++busy_;
      lock.unlock();
      copy_unit(unit);
      // The next unit, if any, is this worker's own: hand_over woke a
      // worker for each.
      lock.lock();
      --busy_;
      if (busy_ == 0) idle_.notify_all();
    }
  }

  void copy_unit(const WorkUnit& unit) {
    FolderRun& run = *unit.run;
    const std::size_t first = run.first;
    bool copy = !cancelled_.load() && first + unit.first <= stop_after_.load();
    if (!ready_folders(&run, copy)) return;
    const int from = run.from, to = run.to;
    for (std::size_t k = unit.first; k < unit.end; ++k) {
      const std::size_t index = first + k;
      if (cancelled_.load() || index > stop_after_.load()) return;
      FileResult& result = run.results[k];
      const std::string& name = run.names[k];
      FileState state = copy_new_file({from, name}, {to, name}, &result.failure);
      bool interrupted = result.failure.interrupted;
      // The last this worker touches of the run: from here the command's
      // thread may be done with it.
      result.state.store(state);
      if (state == FileState::failed) {
        std::size_t after = stop_after_.load();
        while (index < after && !stop_after_.compare_exchange_weak(after, index)) {
        }
        if (interrupted) cancelled_.store(true);
        wake_command();
        return;
      }
      if (awaited_.load() == index) wake_command();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;     // a unit is there
  std::condition_variable woken_;    // a file the command's thread waits for is done
  std::condition_variable idle_;     // no worker is copying
  std::condition_variable folders_;  // a run's folder is made, or will not be
  std::deque<WorkUnit> units_;
  std::size_t busy_ = 0;   // workers copying a unit
  std::size_t limit_ = 0;  // workers the command may use at once
  unsigned workers_ = 0;
  bool no_more_ = false;  // starting a thread failed
  // The command's, shared without the lock:
  std::atomic<std::size_t> stop_after_{SIZE_MAX};  // no file beyond it is started
  std::atomic<bool> cancelled_{false};             // no file at all is started
  std::atomic<std::size_t> awaited_{SIZE_MAX};     // the file the command's thread waits for
};

// After the copy stopped at file `at` (counted across runs): what the
// workers made from there on removed, and the folders made for the runs
// that begin at `folders_from` or later, as a single thread would never
// have made them.
void remove_work_ahead(const std::deque<std::shared_ptr<FolderRun>>& window, std::size_t at,
                       std::size_t folders_from) {
  for (const auto& run : window) {
    if (!run->pooled || run->to < 0) continue;
    for (std::size_t k = 0; k < run->names.size(); ++k)
      if (run->first + k >= at && run->results[k].state.load() == FileState::done)
        unlinkat(run->to, run->names[k].c_str(), 0);
  }
  for (auto run = window.rbegin(); run != window.rend(); ++run) {
    if ((*run)->first < folders_from) break;
    for (auto made = (*run)->made.rbegin(); made != (*run)->made.rend(); ++made)
      rmdir(made->c_str());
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
  const bool missing = !fs::is_directory(source, error);
  if (missing || (command.subfolders && lies_inside(destination, source))) {
    note_failed_copy(source_text, destination_text, SourceCheck::inside);
    return xcopy_stopped(4, missing ? "File not found - *.*\n" : "Cannot perform a cyclic copy\n",
                         0);
  }

  // The runs listed and not yet done, in the listing's order; the first
  // `prepared` are given to the pool or have their folders made and opened
  // here.
  SourceWalk walk(source, command.subfolders);
  std::deque<std::shared_ptr<FolderRun>> window;
  std::size_t listed = 0;  // files listed so far
  bool listed_all = false;
  auto list_one = [&] {
    window.push_back(std::make_shared<FolderRun>());
    FolderRun& run = *window.back();
    if (!walk.next(&run.below, &run.names, &run.stop)) {
      window.pop_back();
      listed_all = true;
      return;
    }
    listed_all = run.stop.stopped();
    const std::string below = joined("", run.below, '/');
    run.source_folder = below.empty() ? source : source / below;
    run.target_folder = below.empty() ? destination : destination / below;
    run.first = listed;
    listed += run.names.size();
  };
  // The pool's size: a tree too small to give every thread its share is
  // listed whole first, and sizes it.
  const unsigned most = copy_threads(SIZE_MAX);
  std::size_t ahead = 4 * static_cast<std::size_t>(most);  // runs prepared ahead, at most
  while (most > 1 && !listed_all && listed < most * kFilesPerThread) list_one();
  unsigned threads = listed_all ? copy_threads(listed) : most;
  CopyPool* pool = threads > 1 ? &CopyPool::get() : nullptr;
  if (pool != nullptr && !pool->begin(threads)) pool = nullptr;
  if (pool == nullptr) ahead = 0;
  if (host_interruption() != 0) return kXcopyInterrupted;

  PlannedFolders planned;
  std::size_t prepared = 0;
  std::size_t prepared_files = 0;  // in the prepared runs
  // Runs prepared ahead that the command's thread copies itself: while
  // there is one, no later run is prepared.
  std::size_t held = 0;
  bool replace = command.overwrite;
  int copied = 0;
  int status = -1;
  std::string message;
  bool silent = false;                  // stopped at a link: nothing printed
  std::size_t stopped_at = SIZE_MAX;    // the first file not copied
  std::size_t folders_from = SIZE_MAX;  // and the first whose folder is not made
  while (status < 0) {
    for (;;) {
      if (prepared == window.size() && !listed_all) list_one();
      if (prepared == window.size() ||
          (prepared > 0 && (held > 0 || prepared > ahead || prepared_files >= kFilesAhead)))
        break;
      FolderRun& run = *window[prepared];
      // A run whose folder is to be made goes to the pool, which makes it;
      // one whose folder is there is prepared and copied here. Where the
      // walk stopped nothing is made.
      const bool stopped = run.stop.stopped();
      run.pooled = !stopped && pool != nullptr && plan_folders(destination, &run, &planned);
      if (!run.pooled && !stopped) prepare_run(&run);
      if (run.pooled) {
        // Whole folders while there are more to come than workers, so that
        // the workers keep to folders of their own; the last few file by
        // file, so that no worker is left with the tail alone.
        run.whole = !listed_all || window.size() - prepared > threads;
        run.results.reset(new FileResult[run.names.size()]);
        pool->hand_over(window[prepared], run.whole);
      } else {
        ++held;
      }
      ++prepared;
      prepared_files += run.names.size();
    }
    if (window.empty()) break;
    FolderRun& run = *window.front();
    const std::string shown_from = joined(source_text, run.below, '\\');
    if (run.stop.stopped()) {
      // The walk stopped here: at a folder it could not list, told as a
      // file that cannot be read; at a link, silently, for the program
      // to tell.
      stopped_at = run.first;
      RelativePath at = run.below;
      status = 5;
      if (run.stop.error != 0) {
        message = xcopy_failure_text(run.stop.error);
      } else {
        silent = true;
        at.push_back(run.stop.name);
      }
      note_failed_copy(joined(source_text, at, '\\'), joined(destination_text, at, '\\'),
                       run.stop.link);
      break;
    }
    for (std::size_t k = 0; k < run.names.size() && status < 0; ++k) {
      const std::string& name = run.names[k];
      const std::size_t index = run.first + k;
      if (host_interruption() != 0) {
        status = kXcopyInterrupted;
        stopped_at = index;
        folders_from = index;
        break;
      }
      write_out(joined(shown_from, {name}, '\\') + "\n");
      CopyFailure failure;
      FileState state = FileState::returned;
      if (run.pooled) state = pool->await(&run, k, &failure);
      // Known once the run's folders are made (by a worker, for the pool).
      // A source folder that cannot be opened is reached by its whole path,
      // whose opening then tells why.
      auto from_at = [&] {
        if (run.from >= 0) return Location{run.from, name};
        return Location{AT_FDCWD, (run.source_folder / name).string()};
      };
      bool existed = true;  // for the asking way: whether the target is there
      if (state == FileState::returned) {
        // This thread's own run, or one the pool gave back.
        if (run.error != 0) {
          status = 5;
          message = xcopy_failure_text(run.error);
          stopped_at = index;
          break;
        }
        if (run.fresh) {
          // In a folder made just now nothing is looked for: a file that
          // another run puts there meanwhile is found by the exclusive create.
          state = copy_new_file(from_at(), {run.to, name}, &failure);
        } else {
          struct stat info;
          bool exists = fstatat(run.to, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
          if (exists && fs::equivalent(run.source_folder / name, run.target_folder / name, error)) {
            status = 4;
            message = "File cannot be copied onto itself\n";
            stopped_at = index;
            break;
          }
          // Here a new file too goes the asking way: under a temporary name
          // first, and put in place only where nothing has come meanwhile.
          existed = exists;
          state = FileState::exists;
        }
      }
      Copied done = state == FileState::done ? Copied::done : Copied::failed;
      if (state == FileState::exists) {
        RelativePath below = run.below;
        below.push_back(name);
        done = copy_whole(from_at(), {run.to, name}, existed,
                          "Overwrite " + joined(destination_text, below, '\\') + " (Yes/No/All)? ",
                          &replace, &failure);
      }
      if (done == Copied::done) ++copied;
      if (done != Copied::failed) continue;
      stopped_at = index;
      if (failure.interrupted) {
        status = kXcopyInterrupted;
      } else if (failure.at_source && failure.error == ENOENT) {
        status = 4;
        message = "File not found - " + name + "\n";
      } else {
        status = 5;
        message = xcopy_failure_text(failure.error);
      }
    }
    if (status >= 0 && status != kXcopyInterrupted) {
      RelativePath at = run.below;
      at.push_back(run.names[stopped_at - run.first]);
      note_failed_copy(joined(source_text, at, '\\'), joined(destination_text, at, '\\'),
                       SourceCheck::inside);
    }
    if (status >= 0) break;
    close_run(&run);
    if (!run.pooled) --held;
    prepared_files -= run.names.size();
    window.pop_front();
    --prepared;
  }
  if (pool != nullptr) pool->end();
  if (status >= 0) remove_work_ahead(window, stopped_at, std::min(folders_from, stopped_at + 1));
  for (const auto& run : window) close_run(run.get());
  if (status == kXcopyInterrupted || silent) return status;
  if (status >= 0) return xcopy_stopped(status, message, copied);
  write_out(std::to_string(copied) + " File(s) copied\n");
  return 0;
}

}  // namespace

bool host_failed_copy(FailedCopy* failed) {
  if (!failed_copy_noted) return false;
  *failed = failed_copy;
  return true;
}

int interpret_command(const std::string& line) {
  failed_copy_noted = false;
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

int host_run_command(const std::string& line) {
  std::fflush(stdout);
  std::fflush(stderr);
  int status = interpret_command(line);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}
