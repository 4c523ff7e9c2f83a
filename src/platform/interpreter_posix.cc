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
// A command line splits into words at blanks; a stretch in double quotes
// belongs to one word and loses its quotes. Only /S, /Y and /-Y (any case)
// are switches; every other word is an argument, so "/home/me" is a path.
// What each command prints, asks and returns follows the Windows commands.
// Tested by tests/interpreter_test.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#ifdef __linux__
#include <sys/sendfile.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>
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

// The message the Windows interpreter gives for a failed file operation.
std::string failure_text(const std::error_code& error) {
  if (error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
      error == std::errc::read_only_file_system)
    return "Access is denied.\n";
  if (error == std::errc::no_space_on_device || error.value() == EDQUOT ||
      error == std::errc::file_too_large)
    return "There is not enough space on the disk.\n";
  if (error == std::errc::filename_too_long) return "The filename or extension is too long.\n";
  return "The system cannot find the path specified.\n";
}

std::error_code system_error(int number) {
  return std::error_code(number, std::generic_category());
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

// A folder held open while XCOPY works in it.
class OpenFolder {
 public:
  OpenFolder() = default;
  ~OpenFolder() { close_folder(); }
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;

  // Opens the folder unless it is the one open already; false with errno.
  bool open_folder(const fs::path& path) {
    if (fd_ >= 0 && path == path_) return true;
    close_folder();
#ifdef O_PATH
    fd_ = open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
#else
    fd_ = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
#endif
    path_ = path;
    return fd_ >= 0;
  }
  int fd() const { return fd_; }
  const fs::path& path() const { return path_; }

 private:
  void close_folder() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
  }
  int fd_ = -1;
  fs::path path_;
};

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
      write_err(failure_text(error));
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
  return failure_text(system_error(failure.error));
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
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    std::string name = it->path().filename().string();
    std::error_code kind_error;
    if (it->is_directory(kind_error)) {
      folders.push_back(name);
    } else if (it->is_regular_file(kind_error)) {
      RelativePath file = below;
      file.push_back(name);
      files->push_back(file);
    }
  }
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
  bool replace = command.overwrite;
  int copied = 0;
  // The folders of the file last copied, which the next file often shares.
  OpenFolder from_folder, to_folder;
  bool made_folder = false;  // to_folder was missing and made by this command
  for (const RelativePath& file : files) {
    if (host_interruption() != 0) return kXcopyInterrupted;
    write_out(joined(source_text, file, '\\') + "\n");
    fs::path from = source / joined("", file, '/');
    fs::path to = destination / joined("", file, '/');
    if (to.parent_path() != to_folder.path()) {
      made_folder = false;
      if (!to_folder.open_folder(to.parent_path())) {
        error.clear();
        fs::create_directories(to.parent_path(), error);
        if (error || !to_folder.open_folder(to.parent_path()))
          return xcopy_stopped(5, xcopy_failure_text(error ? error.value() : errno), copied);
        made_folder = true;
      }
    }
    // In a folder made just now nothing is looked for: a file that another
    // run puts there meanwhile is found when the copy is made.
    struct stat info;
    bool exists = !made_folder &&
                  fstatat(to_folder.fd(), file.back().c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (exists && fs::equivalent(from, to, error))
      return xcopy_stopped(4, "File cannot be copied onto itself\n", copied);
    // A source folder that cannot be opened is reached by its whole path,
    // whose opening then tells why.
    Location from_at{AT_FDCWD, from.string()};
    if (from_folder.open_folder(from.parent_path())) from_at = {from_folder.fd(), file.back()};
    CopyFailure failure;
    Copied done =
        copy_whole(from_at, {to_folder.fd(), file.back()}, exists, made_folder,
                   "Overwrite " + joined(destination_text, file, '\\') + " (Yes/No/All)? ",
                   &replace, &failure);
    if (done == Copied::done) ++copied;
    if (done != Copied::failed) continue;
    if (failure.interrupted) return kXcopyInterrupted;
    if (failure.at_source && failure.error == ENOENT)
      return xcopy_stopped(4, "File not found - " + file.back() + "\n", copied);
    return xcopy_stopped(5, xcopy_failure_text(failure.error), copied);
  }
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
