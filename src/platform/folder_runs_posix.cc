// The folders of an XCOPY's source that hold files, on the POSIX host: a
// run's destination folder, and the missing ones on its way, made either
// by the command's thread as it comes to the run or, for a run given to
// the pool, planned by the command's thread and made by the first worker
// to come to it; and what the workers made beyond a failure removed
// again. Tested by tests/interpreter_test.cc (AgreementTest).
#include "platform/folder_runs_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/interruptions.h"

namespace fs = std::filesystem;

namespace {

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

}  // namespace

void prepare_run(FolderRun* run, bool likely_new) {
  // In a tree this command is making, the folder is made at once: a folder
  // there already is passed over (and not fresh), one whose parent is
  // missing too is looked for below. Looking first took three calls more a
  // folder (an open and two stats that fail or find the parent).
  if (likely_new) {
    if (make_and_open(run, {run->target_folder}) || run->error != ENOENT) return;
    run->error = 0;
  } else {
    run->to = open_folder_fd(run->target_folder);
    if (run->to >= 0) {
      run->from = open_folder_fd(run->source_folder);
      return;
    }
  }
  std::vector<fs::path> missing;
  if (!missing_folders(run->target_folder, &missing)) {
    run->error = errno;
    return;
  }
  make_and_open(run, missing);
}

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

FileState copy_new_file(const Location& from, const Location& to, CopyFailure* failure,
                        std::uint64_t* hash) {
  if (host_interruption() != 0) {
    failure->interrupted = true;
    return FileState::failed;
  }
  if (write_new_file(from, to, false, failure, hash)) return FileState::done;
  if (failure->at_source || failure->interrupted || failure->error != EEXIST)
    return FileState::failed;
  *failure = CopyFailure();
  return FileState::exists;
}

void remove_work_ahead(const std::deque<std::shared_ptr<FolderRun>>& window, std::size_t at,
                       std::size_t folders_from) {
  for (const auto& run : window) {
    if (!run->pooled || run->to < 0) continue;
    for (std::size_t k = 0; k < run->names.size(); ++k)
      if (run->first + k >= at && run->results[k].state.load() == FileState::done)
        unlinkat(run->to, run->names[k], 0);
  }
  for (auto run = window.rbegin(); run != window.rend(); ++run) {
    if ((*run)->first < folders_from) break;
    for (auto made = (*run)->made.rbegin(); made != (*run)->made.rend(); ++made)
      rmdir(made->c_str());
  }
}
