// XCOPY as the POSIX interpreter runs it.
//
// XCOPY lists its source a folder at a time as it copies
// (source_walk_posix.cc), so that memory follows the tree's width, not its
// number of files. A folder it cannot list ends the copy at its turn, as a
// file that cannot be read does; each link is judged by host_check_source
// as it is listed, and one refused ends the copy there, silently, for the
// program to tell: host_failed_copy names it, as it names the file or
// folder any failed XCOPY stopped at, and host_copied_hashes gives the
// hash of each file copied (copy_report_posix.cc). Each file is copied whole
// (copy_file_posix.cc). The files of a folder it makes go to a pool of
// threads (copy_pool_posix.cc; MAKEPROJECT_COPY_THREADS forces its size;
// one thread copies everything itself), which also make those folders
// (folder_runs_posix.cc), while the command's own thread prints, asks and
// counts in the listing's order, so that the output, the status and what
// is left on disk are those of a single thread.
//
// Tested by tests/interpreter_test.cc, in both ways of copying, and end to
// end by tests/undo_e2e_test.cc.
#include "platform/xcopy_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/copy_file_posix.h"
#include "platform/copy_pool_posix.h"
#include "platform/copy_report_posix.h"
#include "platform/folder_runs_posix.h"
#include "platform/interruptions.h"
#include "platform/messages.h"
#include "platform/path_split.h"
#include "platform/posix_host.h"
#include "platform/source_walk_posix.h"
#include "platform/sources.h"
#include "platform/usable_cpus_posix.h"

namespace fs = std::filesystem;

