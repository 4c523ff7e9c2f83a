// XCOPY as the POSIX interpreter runs it.
//
// XCOPY lists its source a folder at a time as it copies
// (source_walk_posix.cc), so that memory follows the tree's width, not its
// number of files. A folder it cannot list ends the copy at its turn, as a
// file that cannot be read does; each link is judged by host_check_source
// as it is listed, and one refused ends the copy there, silently, for the
// program to tell: host_failed_copy names it, as it names the file or
// folder any failed XCOPY stopped at. Each file is copied whole
// (copy_file_posix.cc). The files of a folder it makes go to a pool of
// threads (copy_pool_posix.cc; MAKEPROJECT_COPY_THREADS forces its size;
// one thread copies everything itself), which also make those folders
// (folder_runs_posix.cc), while the command's own thread prints, asks and
// counts in the listing's order, so that the output, the status and what
// is left on disk are those of a single thread.
//
// Tested by tests/interpreter_test.cc, in both ways of copying, and end to
// end by tests/undo_e2e_test.cc.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

#include "platform/console.h"
#include "platform/copy_file_posix.h"
#include "platform/copy_pool_posix.h"
#include "platform/folder_runs_posix.h"
#include "platform/interruptions.h"
#include "platform/posix_host.h"
#include "platform/source_walk_posix.h"
#include "platform/sources.h"
#include "platform/xcopy_posix.h"

namespace fs = std::filesystem;

namespace {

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

// Runs are prepared ahead of the one being printed while they hold fewer
// files than this, so that what the pool has in hand stays bounded however
// large the folders are.
constexpr std::size_t kFilesAhead = 2048;

}  // namespace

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
  CopyPool* pool = threads > 1 ? copy_pool_begin(threads) : nullptr;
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
        copy_pool_hand_over(pool, window[prepared], run.whole);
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
      if (run.pooled) state = copy_pool_await(pool, &run, k, &failure);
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
  if (pool != nullptr) copy_pool_end(pool);
  if (status >= 0) remove_work_ahead(window, stopped_at, std::min(folders_from, stopped_at + 1));
  for (const auto& run : window) close_run(run.get());
  if (status == kXcopyInterrupted || silent) return status;
  if (status >= 0) return xcopy_stopped(status, message, copied);
  write_out(std::to_string(copied) + " File(s) copied\n");
  return 0;
}

bool host_failed_copy(FailedCopy* failed) {
  if (!failed_copy_noted) return false;
  *failed = failed_copy;
  return true;
}

void forget_failed_copy() { failed_copy_noted = false; }