namespace {

bool lies_inside(const fs::path& inner, const fs::path& outer) {
  const fs::path a = weakly_resolved(inner);
  const fs::path b = weakly_resolved(outer);
  auto mismatch = std::mismatch(b.begin(), b.end(), a.begin(), a.end());
  return mismatch.first == b.end() && mismatch.second != a.end();
}

// XCOPY's status when an interruption stopped it, as when Ctrl+C ends it.
constexpr int kXcopyInterrupted = 2;

int xcopy_stopped(int status, const std::string& message, int copied) {
  write_err(message);
  write_out(std::to_string(copied) + " File(s) copied\n");
  return status;
}

// At most this many copying threads, unless MAKEPROJECT_COPY_THREADS asks
// for more: beyond it the threads mostly wait on each other's folders.
constexpr unsigned kMaxCopyThreads = 16;

// A thread more for each this many files: waking one costs about what
// copying a few files does, and a small tree is copied sooner by one.
constexpr std::size_t kFilesPerThread = 16;

// A tree of fewer files than this is sized by its files and their bytes;
// a larger one gets the whole pool. Measured side by side, commands of 40
// to 400 small files took a sixth less time with the whole pool than with a
// thread for every 16 files.
constexpr std::size_t kFilesForAPool = 2 * kFilesPerThread;

// Bytes that cost a thread about what a file does: the bytes of a file
// count as this many files more, so that a few large files are spread over
// the threads (a megabyte is a thread's worth, as sixteen small files are).
constexpr std::uintmax_t kBytesAFile = std::uintmax_t{64} << 10;

// The number of threads MAKEPROJECT_COPY_THREADS asks for, when it holds a
// number from 1 (at most 256); else 0.
unsigned forced_copy_threads() {
  const char* forced = std::getenv("MAKEPROJECT_COPY_THREADS");
  if (forced == nullptr) return 0;
  char* end = nullptr;
  unsigned long count = std::strtoul(forced, &end, 10);
  if (end == forced || *end != '\0' || count < 1) return 0;
  return static_cast<unsigned>(std::min(count, 256ul));
}

// How many threads copy `files` files of `bytes` bytes (SIZE_MAX files: a
// tree large enough for the whole pool): MAKEPROJECT_COPY_THREADS when it
// holds a number from 1, else a thread for each kFilesPerThread files (the
// bytes counted as files, as kBytesAFile says), up to kMaxCopyThreads and
// to the processors this process may use at once. With one, the command's
// own thread copies every file.
unsigned copy_threads(std::size_t files, std::uintmax_t bytes) {
  if (const unsigned forced = forced_copy_threads()) return forced;
  const std::uintmax_t work = files == SIZE_MAX ? SIZE_MAX : files + bytes / kBytesAFile;
  const std::uintmax_t wanted = std::min<std::uintmax_t>(work / kFilesPerThread, kMaxCopyThreads);
  // Work for one thread asks the system nothing: reading the affinity mask
  // and the cgroup's files took a dozen calls of a small project's run.
  if (wanted <= 1) return 1;
  // The affinity mask and a cgroup's quota do not change during a run.
  static const unsigned processors = usable_cpus();
  return static_cast<unsigned>(
      std::max<std::uintmax_t>(1, std::min<std::uintmax_t>(processors, wanted)));
}

// The bytes of the run's regular files.
std::uintmax_t run_bytes(const FolderRun& run) {
#ifdef O_PATH
  constexpr int kFolderFlags = O_PATH | O_DIRECTORY | O_CLOEXEC;
#else
  constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
#endif
  int folder = open(run.source_folder.c_str(), kFolderFlags);
  if (folder < 0) return 0;  // its copy will say why
  std::uintmax_t bytes = 0;
  for (std::size_t k = 0; k < run.names.size(); ++k) {
    struct stat info;
    if (fstatat(folder, run.names[k], &info, 0) == 0 && S_ISREG(info.st_mode))
      bytes += static_cast<std::uintmax_t>(info.st_size);
  }
  close(folder);
  return bytes;
}

// Runs are prepared ahead of the one being printed while they hold fewer
// files than a window, so that what the pool has in hand stays bounded
// however large the folders are. The window grows with the tree: it holds
// half the files listed so far, never fewer than kFilesAhead (a window of
// 2,048 files kept two or three folders in flight, and a 20,000-file tree
// on ext4 took a third longer than with 16,384) and at most
// kMostFilesAhead, about 3 MB of names and results, so that a large tree
// keeps enough of its folders in flight for every thread to have one.
constexpr std::size_t kFilesAhead = 16384;
constexpr std::size_t kMostFilesAhead = 65536;

std::size_t files_ahead(std::size_t listed) {
  return std::min(kMostFilesAhead, std::max(kFilesAhead, listed / 2));
}

// What one XCOPY keeps from step to step while it copies.
struct Xcopy {
  std::string source_text;       // the source as the command names it, "*.*" cut
  std::string destination_text;  // and the destination, without trailing separators
  fs::path source;               // both mapped
  fs::path destination;
  SourceWalk* walk = nullptr;
  // The runs listed and not yet done, in the listing's order; the first
  // `prepared` are given to the pool or have their folders made and opened
  // here.
  std::deque<std::shared_ptr<FolderRun>> window;
  std::size_t listed = 0;  // files listed so far
  bool listed_all = false;
  CopyPool* pool = nullptr;  // none: this thread copies every file
  unsigned threads = 1;      // the pool's size
  unsigned most = 1;         // the size it may grow to
  // The pool's size still follows the listing: the bytes of the files
  // listed so far are counted.
  bool sizing = false;
  std::uintmax_t bytes = 0;
  std::size_t ahead = 0;  // runs prepared ahead, at most, with a pool
  bool told_listed = false;  // the pool knows that the listing is done
  bool made_last = false;    // the last run this thread prepared made its own folder
  PlannedFolders planned;
  std::size_t prepared = 0;
  std::size_t prepared_files = 0;  // in the prepared runs
  // Runs prepared ahead that the command's thread copies itself: while
  // there is one, no later run is prepared.
  std::size_t held = 0;
  bool replace = false;  // /Y, or All answered
  int copied = 0;
  int status = -1;  // the command's, once it stops; -1 while it goes on
  std::string message;
  bool silent = false;                  // stopped at a link: nothing printed
  std::size_t stopped_at = SIZE_MAX;    // the first file not copied
  std::size_t folders_from = SIZE_MAX;  // and the first whose folder is not made
};

// Lists the next folder that holds files onto the window.
void list_one(Xcopy* x) {
  x->window.push_back(std::make_shared<FolderRun>());
  FolderRun& run = *x->window.back();
  if (!x->walk->next(&run.below, &run.names, &run.stop)) {
    x->window.pop_back();
    x->listed_all = true;
    return;
  }
  x->listed_all = run.stop.stopped();
  const std::string below = joined("", run.below, '/');
  run.source_folder = below.empty() ? x->source : x->source / below;
  run.target_folder = below.empty() ? x->destination : x->destination / below;
  run.first = x->listed;
  x->listed += run.names.size();
  // Bytes count only where the files alone leave the size open.
  if (x->sizing && x->listed < kFilesForAPool) x->bytes += run_bytes(run);
}

// The threads that what is listed so far asks for.
unsigned wanted_threads(const Xcopy& x) {
  return x.listed >= kFilesForAPool ? x.most : copy_threads(x.listed, x.bytes);
}

// The pool grown to what the listing asks for, while its size follows the
// listing: it ends once the whole pool is wanted or everything is listed.
void grow_pool(Xcopy* x) {
  if (!x->sizing) return;
  const unsigned threads = std::min(wanted_threads(*x), x->most);
  if (threads >= x->most || x->listed_all) x->sizing = false;
  if (threads <= x->threads) return;
  if (x->pool == nullptr) {
    x->pool = copy_pool_begin(threads);
    if (x->pool == nullptr) {
      x->sizing = false;
      return;
    }
  } else {
    copy_pool_widen(x->pool, threads);
  }
  x->threads = threads;
}

// The pool's first size. The listing goes on only while what it found asks
// for one thread (a few small files), so that the copy begins with the
// first folder that is worth a pool, which then grows with the listing:
// listing the 16 folders of a tree of 32 files of 1 MB first had held its
// copy back by 0.7 ms. A tree that one thread copies never asks how many
// processors there are; forced to one thread, the command lists as it
// copies.
void size_pool(Xcopy* x) {
  x->sizing = forced_copy_threads() != 1;
  const auto one_thread = [x] {
    return x->listed < kFilesForAPool && copy_threads(x->listed, x->bytes) < 2;
  };
  while (x->sizing && !x->listed_all && one_thread()) list_one(x);
  if (x->listed_all && one_thread()) {
    x->sizing = false;
    return;
  }
  x->most = copy_threads(SIZE_MAX, 0);
  x->ahead = 4 * static_cast<std::size_t>(x->most);
  x->sizing = x->most > 1;
  grow_pool(x);
}

// Lists and prepares runs ahead of the one at the front, as far as the
// bounds allow: a run whose folder is to be made goes to the pool, which
// makes it; one whose folder is there is prepared and copied here. Where
// the walk stopped nothing is made.
void prepare_ahead(Xcopy* x) {
  for (;;) {
    if (x->prepared == x->window.size() && !x->listed_all) {
      list_one(x);
      grow_pool(x);
    }
    if (x->listed_all && x->pool != nullptr && !x->told_listed) {
      copy_pool_listed(x->pool);
      x->told_listed = true;
    }
    const std::size_t ahead = x->pool != nullptr ? x->ahead : 0;
    if (x->prepared == x->window.size() ||
        (x->prepared > 0 &&
         (x->held > 0 || x->prepared > ahead || x->prepared_files >= files_ahead(x->listed))))
      return;
    FolderRun& run = *x->window[x->prepared];
    const bool stopped = run.stop.stopped();
    run.pooled = !stopped && x->pool != nullptr && plan_folders(x->destination, &run, &x->planned);
    if (!run.pooled && !stopped) {
      prepare_run(&run, x->made_last);
      x->made_last = run.fresh;
    }
    if (run.pooled) {
      // Whole folders (a large one in a few units) while there are more to
      // come than workers, so that the workers keep to folders of their
      // own; the last few file by file, so that no worker is left with the
      // tail alone.
      run.whole = !x->listed_all || x->window.size() - x->prepared > x->threads;
      run.results.reset(new FileResult[run.names.size()]);
      copy_pool_hand_over(x->pool, x->window[x->prepared], run.whole);
    } else {
      ++x->held;
    }
    ++x->prepared;
    x->prepared_files += run.names.size();
  }
}

// Stops the command where the walk stopped: at a folder it could not
// list, told as a file that cannot be read; at a link, silently, for the
// program to tell.
void stop_at_walk(Xcopy* x, const FolderRun& run) {
  x->stopped_at = run.first;
  RelativePath at = run.below;
  x->status = 5;
  if (run.stop.error != 0) {
    x->message = xcopy_failure_text(run.stop.error);
  } else {
    x->silent = true;
    at.push_back(run.stop.name);
  }
  note_failed_copy(joined(x->source_text, at, '\\'), joined(x->destination_text, at, '\\'),
                   run.stop.link);
}

// Stops the command at file `index` with this status and message.
void stop_at(Xcopy* x, std::size_t index, int status, const std::string& message) {
  x->status = status;
  x->message = message;
  x->stopped_at = index;
}

// Where file k of a run is copied from. Known once the run's folders are
// made (by a worker, for the pool). A source folder that cannot be opened
// is reached by its whole path, whose opening then tells why.
Location source_of(const FolderRun& run, std::size_t k) {
  if (run.from >= 0) return Location{run.from, run.names[k]};
  return Location{AT_FDCWD, (run.source_folder / run.names[k]).string()};
}

// File k of a run that falls to this thread (its own run, or one the pool
// gave back): copied at once into a folder made just now, else left to the
// asking way (`exists`, *existed telling whether the target is there).
// `failed` with the command stopped where the file cannot be copied at all.
FileState take_file(Xcopy* x, const FolderRun& run, std::size_t k, bool* existed,
                    CopyFailure* failure, std::uint64_t* hash) {
  const char* name = run.names[k];
  const std::size_t index = run.first + k;
  if (run.error != 0) {
    stop_at(x, index, 5, xcopy_failure_text(run.error));
    return FileState::failed;
  }
  // In a folder made just now nothing is looked for: a file that another
  // run puts there meanwhile is found by the exclusive create.
  if (run.fresh) return copy_new_file(source_of(run, k), {run.to, name}, failure, hash);
  struct stat info;
  std::error_code error;
  bool exists = fstatat(run.to, name, &info, AT_SYMLINK_NOFOLLOW) == 0;
  if (exists && fs::equivalent(run.source_folder / name, run.target_folder / name, error)) {
    stop_at(x, index, 4, message_text(Reason::xcopy_onto_itself));
    return FileState::failed;
  }
  // Here a new file too goes the asking way: under a temporary name first,
  // and put in place only where nothing has come meanwhile.
  *existed = exists;
  return FileState::exists;
}

// Prints file k of the run at the front and waits for it, copies it or
// asks about it, in the listing's order; a failure stops the command.
// `shown` holds the run's folder as the command names it, its separator
// included, in its first `shown_folder` bytes: the file's line is made
// there, without an allocation of its own.
void copy_in_order(Xcopy* x, FolderRun& run, std::size_t k, std::string* shown,
                   std::size_t shown_folder) {
  const char* name = run.names[k];
  const std::size_t index = run.first + k;
  if (host_interruption() != 0) {
    stop_at(x, index, kXcopyInterrupted, "");
    x->folders_from = index;
    return;
  }
  shown->resize(shown_folder);
  shown->append(name);
  shown->push_back('\n');
  write_out(*shown);
  CopyFailure failure;
  FileState state = FileState::returned;
  std::uint64_t hash = 0;
  if (run.pooled) state = copy_pool_await(x->pool, &run, k, &failure);
  if (state == FileState::done) hash = run.results[k].hash;
  bool existed = true;  // for the asking way: whether the target is there
  if (state == FileState::returned) state = take_file(x, run, k, &existed, &failure, &hash);
  if (x->status >= 0) return;
  Copied done = state == FileState::done ? Copied::done : Copied::failed;
  if (state == FileState::exists) {
    RelativePath below = run.below;
    below.push_back(name);
    done = copy_whole(source_of(run, k), {run.to, name}, existed,
                      "Overwrite " + joined(x->destination_text, below, '\\') + " (Yes/No/All)? ",
                      &x->replace, &failure, &hash);
  }
  if (done == Copied::done) ++x->copied;
  if (done != Copied::failed) {
    note_copied(done == Copied::done, hash);
    return;
  }
  if (failure.interrupted)
    stop_at(x, index, kXcopyInterrupted, "");
  else if (failure.at_source && failure.error == ENOENT)
    stop_at(x, index, 4, message_text(Reason::xcopy_file_not_found, name));
  else
    stop_at(x, index, 5, xcopy_failure_text(failure.error));
}

// Copies the run at the front of the window in order, then lets it go; a
// stop leaves it there, with what it was copying noted.
void copy_front_run(Xcopy* x) {
  FolderRun& run = *x->window.front();
  if (run.stop.stopped()) {
    stop_at_walk(x, run);
    return;
  }
  // Each file's line as joined() would make it, with the name last.
  std::string shown = joined(x->source_text, run.below, '\\');
  if (!shown.empty() && !is_separator(shown.back())) shown.push_back('\\');
  const std::size_t shown_folder = shown.size();
  note_copied_folder(joined("", run.below, '\\'), run.names.bytes(), run.names.size());
  for (std::size_t k = 0; k < run.names.size() && x->status < 0; ++k)
    copy_in_order(x, run, k, &shown, shown_folder);
  if (x->status >= 0) {
    if (x->status == kXcopyInterrupted) return;
    RelativePath at = run.below;
    at.push_back(run.names[x->stopped_at - run.first]);
    note_failed_copy(joined(x->source_text, at, '\\'), joined(x->destination_text, at, '\\'),
                     SourceCheck::inside);
    return;
  }
  close_run(&run);
  if (!run.pooled) --x->held;
  x->prepared_files -= run.names.size();
  x->window.pop_front();
  --x->prepared;
}

// Ends the command: the pool's part done, what it made beyond a stop
// removed, the runs let go, and the count and the status told.
int finish(Xcopy* x) {
  if (x->pool != nullptr) copy_pool_end(x->pool);
  if (x->status >= 0)
    remove_work_ahead(x->window, x->stopped_at, std::min(x->folders_from, x->stopped_at + 1));
  for (const auto& run : x->window) close_run(run.get());
  if (x->status == kXcopyInterrupted || x->silent) return x->status;
  if (x->status >= 0) return xcopy_stopped(x->status, x->message, x->copied);
  write_out(std::to_string(x->copied) + " File(s) copied\n");
  return 0;
}

}  // namespace

int run_xcopy(const ParsedCommand& command) {
  if (command.arguments.size() != 2) {
    write_err(message_text(Reason::xcopy_parameters));
    return 4;
  }
  Xcopy x;
  x.source_text = command.arguments[0];
  if (x.source_text.size() >= 3 && x.source_text.compare(x.source_text.size() - 3, 3, "*.*") == 0)
    x.source_text.erase(x.source_text.size() - 3);
  x.source_text = without_trailing_separators(x.source_text);
  x.destination_text = without_trailing_separators(command.arguments[1]);
  struct stat found;  // the mapping's own stat of the source, where it made one
  x.source = map_to_posix_path(x.source_text, &found);
  x.destination = map_to_posix_path(x.destination_text);
  std::error_code error;
  const bool missing =
      found.st_mode != 0 ? !S_ISDIR(found.st_mode) : !fs::is_directory(x.source, error);
  if (missing || (command.subfolders && lies_inside(x.destination, x.source))) {
    note_failed_copy(x.source_text, x.destination_text, SourceCheck::inside);
    return xcopy_stopped(4,
                         missing ? message_text(Reason::xcopy_file_not_found, "*.*")
                                 : message_text(Reason::xcopy_cyclic),
                         0);
  }
  SourceWalk walk(x.source, command.subfolders);
  x.walk = &walk;
  x.replace = command.overwrite;
  size_pool(&x);
  if (host_interruption() != 0) return kXcopyInterrupted;
  while (x.status < 0) {
    prepare_ahead(&x);
    if (x.window.empty()) break;
    copy_front_run(&x);
  }
  return finish(&x);
}
